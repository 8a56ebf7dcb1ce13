// The floors of the JAM benchmark: plain POSIX calls doing the least a tosser and a
// scanner must do to the four files of each base.
//
//   jam_floor import SCRIPT PACKET...
//     reads each packet once, whole; makes each base of SCRIPT (its four files, the
//     1024-byte base header written); then, message by message in SCRIPT's order,
//     appends the text to .jdt, the header to .jhr and the index record to .jdx (three
//     positioned writes, the files kept open), so that each message is stored as soon as
//     it is tossed, as a tosser must; at the end writes each base header once more (its
//     counts) and removes the packets.
//   jam_floor export SCRIPT OUTDIR FILES BYTES
//     reads the three files of each base of SCRIPT once, whole; makes the writes SCRIPT
//     lists, message by message, as a scanner that keeps each message whole must (its
//     new text and header appended, its index record, the old header's fields); then
//     writes FILES new files in OUTDIR holding BYTES bytes in all, in large writes.
//
// SCRIPT (written by bench/jam_fixture.py, all numbers 32-bit little-endian):
//   import: "JFI1", bases; per base: path length, path (without extension), the final
//           1024-byte base header; then per message: base, text length, header length,
//           index CRC, text, header.
//   export: "JFE2", bases; per base: path length, path; then per write: base, file
//           (0 .jdt, 1 .jhr, 2 .jdx), offset, length, bytes.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
  std::perror(what.c_str());
  std::exit(1);
}

std::vector<char> slurp(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) die(path);
  std::vector<char> out;
  char buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) die(path);
    if (n == 0) break;
    out.insert(out.end(), buf, buf + n);
  }
  ::close(fd);
  return out;
}

struct reader {
  const std::vector<char>& bytes;
  size_t at = 0;
  uint32_t u32() {
    if (at + 4 > bytes.size()) die("script cut short");
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    at += 4;
    return v;
  }
  const char* take(size_t n) {
    if (at + n > bytes.size()) die("script cut short");
    const char* p = bytes.data() + at;
    at += n;
    return p;
  }
  std::string text() {
    uint32_t n = u32();
    return std::string(take(n), n);
  }
  bool done() const { return at >= bytes.size(); }
};

void put(int fd, int64_t at, const void* p, size_t n, const std::string& what) {
  if (::pwrite(fd, p, n, at) != static_cast<ssize_t>(n)) die(what);
}

int make(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0666);
  if (fd < 0) die(path);
  return fd;
}

struct base_files {
  std::string path;
  int jhr = -1, jdt = -1, jdx = -1;
  int64_t jhr_end = 1024, jdt_end = 0, jdx_end = 0;
  const char* final_header = nullptr;
};

int import_floor(const std::vector<char>& script, int packets, char** packet) {
  for (int i = 0; i < packets; ++i) slurp(packet[i]);
  reader r{script};
  if (std::memcmp(r.take(4), "JFI1", 4) != 0) die("not an import script");
  std::vector<base_files> bases(r.u32());
  for (base_files& b : bases) {
    b.path = r.text();
    b.final_header = r.take(1024);
    b.jdt = make(b.path + ".jdt");
    b.jdx = make(b.path + ".jdx");
    ::close(make(b.path + ".jlr"));
    b.jhr = make(b.path + ".jhr");
    put(b.jhr, 0, b.final_header, 1024, b.path);  // the counts differ, not the size
  }
  long messages = 0;
  while (!r.done()) {
    base_files& b = bases.at(r.u32());
    uint32_t text_len = r.u32(), header_len = r.u32(), crc = r.u32();
    const char* text = r.take(text_len);
    const char* header = r.take(header_len);
    put(b.jdt, b.jdt_end, text, text_len, b.path);
    b.jdt_end += text_len;
    put(b.jhr, b.jhr_end, header, header_len, b.path);
    uint32_t index[2] = {crc, static_cast<uint32_t>(b.jhr_end)};
    b.jhr_end += header_len;
    put(b.jdx, b.jdx_end, index, sizeof index, b.path);
    b.jdx_end += sizeof index;
    ++messages;
  }
  for (base_files& b : bases) {
    put(b.jhr, 0, b.final_header, 1024, b.path);
    if (::close(b.jdt) || ::close(b.jdx) || ::close(b.jhr)) die(b.path);
  }
  for (int i = 0; i < packets; ++i)
    if (::unlink(packet[i]) != 0) die(packet[i]);
  std::fprintf(stderr, "floor: %ld messages into %zu bases\n", messages, bases.size());
  return 0;
}

int export_floor(const std::vector<char>& script, const std::string& outdir, long files, long bytes) {
  reader r{script};
  if (std::memcmp(r.take(4), "JFE2", 4) != 0) die("not an export script");
  struct scanned {
    std::string path;
    int fd[3];
  };
  std::vector<scanned> bases(r.u32());
  const char* ext[3] = {".jdt", ".jhr", ".jdx"};
  for (scanned& b : bases) {
    b.path = r.text();
    for (int k = 0; k < 3; ++k) {
      b.fd[k] = ::open((b.path + ext[k]).c_str(), O_RDWR);
      if (b.fd[k] < 0) die(b.path + ext[k]);
      slurp(b.path + ext[k]);
    }
  }
  long writes = 0;
  while (!r.done()) {
    scanned& b = bases.at(r.u32());
    uint32_t kind = r.u32(), at = r.u32(), n = r.u32();
    put(b.fd[kind % 3], at, r.take(n), n, b.path + ext[kind % 3]);
    ++writes;
  }
  for (scanned& b : bases)
    for (int k = 0; k < 3; ++k)
      if (::close(b.fd[k])) die(b.path + ext[k]);
  std::vector<char> block(1 << 20, 'x');
  for (long f = 0; f < files; ++f) {
    std::string name = outdir + "/" + std::to_string(f) + ".out";
    int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) die(name);
    long left = bytes / files + (f < bytes % files ? 1 : 0);
    while (left > 0) {
      size_t n = static_cast<size_t>(std::min<long>(left, static_cast<long>(block.size())));
      if (::write(fd, block.data(), n) != static_cast<ssize_t>(n)) die(name);
      left -= static_cast<long>(n);
    }
    if (::close(fd)) die(name);
  }
  std::fprintf(stderr, "floor: %zu bases scanned, %ld writes, %ld files of %ld bytes\n", bases.size(),
               writes, files, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "import") == 0)
    return import_floor(slurp(argv[2]), argc - 3, argv + 3);
  if (argc == 6 && std::strcmp(argv[1], "export") == 0)
    return export_floor(slurp(argv[2]), argv[3], std::atol(argv[4]), std::atol(argv[5]));
  std::fprintf(stderr, "usage: jam_floor import SCRIPT PACKET... | export SCRIPT OUTDIR FILES BYTES\n");
  return 2;
}
