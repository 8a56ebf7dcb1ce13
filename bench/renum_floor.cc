// The floor for RENUM's benchmark: list a message directory and read each header once,
// delete the even-numbered N.MSG (the ones -K kills), write the header of every other
// one once (its links change) and rename it from N.MSG to ((N+1)/2).MSG (the renames
// -R makes). Plain POSIX calls.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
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
  std::sort(numbers.begin(), numbers.end());
  char buf[190];
  long reads = 0, deletes = 0, writes = 0, renames = 0;
  for (long n : numbers) {
    std::string name = std::to_string(n) + ".MSG";
    int fd = open(name.c_str(), O_RDONLY);
    if (fd < 0) continue;
    if (read(fd, buf, sizeof buf) == sizeof buf) ++reads;
    close(fd);
  }
  for (long n : numbers)
    if (n % 2 == 0 && unlink((std::to_string(n) + ".MSG").c_str()) == 0) ++deletes;
  for (long n : numbers) {
    if (n % 2 == 0) continue;
    std::string from = std::to_string(n) + ".MSG", to = std::to_string((n + 1) / 2) + ".MSG";
    int fd = open(from.c_str(), O_WRONLY);
    if (fd >= 0 && pwrite(fd, buf, sizeof buf, 0) == sizeof buf) ++writes;
    if (fd >= 0) close(fd);
    if (n != 1 && rename(from.c_str(), to.c_str()) == 0) ++renames;
  }
  std::printf("%ld headers read, %ld files deleted, %ld headers written, %ld files renamed\n", reads,
              deletes, writes, renames);
  return 0;
}
