// The lock that keeps two runs of the program off one system at the same time.
//
// The lock is a file held with flock(2): the kernel drops it when the holder ends in any
// way, so a killed or crashed run never leaves the system locked. A run that changes the
// message base or the outbound holds it exclusively; runs that only set high water marks
// hold it shared, so that they may run side by side but never beside a changing run.
//
// The lock is the file at its path. A run that locked a file which is no longer at the
// path (deleted or replaced while it waited) lets go and locks the one there. A file
// deleted while a run holds it (a cleanup job) must not let the next run lock a new one
// beside it: every run also holds the directory of the lock file shared, and a run
// creates the lock file only while it holds the directory exclusively, that is once no
// other run holds or waits for the lock there.
#pragma once

#include <optional>
#include <string>

#include "platform/system.h"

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
  // Takes over the descriptors of the lock file and of its directory (-1: none).
  run_lock(int file_fd, int dir_fd) : file_fd_(file_fd), dir_fd_(dir_fd) {}
  run_lock(run_lock&& other) noexcept;
  run_lock& operator=(run_lock&& other) noexcept;
  run_lock(const run_lock&) = delete;
  run_lock& operator=(const run_lock&) = delete;
  ~run_lock();
  // Whether the lock file is held (a shared lock without a file has only the directory).
  bool held() const { return file_fd_ >= 0; }

 private:
  int file_fd_ = -1;  // the lock file
  int dir_fd_ = -1;   // its directory, held shared
};

struct lock_attempt {
  lock_status status = lock_status::failed;
  // Why a failure failed ("Permission denied"); for a shared lock taken without a lock
  // file, why the file could not be created (a read-only home).
  std::string reason;
  run_lock lock;  // held when status is `taken`
};

// Takes the lock on the file at `path`, waiting at most `wait_seconds` (0: one try) for
// another run to let go. A missing file is created, never through a symbolic link; an
// existing one that cannot be opened for writing (another user's) is locked through a
// read-only descriptor. A shared lock whose file is missing and cannot be created (a
// read-only place) is taken without the file, under the directory's lock alone.
lock_attempt take_run_lock(const std::string& path, lock_kind kind, int wait_seconds);

// The lock file of this system: ZV_LOCK_FILE when set, else "ZELVRUN.LCK" in the current
// directory (the system's home, where AREAS.BBS and the mailer configuration are read).
std::string run_lock_path(const drive_map& drives);

// The longest wait ZV_LOCK_WAIT may ask for, in seconds (a week).
constexpr int MOST_LOCK_WAIT = 86400 * 7;
// How long a run waits for the lock: ZV_LOCK_WAIT, whole seconds from 0 to
// MOST_LOCK_WAIT; 600 when unset or empty; nothing when it is set to anything else.
std::optional<int> run_lock_wait_seconds();

}  // namespace zv
