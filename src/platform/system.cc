#include "platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "base/ascii.h"
#include "base/console_text.h"
#include "platform/owned_fd.h"
#include "platform/stop_signal.h"

extern char** environ;

namespace zv {

drive_map drive_map::from_environment() {
  drive_map m;
  std::string var = "ZV_DRIVE_?";
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    var.back() = letter;
    m.roots[static_cast<size_t>(letter - 'A')] = get_env(var.c_str());
  }
  return m;
}

std::string native_path(std::string_view in, const drive_map& drives) {
  std::string p(in);
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.size() >= 2 && p[1] == ':' &&
      ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) {
    const std::optional<std::string>& mapped =
        drives.roots[static_cast<size_t>(ascii_upper(p[0]) - 'A')];
    if (mapped) {
      std::string root = *mapped;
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
  std::string out;
  out.reserve(dir.size() + 1 + name.size());  // one allocation
  out = dir;
  if (out.back() != '/') out += '/';
  out += name;
  return out;
}

std::string_view last_component(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool is_permission_error(int error) { return error == EACCES || error == EPERM || error == EROFS; }

std::string error_text(int error) {
  if (error == 0) return "unknown reason";
  char buf[256];
  // The GNU strerror_r, which may return a static text instead of filling buf.
  const char* text = ::strerror_r(error, buf, sizeof buf);
  return text ? std::string(text) : "error " + std::to_string(error);
}

std::optional<std::string> get_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

namespace {

local_time from_tm(const struct tm& tm) {
  local_time lt;
  lt.year = tm.tm_year;
  lt.month = tm.tm_mon;
  lt.day = tm.tm_mday;
  lt.hour = tm.tm_hour;
  lt.minute = tm.tm_min;
  lt.second = tm.tm_sec;
  lt.weekday = tm.tm_wday;
  lt.utc_offset = static_cast<int>(tm.tm_gmtoff);
  return lt;
}

}  // namespace

local_time to_local(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  return from_tm(tm);
}

local_time to_utc(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  return from_tm(tm);
}

namespace {

class machine_clock final : public clock_source {
 public:
  int64_t unix_now() override { return static_cast<int64_t>(::time(nullptr)); }
  double wall_seconds() override {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
  }
};

}  // namespace

clock_source& system_clock() {
  static machine_clock clock;
  return clock;
}

size_t descriptor_limit() {
  struct rlimit rl;
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<size_t>(rl.rlim_cur);
}

int current_process_id() { return static_cast<int>(::getpid()); }

bool process_running(int pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

// One end of a pipe, closed when it goes away.
using pipe_end = owned_fd;

// A program's standard output or error on its way to ours: passed on line by line with
// every control character made harmless, since it names archive members that came
// from the network. A line longer than the buffer is passed on in pieces.
struct output_relay {
  pipe_end read_end;
  FILE* to = nullptr;
  std::string line;
  static constexpr size_t MAX_LINE = 4096;

  void emit(std::string_view text, bool newline) {
    std::string shown = console_text(text);
    if (newline) shown += '\n';
    std::fwrite(shown.data(), 1, shown.size(), to);
    std::fflush(to);
  }
  // Reads what is there; false once the pipe is at its end (or broken).
  bool pump() {
    char buf[4096];
    ssize_t n = ::read(read_end.fd, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
    if (n <= 0) {
      finish();
      return false;
    }
    line.append(buf, static_cast<size_t>(n));
    size_t start = 0;
    for (size_t nl; (nl = line.find('\n', start)) != std::string::npos; start = nl + 1)
      emit(std::string_view(line).substr(start, nl - start), true);
    line.erase(0, start);
    if (line.size() >= MAX_LINE) {
      emit(line, false);
      line.clear();
    }
    return true;
  }
  void finish() {
    if (!line.empty()) emit(line, false);
    line.clear();
    read_end.reset();
  }
};

run_result run_program(const std::vector<std::string>& argv, int timeout_seconds,
                       const std::string& dir) {
  run_result res;
  if (argv.empty()) {
    res.error = EINVAL;
    return res;
  }
  std::fflush(nullptr);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  output_relay relays[2];
  pipe_end write_ends[2];
  relays[0].to = stdout;
  relays[1].to = stderr;
  for (int i = 0; i < 2; ++i) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      res.error = errno;
      return res;
    }
    relays[i].read_end.fd = fds[0];
    write_ends[i].fd = fds[1];
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
  }

  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, write_ends[0].fd, 1);
  posix_spawn_file_actions_adddup2(&fa, write_ends[1].fd, 2);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&fa, dir.c_str());
  pid_t pid = 0;
  // The child gets a process group of its own: a Ctrl-C at the terminal goes to this
  // program, which finishes the archiver's work before it stops, and not to the
  // archiver half-way through an archive.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  int rc = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  for (pipe_end& w : write_ends) w.reset();
  if (rc != 0) {
    res.error = rc;
    return res;
  }
  res.end = program_end::exited;

  // The end is waited for through a process file descriptor, together with the
  // output, so the run goes on the moment the program exits; a kernel without them
  // has the program asked after growing pauses.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  pipe_end end_fd;
  end_fd.fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  int status = 0;
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int wait_ms = static_cast<int>(pause.count());
    if (end_fd.fd >= 0) {
      wait_ms = -1;
      if (timeout_seconds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        wait_ms = static_cast<int>(std::clamp<long long>(left + 1, 0, INT_MAX));
      }
    }
    pollfd fds[3];
    nfds_t count = 0;
    for (output_relay& r : relays)
      if (r.read_end.fd >= 0) fds[count++] = {r.read_end.fd, POLLIN, 0};
    if (end_fd.fd >= 0) fds[count++] = {end_fd.fd, POLLIN, 0};
    if (count > 0) {
      ::poll(fds, count, wait_ms);
      for (output_relay& r : relays)
        if (r.read_end.fd >= 0) r.pump();
    } else {
      std::this_thread::sleep_for(pause);
    }
    if (pause < std::chrono::milliseconds(20)) pause *= 2;
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) {
      res.end = program_end::lost;
      res.error = errno;
      return res;
    }
    if (timeout_seconds > 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      res.end = program_end::timed_out;
      break;
    }
  }
  // What the program wrote before it ended; a child it left behind may hold the pipe
  // open (and go on writing), so only what is there now is read, and not without end.
  for (output_relay& r : relays) {
    for (int reads = 0; r.read_end.fd >= 0 && reads < 256; ++reads) {
      pollfd f{r.read_end.fd, POLLIN, 0};
      if (::poll(&f, 1, 0) <= 0 || !r.pump()) break;
    }
    r.finish();
  }
  if (res.end == program_end::timed_out) return res;
  if (WIFSIGNALED(status)) {
    res.end = program_end::signaled;
    res.signal = WTERMSIG(status);
  } else if (WIFEXITED(status)) {
    res.exit_code = WEXITSTATUS(status);
    // A C library that cannot report a failed exec to the caller has the child exit
    // with 127, the shell's code for a program that was not found.
    if (res.exit_code == 127) {
      res.end = program_end::not_started;
      res.error = ENOENT;
    }
  }
  return res;
}

struct posix_processes final : process_runner {
  run_result run(const std::vector<std::string>& argv, int timeout_seconds,
                 const std::string& dir) override {
    return run_program(argv, timeout_seconds, dir);
  }
};

}  // namespace

process_runner& system_processes() {
  static posix_processes runner;
  return runner;
}

std::string program_end_text(const run_result& r, int timeout_seconds) {
  switch (r.end) {
    case program_end::exited:
      return "exited with code " + std::to_string(r.exit_code);
    case program_end::signaled: {
      const char* name = ::sigdescr_np(r.signal);
      return "was ended by a signal (" + std::to_string(r.signal) + ", " +
             (name ? name : "unknown signal") + ")";
    }
    case program_end::timed_out:
      return "ran longer than " + std::to_string(timeout_seconds) + " seconds and was stopped";
    case program_end::not_started:
      return "could not be started: " + error_text(r.error);
    case program_end::lost:
      return "could not be waited for: " + error_text(r.error);
  }
  return {};
}

std::string find_on_path(std::string_view program) {
  if (program.empty() || program.find('/') != std::string_view::npos) return {};
  std::string path = get_env("PATH").value_or("/usr/local/bin:/usr/bin:/bin");
  size_t start = 0;
  for (;;) {
    size_t colon = path.find(':', start);
    std::string dir = path.substr(start, colon == std::string::npos ? colon : colon - start);
    std::string candidate = join_path(dir.empty() ? "." : dir, program);
    struct stat st;
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
}

result<std::string> read_standard_input(size_t limit) {
  std::string out;
  char buf[4096];
  while (out.size() < limit) {
    // A read would be restarted after a stop signal: the wait is done apart, so that a
    // stop signal ends it.
    if (!wait_readable_unless_stopped(STDIN_FILENO))
      return failure(failed::read, "standard input", EINTR);
    ssize_t r = ::read(STDIN_FILENO, buf, std::min(sizeof buf, limit - out.size()));
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) return failure(failed::read, "standard input", errno);
    if (r == 0) break;
    out.append(buf, static_cast<size_t>(r));
  }
  return out;
}

std::optional<long> env_number(const char* name, long lowest, long highest) {
  auto v = get_env(name);
  if (!v || v->empty()) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  long n = std::strtol(v->c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || n < lowest || n > highest) return std::nullopt;
  return n;
}

}  // namespace zv
