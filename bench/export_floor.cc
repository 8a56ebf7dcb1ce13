// The floor for EXPORT's benchmark: read every message file of a tree once and write a
// given number of bytes into a given number of new files. Plain POSIX calls, large
// writes: what the file system needs at the least to read the areas and hold the output.
//
//   export_floor TREE OUTDIR FILES BYTES [GROWTH [SOURCE]]
//
// Each *.MSG (any case) below TREE, at any depth, is opened, read whole and closed: the
// tree holds the area directories and an empty netmail directory. OUTDIR receives FILES new files
// that together hold BYTES bytes. With GROWTH, the message files are opened for
// writing as well and together grow by GROWTH bytes, each by its share in one write
// after its end: the bytes EXPORT adds to the stored messages (their new Origin,
// SEEN-BY and PATH lines), which cannot be gathered into large writes. With SOURCE, the
// files written are copies of the files of that directory (names and bytes; FILES and
// BYTES are not used): the packets an archiver is to compress, whose content matters.
// With EXPORT_FLOOR_READS=N in the environment only the first N message files are read
// (and grown): an EXPORT that stopped at its limit of copies read no more.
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

// Appends the *.MSG files below dir to names, directory by directory in name order.
void collect(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> subdirs, here;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (e->d_type == DT_DIR)
      subdirs.push_back(dir + "/" + e->d_name);
    else if (ends_with_msg(e->d_name))
      here.push_back(dir + "/" + e->d_name);
  }
  closedir(d);
  names.insert(names.end(), here.begin(), here.end());
  std::sort(subdirs.begin(), subdirs.end());
  for (const std::string& s : subdirs) collect(s, names);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5 || argc > 7) {
    std::fprintf(stderr, "usage: export_floor TREE OUTDIR FILES BYTES [GROWTH [SOURCE]]\n");
    return 2;
  }
  long long growth = argc >= 6 ? std::atoll(argv[5]) : 0;
  bool grow = growth > 0;
  std::string tree = argv[1], out = argv[2];
  long files = std::atol(argv[3]);
  long long bytes = std::atoll(argv[4]);
  std::vector<char> buf(1 << 20);

  long read_files = 0;
  long long read_bytes = 0;
  std::vector<std::string> names;
  collect(tree, names);
  if (const char* limit = std::getenv("EXPORT_FLOOR_READS"))
    if (std::atol(limit) > 0 && names.size() > static_cast<size_t>(std::atol(limit)))
      names.resize(static_cast<size_t>(std::atol(limit)));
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

  if (argc == 7) {
    std::string source = argv[6];
    std::vector<std::string> sources;
    if (DIR* d = opendir(source.c_str())) {
      while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') sources.emplace_back(e->d_name);
      closedir(d);
    }
    long long written = 0;
    for (const std::string& name : sources) {
      int in = open((source + "/" + name).c_str(), O_RDONLY);
      int fd = open((out + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
      if (in < 0 || fd < 0) return 2;
      ssize_t r;
      while ((r = read(in, buf.data(), buf.size())) > 0) {
        if (write(fd, buf.data(), static_cast<size_t>(r)) != r) return 2;
        written += r;
      }
      close(in);
      close(fd);
    }
    std::printf("%ld message files read (%lld bytes), grown by %lld bytes, %zu files copied (%lld bytes)\n",
                read_files, read_bytes, growth, sources.size(), written);
    return 0;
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
