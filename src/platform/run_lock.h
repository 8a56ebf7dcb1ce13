// The lock that keeps two runs of the program off one system at the same time.
//
// The lock is a file held with flock(2): the kernel drops it when the holder ends in any
// way, so a killed or crashed run never leaves the system locked. A run that changes the
// message base or the outbound holds it exclusively; runs that only set high water marks
// hold it shared, so that they may run side by side but never beside a changing run.
// The file itself stays in place (deleting a lock file that another run has opened would
// let a third run lock a new file beside it).
#pragma once

#include <string>

namespace zv {

enum class lock_kind { shared, exclusive };

enum class lock_status {
  taken,      // the lock is held
  timed_out,  // another run held it for the whole wait
  stopped,    // a stop signal came while waiting (see stop_signal.h)
  failed,     // the lock file cannot be opened or locked (`reason` says why)
};

// A held lock, released when the object goes away.
class run_lock {
 public:
  run_lock() = default;
  explicit run_lock(int fd) : fd_(fd) {}
  run_lock(run_lock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  run_lock& operator=(run_lock&& other) noexcept;
  run_lock(const run_lock&) = delete;
  run_lock& operator=(const run_lock&) = delete;
  ~run_lock();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct lock_attempt {
  lock_status status = lock_status::failed;
  std::string reason;  // why a failure failed ("Permission denied")
  run_lock lock;       // held when status is `taken`
};

// Takes the lock on the file at `path` (created when missing), waiting at most
// `wait_seconds` (0: one try) for another run to let go.
lock_attempt take_run_lock(const std::string& path, lock_kind kind, int wait_seconds);

// The lock file of this system: ZV_LOCK_FILE when set, else "ZELVRUN.LCK" in the current
// directory (the system's home, where AREAS.BBS and the mailer configuration are read).
std::string run_lock_path();
// How long a run waits for the lock: ZV_LOCK_WAIT seconds (0 or more), 600 when unset
// or invalid.
int run_lock_wait_seconds();

}  // namespace zv
