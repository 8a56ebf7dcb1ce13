/*
 * Takes a file lock by repeated non-blocking tries. A stop signal or the deadline can thus end the
 * wait between two of them. The open descriptor belongs to a run_lock from the start, so each
 * later return either hands it to the caller or closes it.
 */
#include "platform/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/stop_signal.h"
#include "platform/system.h"

namespace zv {

namespace {
constexpr int DEFAULT_LOCK_WAIT = 600;  // as long as an archiver may run
constexpr const char* DEFAULT_LOCK_FILE = "ZELVRUN.LCK";
}  // namespace

run_lock& run_lock::operator=(run_lock&& other) noexcept {
  if (this != &other) {
    // Drops a lock already held here, so assigning an empty run_lock() releases early.
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

run_lock::~run_lock() {
  if (fd_ >= 0) ::close(fd_);  // closing the last descriptor drops the flock
}

lock_attempt take_run_lock(const std::string& path, lock_kind kind, int wait_seconds) {
  lock_attempt a;
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) {
    a.reason = std::strerror(errno);
    return a;
  }
  run_lock held(fd);
  int op = (kind == lock_kind::exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
  for (;;) {
    if (::flock(fd, op) == 0) {
      a.status = lock_status::taken;
      a.lock = std::move(held);
      return a;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      a.reason = std::strerror(errno);
      return a;
    }
    // Checked before the deadline, so a stop wins when both apply; with a wait of 0 the deadline
    // has passed by the first refusal.
    if (stop_signal() != 0) {
      a.status = lock_status::stopped;
      return a;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      a.status = lock_status::timed_out;
      return a;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

std::string run_lock_path() {
  if (auto v = get_env("ZV_LOCK_FILE"); v && !v->empty()) return native_path(*v);
  return DEFAULT_LOCK_FILE;
}

int run_lock_wait_seconds() {
  // 0 is valid and kept; 604801 is out of range and gives 600.
  return static_cast<int>(env_number("ZV_LOCK_WAIT", 0, 86400 * 7).value_or(DEFAULT_LOCK_WAIT));
}

}  // namespace zv
