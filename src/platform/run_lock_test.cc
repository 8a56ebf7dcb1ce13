/*
 * Checks the lock's outcomes on real files in scratch directories. The cases are which kinds
 * exclude each other, how a wait ends and what an unusable path gives. The wait test sets the
 * process-wide stop signal record and must clear it for later tests.
 */
#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <csignal>

#include "platform/stop_signal.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::scratch_dir;

// flock locks belong to an open file, so two attempts in one process meet as two runs.
TEST(RunLock, WhoWaitsForWhom) {
  struct row {
    lock_kind first, second;
    lock_status want;
  };
  const row rows[] = {
      {lock_kind::exclusive, lock_kind::exclusive, lock_status::timed_out},
      {lock_kind::exclusive, lock_kind::shared, lock_status::timed_out},
      {lock_kind::shared, lock_kind::exclusive, lock_status::timed_out},
      {lock_kind::shared, lock_kind::shared, lock_status::taken},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    std::string path = dir / "ZELVRUN.LCK";
    lock_attempt a = take_run_lock(path, r.first, 0);
    ASSERT_EQ(a.status, lock_status::taken);
    EXPECT_TRUE(a.lock.held());
    // A wait of 0 makes a conflict show at once as `timed_out`.
    lock_attempt b = take_run_lock(path, r.second, 0);
    EXPECT_EQ(b.status, r.want);
    EXPECT_EQ(b.lock.held(), r.want == lock_status::taken);
    // Once the first lets go, the second gets it.
    a.lock = run_lock();
    // Where both are shared, `b` already has its lock.
    if (r.want != lock_status::taken) {
      EXPECT_EQ(take_run_lock(path, r.second, 0).status, lock_status::taken);
    }
  }
}

TEST(RunLock, WaitEndsAtTheLimitOrAtAStopSignal) {
  scratch_dir dir;
  std::string path = dir / "ZELVRUN.LCK";
  lock_attempt held = take_run_lock(path, lock_kind::exclusive, 0);
  ASSERT_EQ(held.status, lock_status::taken);
  EXPECT_EQ(take_run_lock(path, lock_kind::exclusive, 1).status, lock_status::timed_out);

  catch_stop_signals();
  // The handler must be in place first, or SIGTERM would end the test process. With the signal
  // recorded, the 60-second wait ends at the first refusal.
  std::raise(SIGTERM);
  EXPECT_EQ(stop_signal(), SIGTERM);
  EXPECT_EQ(take_run_lock(path, lock_kind::exclusive, 60).status, lock_status::stopped);
  clear_stop_signal();
  std::signal(SIGTERM, SIG_DFL);
}

TEST(RunLock, ALockFileThatCannotBeMadeIsAFailure) {
  scratch_dir dir;
  // Opening creates the file but not its directory, so the missing parent makes it fail.
  lock_attempt a = take_run_lock(dir / "missing/ZELVRUN.LCK", lock_kind::exclusive, 0);
  EXPECT_EQ(a.status, lock_status::failed);
  EXPECT_FALSE(a.reason.empty());
}

}  // namespace
}  // namespace zv
