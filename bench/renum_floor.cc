// The floor for RENUM's benchmark: list a message directory, read each header once and
// rename the given number of files (every odd-numbered N.MSG to ((N+1)/2).MSG, the
// renames RENUM -R makes after -K killed the even-numbered ones). Plain POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (chdir(argv[1]) != 0) return 2;
  std::vector<long> numbers;
  DIR* d = opendir(".");
  while (dirent* e = readdir(d)) {
    long n = std::atol(e->d_name);
    if (n > 0) numbers.push_back(n);
  }
  closedir(d);
  char buf[190];
  long reads = 0, renames = 0;
  for (long n : numbers) {
    std::string name = std::to_string(n) + ".MSG";
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (read(fd, buf, sizeof buf) == sizeof buf) ++reads;
    close(fd);
  }
  for (long n : numbers) {
    if (n % 2 == 0 || n == 1) continue;
    std::string from = std::to_string(n) + ".MSG", to = std::to_string((n + 1) / 2) + ".MSG";
    if (rename(from.c_str(), to.c_str()) == 0) ++renames;
  }
  std::printf("%ld headers read, %ld files renamed\n", reads, renames);
  return 0;
}
