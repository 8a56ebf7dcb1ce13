#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/owned_fd.h"
#include "platform/stop_signal.h"
#include "platform/system.h"

namespace zv {

namespace {

using lock_clock = std::chrono::steady_clock;

constexpr int DEFAULT_LOCK_WAIT = 600;  // as long as an archiver may run
constexpr const char* DEFAULT_LOCK_FILE = "ZELVRUN.LCK";
constexpr auto LOCK_POLL = std::chrono::milliseconds(50);
// Rounds in a row in which the file at the path turned out to be another than the one
// opened (deleted, replaced, created meanwhile) before the run gives up.
constexpr int MOST_ROUNDS = 100;

constexpr const char* DANGLING_LINK =
    "it is a symbolic link to a missing file, which is not created";
constexpr const char* NOT_A_FILE = "it is not a regular file";
constexpr const char* KEEPS_CHANGING = "the file at this path keeps being replaced";

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// An existing lock file, for reading and writing or, when that is refused (a file of
// another user, a read-only place), for reading: flock needs no more. Never blocks (a
// FIFO at the path).
int open_existing(const std::string& path) {
  constexpr int FLAGS = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  int fd = ::open(path.c_str(), O_RDWR | FLAGS);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | FLAGS);
  return fd;
}

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the open file is the one at the path now.
bool at_path(int fd, const std::string& path) {
  struct stat held {}, named {};
  return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool file_at(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool symlink_at(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// One try of flock: taken; nothing while another run holds the lock; failed (with the
// reason) on an error.
std::optional<lock_status> try_flock(int fd, int op, std::string& reason) {
  for (;;) {
    if (::flock(fd, op | LOCK_NB) == 0) return lock_status::taken;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return std::nullopt;
    reason = std::strerror(errno);
    return lock_status::failed;
  }
}

// Tries `attempt` until it gives a status, the wait ends or a stop signal comes.
template <class Attempt>
lock_status poll(Attempt attempt, lock_clock::time_point deadline) {
  for (;;) {
    if (std::optional<lock_status> s = attempt()) return *s;
    if (stop_signal() != 0) return lock_status::stopped;
    if (lock_clock::now() >= deadline) return lock_status::timed_out;
    std::this_thread::sleep_for(LOCK_POLL);
  }
}

// One take of the lock, from opening the directory to the lock held on the file at the
// path.
class lock_taking {
 public:
  lock_taking(const std::string& path, lock_kind kind, int wait_seconds)
      : path_(path),
        op_(kind == lock_kind::exclusive ? LOCK_EX : LOCK_SH),
        kind_(kind),
        deadline_(lock_clock::now() + std::chrono::seconds(wait_seconds)),
        dir_(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}

  lock_attempt take() {
    for (int round = 0; round < MOST_ROUNDS; ++round) {
      if (lock_status s = hold_directory(LOCK_SH); s != lock_status::taken) return ended(s);
      owned_fd file(open_existing(path_));
      if (file.fd < 0 && errno == ENOENT) {
        std::optional<lock_attempt> made = create(file);
        if (made) return std::move(*made);
        if (file.fd < 0) continue;  // it came meanwhile: locked as any other
      } else if (file.fd < 0) {
        return failed(std::strerror(errno));
      }
      if (!is_regular(file.fd)) return failed(NOT_A_FILE);
      std::string reason;
      lock_status s = poll([&] { return try_flock(file.fd, op_, reason); }, deadline_);
      if (s == lock_status::failed) return failed(reason);
      if (s != lock_status::taken) return ended(s);
      if (at_path(file.fd, path_)) {
        lock_attempt a = ended(lock_status::taken);
        a.lock = run_lock(file.release(), dir_.release());
        return a;
      }
      // The file was deleted or replaced while this run waited for it: the lock that
      // counts is the one of the file at the path.
    }
    return failed(KEEPS_CHANGING);
  }

 private:
  // The directory held in mode `op`. A directory that cannot be opened or takes no lock
  // (some network file systems) is no guard: the run goes on without it. With
  // `file_came`, waiting for it ends once a file is at the path: taken, without the
  // lock, and `*file_came` set.
  lock_status hold_directory(int op, bool* file_came = nullptr) {
    if (dir_.fd < 0) return lock_status::taken;
    std::string reason;
    lock_status s = poll(
        [&]() -> std::optional<lock_status> {
          std::optional<lock_status> got = try_flock(dir_.fd, op, reason);
          if (!got && file_came && file_at(path_)) {
            *file_came = true;
            return lock_status::taken;
          }
          return got;
        },
        deadline_);
    if (s == lock_status::failed) dir_.reset();
    return s == lock_status::failed ? lock_status::taken : s;
  }

  // Creates the missing lock file into `file`, holding the directory exclusively while
  // it does: no other run then holds the lock on a file of this path that was deleted.
  // Nothing when `file` was created, or is still closed because a file came meanwhile;
  // the end of the take otherwise.
  std::optional<lock_attempt> create(owned_fd& file) {
    if (dir_.fd >= 0) ::flock(dir_.fd, LOCK_UN);
    bool file_came = false;
    if (lock_status s = hold_directory(LOCK_EX, &file_came); s != lock_status::taken)
      return ended(s);
    int error = 0;
    if (!file_came) {
      file.fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      error = file.fd < 0 ? errno : 0;
    }
    if (lock_status s = hold_directory(LOCK_SH); s != lock_status::taken) return ended(s);
    if (file.fd >= 0 || error == 0) return std::nullopt;
    if (error == EEXIST) {
      if (symlink_at(path_)) return failed(DANGLING_LINK);
      return std::nullopt;  // made meanwhile by a run that takes no directory lock
    }
    if (kind_ == lock_kind::shared && (error == EACCES || error == EROFS || error == EPERM)) {
      // A read-only place: no run can create the file and lock it exclusively there
      // without first holding the directory, which this run holds shared.
      lock_attempt a = ended(lock_status::taken);
      a.reason = std::strerror(error);
      a.lock = run_lock(-1, dir_.release());
      return a;
    }
    return failed(std::strerror(error));
  }

  static lock_attempt ended(lock_status s) {
    lock_attempt a;
    a.status = s;
    return a;
  }
  static lock_attempt failed(std::string reason) {
    lock_attempt a;
    a.reason = std::move(reason);
    return a;
  }

  const std::string& path_;
  const int op_;
  const lock_kind kind_;
  const lock_clock::time_point deadline_;
  owned_fd dir_;
};

}  // namespace

run_lock::run_lock(run_lock&& other) noexcept
    : file_fd_(std::exchange(other.file_fd_, -1)), dir_fd_(std::exchange(other.dir_fd_, -1)) {}

run_lock& run_lock::operator=(run_lock&& other) noexcept {
  if (this != &other) {
    run_lock gone(std::move(*this));
    file_fd_ = std::exchange(other.file_fd_, -1);
    dir_fd_ = std::exchange(other.dir_fd_, -1);
  }
  return *this;
}

run_lock::~run_lock() {
  // Closing the last descriptor drops its flock.
  if (file_fd_ >= 0) ::close(file_fd_);
  if (dir_fd_ >= 0) ::close(dir_fd_);
}

lock_attempt take_run_lock(const std::string& path, lock_kind kind, int wait_seconds) {
  return lock_taking(path, kind, wait_seconds).take();
}

std::string run_lock_path(const drive_map& drives) {
  if (auto v = get_env("ZV_LOCK_FILE"); v && !v->empty()) return native_path(*v, drives);
  return DEFAULT_LOCK_FILE;
}

std::optional<int> run_lock_wait_seconds() {
  auto v = get_env("ZV_LOCK_WAIT");
  if (!v || v->empty()) return DEFAULT_LOCK_WAIT;
  std::optional<long> n = env_number("ZV_LOCK_WAIT", 0, MOST_LOCK_WAIT);
  if (!n) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace zv
