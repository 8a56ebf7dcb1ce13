#include "platform/run_lock.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <string_view>
#include <thread>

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

// A file deleted while a run holds the lock (a cleanup job) gives the next run no lock
// of its own beside it: it waits, and then holds the lock on the file at the path.
TEST(RunLock, ALockFileDeletedWhileHeldLetsNoSecondRunIn) {
  scratch_dir dir;
  std::string path = dir / "ZELVRUN.LCK";
  lock_attempt a = take_run_lock(path, lock_kind::exclusive, 0);
  ASSERT_EQ(a.status, lock_status::taken);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  for (lock_kind k : {lock_kind::exclusive, lock_kind::shared})
    EXPECT_EQ(take_run_lock(path, k, 0).status, lock_status::timed_out);
  EXPECT_FALSE(testing_support::file_exists(path));
  a.lock = run_lock();
  lock_attempt b = take_run_lock(path, lock_kind::exclusive, 0);
  ASSERT_EQ(b.status, lock_status::taken);
  EXPECT_TRUE(testing_support::file_exists(path));
  EXPECT_EQ(take_run_lock(path, lock_kind::shared, 0).status, lock_status::timed_out);
}

// How many descriptors of this process are open on the file at `path`.
int descriptors_of(const std::string& path) {
  int n = 0;
  for (const std::string& fd : testing_support::list_names("/proc/self/fd")) {
    char target[4096];
    ssize_t len = ::readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
    if (len > 0 && std::string_view(target, static_cast<size_t>(len)) == path) ++n;
  }
  return n;
}

// A run that waited for a file which was deleted meanwhile does not take the lock on
// it when its holder lets go: it locks the file at the path, which the next run finds
// held.
TEST(RunLock, AWaiterWhoseFileWasDeletedLocksTheOneAtThePath) {
  scratch_dir dir;
  std::string path = dir / "ZELVRUN.LCK";
  lock_attempt a = take_run_lock(path, lock_kind::exclusive, 0);
  ASSERT_EQ(a.status, lock_status::taken);
  std::atomic<bool> released = false, early = false;
  lock_attempt waited;
  std::thread waiter([&] {
    waited = take_run_lock(path, lock_kind::exclusive, 30);
    early = !released;
  });
  // Once the waiter has the file open as well, it is deleted.
  for (int i = 0; i < 500 && descriptors_of(path) < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(descriptors_of(path), 2);
  ASSERT_EQ(::unlink(path.c_str()), 0);
  released = true;
  a.lock = run_lock();
  waiter.join();
  ASSERT_EQ(waited.status, lock_status::taken);
  EXPECT_FALSE(early);
  EXPECT_EQ(take_run_lock(path, lock_kind::exclusive, 0).status, lock_status::timed_out);
}

// What may stand at the lock path. A symbolic link to a file locks that file; a link to
// nothing is not followed to create its target.
TEST(RunLock, WhatStandsAtThePath) {
  struct row {
    const char* what;
    lock_status want;
    const char* reason;  // part of it
  };
  const row rows[] = {
      {"link to a file", lock_status::taken, ""},
      {"link to nothing", lock_status::failed, "symbolic link to a missing file"},
      {"directory", lock_status::failed, "Is a directory"},
      {"fifo", lock_status::failed, "not a regular file"},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    std::string path = dir / "ZELVRUN.LCK", target = dir / "target";
    std::string what = r.what;
    if (what == "link to a file") testing_support::write_file(target, "");
    if (what.starts_with("link")) {
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    } else if (what == "directory") {
      testing_support::make_dirs(path);
    } else {
      ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    }
    for (lock_kind k : {lock_kind::exclusive, lock_kind::shared}) {
      lock_attempt a = take_run_lock(path, k, 0);
      EXPECT_EQ(a.status, r.want) << r.what;
      EXPECT_NE(a.reason.find(r.reason), std::string::npos) << r.what << ": " << a.reason;
      if (a.status == lock_status::taken) {
        EXPECT_EQ(take_run_lock(target, lock_kind::exclusive, 0).status, lock_status::timed_out);
      }
    }
    EXPECT_EQ(testing_support::file_exists(target), what == "link to a file") << r.what;
  }
}

// A lock file this user may not write (left by root, mode 0644) is locked through a
// read-only descriptor; a missing one in a place where it cannot be created lets the
// functions that take the lock shared run, and no other. Run as an unprivileged user
// (nobody, when the tests run as root), in a child process.
TEST(RunLock, AFileOfAnotherUserOrAReadOnlyPlace) {
  struct row {
    bool file_there;
    lock_kind kind;
    lock_status want;
    bool held;
  };
  const row rows[] = {
      {true, lock_kind::exclusive, lock_status::taken, true},
      {true, lock_kind::shared, lock_status::taken, true},
      {false, lock_kind::shared, lock_status::taken, false},
      {false, lock_kind::exclusive, lock_status::failed, false},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    std::string home = dir / "home", path = home + "/ZELVRUN.LCK";
    testing_support::make_dirs(home);
    if (r.file_there) testing_support::write_file(path, "");
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    if (r.file_there) {
      ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    }
    ASSERT_EQ(::chmod(home.c_str(), 0555), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(99);
      lock_attempt a = take_run_lock(path, r.kind, 0);
      bool told = a.status == lock_status::taken ? a.lock.held() || !a.reason.empty()
                                                 : !a.reason.empty();
      ::_exit(static_cast<int>(a.status) * 4 + (a.lock.held() ? 2 : 0) + (told ? 1 : 0));
    }
    int st = 0;
    ASSERT_EQ(::waitpid(child, &st, 0), child);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), static_cast<int>(r.want) * 4 + (r.held ? 2 : 0) + 1)
        << r.file_there << static_cast<int>(r.kind);
    ::chmod(home.c_str(), 0755);
  }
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
