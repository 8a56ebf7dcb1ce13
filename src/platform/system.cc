#include "platform/system.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "base/ascii.h"

extern char** environ;

namespace zv {

std::string native_path(std::string_view in) {
  std::string p(in);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    char letter = ascii_upper(p[0]);
    std::string var = std::string("ZV_DRIVE_") + letter;
    if (auto v = get_env(var.c_str())) {
      std::string root = *v;
      std::string rest = p.substr(2);
      if (!root.empty() && root.back() == '/' && !rest.empty() && rest.front() == '/')
        root.pop_back();
      p = root + rest;
    }
  }
  return p;
}

std::string strip_trailing_separator(std::string_view path) {
  std::string p(path);
  if (p.size() > 1 && (p.back() == '/' || p.back() == '\\')) p.pop_back();
  return p;
}

std::string join_path(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  std::string out(dir);
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

local_time to_local(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  local_time lt;
  lt.year = tm.tm_year;
  lt.month = tm.tm_mon;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  return lt;
}

int64_t unix_now() { return static_cast<int64_t>(::time(nullptr)); }

local_time now_local() { return to_local(unix_now()); }

double wall_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

run_result run_program(const std::vector<std::string>& argv, int timeout_seconds,
                       const std::string& dir) {
  run_result res;
  if (argv.empty()) return res;
  std::fflush(nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) return res;
  res.started = true;

  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  int status = 0;
  auto pause = std::chrono::microseconds(100);
  for (;;) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) return res;
    if (timeout_seconds > 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      res.timed_out = true;
      return res;
    }
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
  }
  if (WIFSIGNALED(status)) {
    res.signaled = true;
  } else if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
    // posix_spawnp reports a missing program through the child's exit code 127.
    if (res.exit_code == 127) res.started = false;
  }
  return res;
}

int archiver_timeout_seconds() {
  auto v = get_env("ZV_ARCHIVER_TIMEOUT");
  if (!v || v->empty()) return 600;
  char* end = nullptr;
  long n = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || n <= 0 || n > 86400 * 7) return 600;
  return static_cast<int>(n);
}

}  // namespace zv
