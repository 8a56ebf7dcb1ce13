// The file-system floor of the IMPORT benchmark: reads each packet named on the command
// line once, whole, creates the files named on standard input ("path size" per line)
// with exactly that many bytes, one create, one write and one close each, and removes
// the packets: the least any tosser must do to store the same messages.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  std::vector<char> bytes(1 << 16, 'x');
  for (int i = 1; i < argc; ++i) {
    int fd = ::open(argv[i], O_RDONLY);
    if (fd < 0) {
      std::perror(argv[i]);
      return 1;
    }
    while (::read(fd, bytes.data(), bytes.size()) > 0) {
    }
    ::close(fd);
  }
  std::string path;
  size_t size = 0;
  long count = 0;
  while (std::cin >> path >> size) {
    if (bytes.size() < size) bytes.resize(size, 'x');
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0 || ::write(fd, bytes.data(), size) != static_cast<ssize_t>(size) || ::close(fd) != 0) {
      std::perror(path.c_str());
      return 1;
    }
    ++count;
  }
  for (int i = 1; i < argc; ++i)
    if (::unlink(argv[i]) != 0) {
      std::perror(argv[i]);
      return 1;
    }
  std::fprintf(stderr, "floor: %ld files\n", count);
  return 0;
}
