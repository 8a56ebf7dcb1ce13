// The floor for HIMARK's benchmark: for each area directory named on the command line,
// list it for its highest N.MSG, then open 1.MSG, read its header and write it back at
// offset 0 (the mark and the date in it), and close it. Plain POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  long areas = 0;
  for (int i = 1; i < argc; ++i) {
    std::string dir = argv[i];
    DIR* d = opendir(dir.c_str());
    if (!d) continue;
    long highest = 0;
    while (dirent* e = readdir(d)) {
      long n = std::atol(e->d_name);
      if (n > highest) highest = n;
    }
    closedir(d);
    char header[190];
    int fd = open((dir + "/1.MSG").c_str(), O_RDWR);
    if (fd < 0) continue;
    if (read(fd, header, sizeof header) == sizeof header) {
      header[186] = static_cast<char>(highest & 0xFF);
      header[187] = static_cast<char>(highest >> 8);
      if (pwrite(fd, header, sizeof header, 0) != sizeof header) std::perror("pwrite");
    }
    close(fd);
    ++areas;
  }
  std::printf("%ld marks set\n", areas);
  return 0;
}
