// Helper of maint_bench.sh.
//
//   maint_bench_tool make LAYOUT DIR AREAS MESSAGES DUP_PERCENT
//     writes the areas (LAYOUT real: DIR/srv/ftn/msgs/echo001.., named so, absolute and
//     lower-case, in AREAS.BBS; old: DIR/AREA001.., named relative) with MESSAGES
//     stored messages each (2.MSG up), of which about
//     DUP_PERCENT in a hundred repeat the header of an earlier message of the area, and
//     whose subjects come from a pool a quarter the size of the area (about three in
//     four messages follow an earlier one of their subject, half of them with "Re: ").
//     Also DIR/CONFIG.DOG, DIR/AREAS.BBS and DIR/AREAS.LST (one tag a line).
//   maint_bench_tool floor LAYOUT DIR AREAS [DELETES REWRITES]
//     the floor: lists every area, picks the last MAINT_KEPT names of its listing in
//     name order (a partial selection: the rest need no order) and opens and reads each
//     of those messages (the ones MAINT keeps and compares; all of a smaller area)
//     once, whole (the duplicate test looks at the text too); then
//     deletes DELETES and rewrites the
//     header of REWRITES of them (one open, write and close each), spread over the
//     areas, as MAINT's first run deletes duplicates and writes reply links.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t HEADER = 190;
constexpr size_t MAINT_KEPT = 1000;
bool real_layout = true;

struct rng {
  uint64_t s = 0x9E3779B97F4A7C15ull;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return static_cast<uint32_t>(s >> 11);
  }
};

void put_text(unsigned char* h, size_t off, size_t len, const std::string& s) {
  std::memset(h + off, 0, len);
  std::memcpy(h + off, s.data(), s.size() < len - 1 ? s.size() : len - 1);
}

void write_file(const std::string& path, const void* data, size_t n) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, data, n) != static_cast<ssize_t>(n)) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

std::string area_name(int a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, real_layout ? "srv/ftn/msgs/echo%03d" : "AREA%03d", a);
  return buf;
}

std::string tag_of(int a) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "AREA%03d", a);
  return buf;
}

int make(const std::string& dir, int areas, int messages, int dup_percent) {
  static const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  rng r;
  ::mkdir(dir.c_str(), 0755);
  if (real_layout) {
    for (const char* d : {"/srv", "/srv/ftn", "/srv/ftn/msgs"}) ::mkdir((dir + d).c_str(), 0755);
  }
  std::string areas_bbs = "Bench Board ! Bench Sysop\r\n", list;
  std::string body(900, 'x');
  for (size_t i = 72; i < body.size(); i += 73) body[i] = '\r';
  for (int a = 1; a <= areas; ++a) {
    std::string name = area_name(a);
    std::string adir = dir + "/" + name;
    ::mkdir(adir.c_str(), 0755);
    areas_bbs += (real_layout ? adir : name) + " " + tag_of(a) + " 107/1 2 3\r\n";
    list += tag_of(a) + "\r\n";
    std::vector<std::vector<unsigned char>> originals;
    int pool = messages / 4 > 0 ? messages / 4 : 1;
    std::vector<bool> subject_used(static_cast<size_t>(pool), false);
    for (int i = 0; i < messages; ++i) {
      std::vector<unsigned char> msg(HEADER + body.size(), 0);
      bool dup = !originals.empty() && static_cast<int>(r.next() % 100) < dup_percent;
      if (dup) {
        const auto& o = originals[r.next() % originals.size()];
        std::memcpy(msg.data(), o.data(), HEADER);
      } else {
        unsigned char* h = msg.data();
        int topic = static_cast<int>(r.next() % static_cast<uint32_t>(pool));
        std::string subject = "Topic number " + std::to_string(topic);
        if (subject_used[static_cast<size_t>(topic)] && r.next() % 2) subject = "Re: " + subject;
        subject_used[static_cast<size_t>(topic)] = true;
        int minutes = i * 7;
        char date[32];
        std::snprintf(date, sizeof date, "%02d %s %02d %02d:%02d:%02d", 1 + (minutes / 1440) % 28,
                      MONTHS[(minutes / 40320) % 12], 90 + minutes / 483840, (minutes / 60) % 24,
                      minutes % 60, static_cast<int>(r.next() % 60));
        put_text(h, 0, 36, "User " + std::to_string(r.next() % 200));
        put_text(h, 36, 36, "All");
        put_text(h, 72, 72, subject);
        put_text(h, 144, 20, date);
        originals.emplace_back(msg.begin(), msg.begin() + HEADER);
      }
      std::memcpy(msg.data() + HEADER, body.data(), body.size());
      write_file(adir + "/" + std::to_string(i + 2) + ".MSG", msg.data(), msg.size());
    }
  }
  write_file(dir + "/CONFIG.DOG", "NET 107\r\nNODE 5\r\n", 17);
  write_file(dir + "/AREAS.BBS", areas_bbs.data(), areas_bbs.size());
  write_file(dir + "/AREAS.LST", list.data(), list.size());
  return 0;
}

bool is_msg_name(const char* n) {
  size_t len = std::strlen(n);
  return len > 4 && n[0] != '.' && strcasecmp(n + len - 4, ".MSG") == 0;
}

int floor_run(const std::string& dir, int areas, long deletes, long rewrites) {
  unsigned char header[HEADER];
  long files = 0, bytes = 0;
  std::vector<std::string> kept;
  for (int a = 1; a <= areas; ++a) {
    std::string adir = dir + "/" + area_name(a);
    DIR* d = ::opendir(adir.c_str());
    if (!d) continue;
    std::vector<std::string> names;
    while (struct dirent* e = ::readdir(d))
      if (is_msg_name(e->d_name)) names.emplace_back(e->d_name);
    ::closedir(d);
    // Only the last MAINT_KEPT names need an order: picked first, then sorted.
    size_t from = names.size() > MAINT_KEPT ? names.size() - MAINT_KEPT : 0;
    auto first = names.begin() + static_cast<std::ptrdiff_t>(from);
    if (from > 0) std::nth_element(names.begin(), first, names.end());
    std::sort(first, names.end());
    for (size_t i = from; i < names.size(); ++i) {
      std::string path = adir + "/" + names[i];
      int fd = ::open(path.c_str(), O_RDONLY);
      if (fd < 0) continue;
      static char whole[1 << 16];
      ssize_t n;
      while ((n = ::read(fd, whole, sizeof whole)) > 0) bytes += n;
      std::memcpy(header, whole, sizeof header);
      ::close(fd);
      ++files;
      kept.push_back(std::move(path));
    }
  }
  // The deletions and rewrites, spread evenly over the headers read.
  long done_del = 0, done_rw = 0;
  size_t step = kept.empty() ? 1 : std::max<size_t>(1, kept.size() / static_cast<size_t>(std::max(1L, deletes + rewrites)));
  for (size_t i = 0; i < kept.size() && (done_del < deletes || done_rw < rewrites); i += step) {
    if (done_del < deletes) {
      ::unlink(kept[i].c_str());
      ++done_del;
      continue;
    }
    int fd = ::open(kept[i].c_str(), O_WRONLY);
    if (fd < 0) continue;
    if (::pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) std::perror("pwrite");
    ::close(fd);
    ++done_rw;
  }
  std::printf("%ld messages, %ld bytes; %ld deleted, %ld rewritten\n", files, bytes, done_del, done_rw);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  real_layout = argc > 2 && std::string(argv[2]) != "old";
  if (mode == "make" && argc == 7)
    return make(argv[3], std::atoi(argv[4]), std::atoi(argv[5]), std::atoi(argv[6]));
  if (mode == "floor" && (argc == 5 || argc == 7))
    return floor_run(argv[3], std::atoi(argv[4]), argc == 7 ? std::atol(argv[5]) : 0,
                     argc == 7 ? std::atol(argv[6]) : 0);
  std::fprintf(stderr,
               "usage: maint_bench_tool make LAYOUT DIR AREAS MESSAGES DUP%% |"
               " floor LAYOUT DIR AREAS [DELETES REWRITES]\n");
  return 2;
}
