// The floor for HIMARK's benchmark: the least a program must do for `HIMARK tag...`.
//
//   himark_floor AREAS_FILE TAG...
//
// It reads the areas file once for the directory of each tag (as the file spells it: the
// real layout names the directories as they stand on disk), takes the local time once
// for the date the mark is stamped with, and for each tag lists the area for its highest
// N.MSG, opens 1.MSG, reads its header, writes the part that changes (date, stamps, mark)
// back with one positioned write, closes it, and prints the line HIMARK prints. Plain
// POSIX and C calls, nothing that needs the C++ library loaded at start-up.
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr size_t HEADER = 190;
constexpr size_t DATE_AT = 144;    // 20 bytes of date text
constexpr size_t STAMPS_AT = 176;  // 8 bytes of DOS stamps, cleared
constexpr size_t MARK_AT = 184;    // the first slot, two bytes
constexpr size_t LINE = 512;

struct area {
  char dir[LINE];
  char tag[LINE];
};

// The areas of the file (the first line is the board's name), at most `room` of them.
size_t read_areas(const char* path, area* areas, size_t room) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    std::exit(1);
  }
  char line[LINE];
  size_t n = 0;
  bool first = true;
  while (n < room && std::fgets(line, sizeof line, f)) {
    if (line[0] == ';' || line[0] == '-') continue;
    if (first) {
      first = false;
      continue;
    }
    if (std::sscanf(line, "%511s %511s", areas[n].dir, areas[n].tag) == 2) ++n;
  }
  std::fclose(f);
  return n;
}

// The highest N of the directory's N.MSG files; 0 when it has none.
long highest_message(const char* dir) {
  DIR* d = opendir(dir);
  if (!d) return 0;
  long highest = 0;
  while (dirent* e = readdir(d)) {
    if (e->d_type != DT_REG) continue;
    char* end = nullptr;
    long n = std::strtol(e->d_name, &end, 10);
    if (n > highest && strcasecmp(end, ".MSG") == 0) highest = n;
  }
  closedir(d);
  return highest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  static area areas[4096];
  size_t count = read_areas(argv[1], areas, sizeof areas / sizeof areas[0]);
  static const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  char text[64];
  std::snprintf(text, sizeof text, "%3.3s %2d %3.3s %02d %02d:%02d", DAYS[t.tm_wday], t.tm_mday,
                MONTHS[t.tm_mon], t.tm_year % 100, t.tm_hour, t.tm_min);
  char date[20] = {};  // the text and its NUL
  std::memcpy(date, text, std::strlen(text) < sizeof date ? std::strlen(text) : sizeof date - 1);
  for (int i = 2; i < argc; ++i) {
    const area* a = nullptr;
    for (size_t k = 0; k < count && !a; ++k)
      if (strcasecmp(areas[k].tag, argv[i]) == 0) a = &areas[k];
    if (!a) continue;
    long highest = highest_message(a->dir);
    if (highest == 0) highest = 1;
    char path[LINE + 8];
    std::snprintf(path, sizeof path, "%s/1.MSG", a->dir);
    int fd = open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0) continue;
    unsigned char header[HEADER];
    if (read(fd, header, sizeof header) == sizeof header) {
      int current = header[MARK_AT] | header[MARK_AT + 1] << 8;
      std::memcpy(header + DATE_AT, date, sizeof date);
      std::memset(header + STAMPS_AT, 0, 8);
      header[MARK_AT] = static_cast<unsigned char>(highest & 0xFF);
      header[MARK_AT + 1] = static_cast<unsigned char>(highest >> 8);
      size_t len = MARK_AT + 2 - DATE_AT;
      if (pwrite(fd, header + DATE_AT, len, DATE_AT) != static_cast<ssize_t>(len))
        std::perror("pwrite");
      std::printf("Changing High Water Mark in '%s' from %d.MSG to %ld.MSG\n", a->dir, current,
                  highest);
    }
    close(fd);
  }
  return 0;
}
