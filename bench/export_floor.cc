// The floor for EXPORT's benchmark: read every message file of a tree once and write a
// given number of bytes into a given number of new files. Plain POSIX calls, large
// writes: what the file system needs at the least to read the areas and hold the output.
//
//   export_floor TREE OUTDIR FILES BYTES [GROWTH]
//
// TREE holds the area directories (every subdirectory whose name begins with "AREA");
// each *.MSG of them is opened, read whole and closed. OUTDIR receives FILES new files
// that together hold BYTES bytes. With GROWTH, the message files are opened for
// writing as well and together grow by GROWTH bytes, each by its share in one write
// after its end: the bytes EXPORT adds to the stored messages (their new Origin,
// SEEN-BY and PATH lines), which cannot be gathered into large writes.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool ends_with_msg(const char* name) {
  size_t n = std::strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".MSG") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) {
    std::fprintf(stderr, "usage: export_floor TREE OUTDIR FILES BYTES [GROWTH]\n");
    return 2;
  }
  bool grow = argc == 6;
  long long growth = grow ? std::atoll(argv[5]) : 0;
  std::string tree = argv[1], out = argv[2];
  long files = std::atol(argv[3]);
  long long bytes = std::atoll(argv[4]);
  std::vector<char> buf(1 << 20);

  long read_files = 0;
  long long read_bytes = 0;
  DIR* top = opendir(tree.c_str());
  if (!top) return 2;
  std::vector<std::string> areas;
  while (dirent* e = readdir(top))
    if (std::strncmp(e->d_name, "AREA", 4) == 0) areas.push_back(tree + "/" + e->d_name);
  closedir(top);
  std::sort(areas.begin(), areas.end());
  std::vector<std::string> names;
  for (const std::string& a : areas) {
    DIR* d = opendir(a.c_str());
    if (!d) continue;
    while (dirent* e = readdir(d))
      if (ends_with_msg(e->d_name)) names.push_back(a + "/" + e->d_name);
    closedir(d);
  }
  std::vector<char> added(1 << 16, 'y');
  long long growth_left = growth;
  for (size_t k = 0; k < names.size(); ++k) {
    int fd = open(names[k].c_str(), grow ? O_RDWR : O_RDONLY);
    if (fd < 0) continue;
    ssize_t r;
    off_t size = 0;
    while ((r = read(fd, buf.data(), buf.size())) > 0) size += r;
    read_bytes += size;
    if (grow) {
      long long share = k + 1 == names.size() ? growth_left : growth / static_cast<long long>(names.size());
      growth_left -= share;
      size_t n = static_cast<size_t>(std::min<long long>(share, static_cast<long long>(added.size())));
      if (n && pwrite(fd, added.data(), n, size) != static_cast<ssize_t>(n)) return 2;
    }
    close(fd);
    ++read_files;
  }

  std::memset(buf.data(), 'x', buf.size());
  long long left = bytes;
  for (long i = 0; i < files; ++i) {
    long long share = i + 1 == files ? left : bytes / files;
    left -= share;
    std::string p = out + "/" + std::to_string(i + 1) + ".OUT";
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return 2;
    while (share > 0) {
      size_t n = static_cast<size_t>(std::min<long long>(share, static_cast<long long>(buf.size())));
      if (write(fd, buf.data(), n) != static_cast<ssize_t>(n)) return 2;
      share -= static_cast<long long>(n);
    }
    close(fd);
  }
  std::printf("%ld message files read (%lld bytes)%s, %ld files written (%lld bytes)\n", read_files,
              read_bytes, grow ? (" and grown by " + std::to_string(growth) + " bytes").c_str() : "",
              files, bytes);
  return 0;
}
