/*
 * Gives tests real directories, files and child processes to work with. A scratch directory lives
 * as long as its object, and the file helpers work on whole files by path. The lock probe and the
 * binary runner each fork a child and turn its wait status into a result, the runner also
 * collecting standard output through a pipe.
 */
#include "testing/test_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/disk.h"

namespace zv::testing_support {

scratch_dir::scratch_dir() {
  // A writable array, because mkdtemp replaces the X's in place.
  char tmpl[] = "/tmp/zvtest.XXXXXX";
  char* p = ::mkdtemp(tmpl);
  if (!p) throw std::runtime_error("mkdtemp failed");
  path_ = p;
}

scratch_dir::~scratch_dir() {
  // The error_code overload reports failure without throwing filesystem_error, which would end the
  // program if it left a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool another_process_can_lock(const std::string& path) {
  pid_t child = fork();
  if (child == 0) {
    auto f = system_disk().open(path, open_mode::read_write);
    // The child's answer is its exit status, 0 for a lock obtained; _exit skips the exit handlers
    // and stdio buffers copied from the parent.
    _exit(f && f->lock_bytes(0, 1, 0) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

void make_dirs(const std::string& path) { std::filesystem::create_directories(path); }

std::vector<std::string> list_names(const std::string& dir) {
  std::vector<std::string> out;
  for (auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

std::string after_written_kludges(const std::string& text, const std::string& charset) {
  const std::string tz = "\x01TZUTC: ";
  // The prefix is 8 characters, so the offset "0200" leaves pos at 12 and "-0330" at 13.
  size_t pos = tz.size();
  bool ok = text.compare(0, tz.size(), tz) == 0;
  if (ok && pos < text.size() && text[pos] == '-') ++pos;
  for (int i = 0; ok && i < 4; ++i, ++pos) ok = pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
  // The literal is split after \x01 because the C of CHRS would otherwise be read as another hex
  // digit.
  const std::string rest = "\r\x01" "CHRS: " + charset + "\r\x01PID: Zelvanor V3.31P\r";
  ok = ok && text.compare(pos, rest.size(), rest) == 0;
  return ok ? text.substr(pos + rest.size()) : "missing kludge lines: " + text;
}

int run_zv_binary(const std::vector<std::string>& args, const std::string& cwd, std::string& out,
                  const std::vector<std::string>& env) {
#ifdef ZV_BINARY
  int pipefd[2];
  if (::pipe(pipefd) != 0) return -1;
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull >= 0) ::dup2(devnull, 0);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) ::unsetenv(name);
    // putenv keeps the pointer itself, so the strings in env must last until execv.
    for (const auto& e : env) ::putenv(const_cast<char*>(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(ZV_BINARY));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(ZV_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  out.clear();
  char buf[4096];
  ssize_t n;
  while ((n = ::read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  ::close(pipefd[0]);
  // Waiting follows the read to end of file: a child blocked on a full pipe would never exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by signal 9 gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#else
  (void)args;
  (void)cwd;
  (void)out;
  (void)env;
  return -1;
#endif
}

}  // namespace zv::testing_support
