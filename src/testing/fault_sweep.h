// The in-process proof that a command loses nothing when the disk fails under it: the
// command runs on a fresh memory_disk once for every n with its n-th disk operation
// failing, then once more on the same disk without a failure, as the sysop's next run
// would.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "run/context.h"
#include "testing/fake_clock.h"
#include "testing/fake_processes.h"
#include "testing/fault_disk.h"
#include "testing/memory_disk.h"

namespace zv::testing_support {

using disk_files = std::map<std::string, std::string>;

// `make` lays down the fixture, `run` runs the command (its console output and fatal
// exits are its own business), `check` sees which operation failed, the files an
// undisturbed run leaves and the files of the failed run followed by the clean one. Returns how
// many operations the undisturbed run makes.
inline int fail_every_operation(
    const std::function<void(memory_disk&)>& make, const std::function<void(disk&)>& run,
    const std::function<void(const std::string& failed, const disk_files& undisturbed,
                             const disk_files& after)>& check) {
  memory_disk clean;
  make(clean);
  fault_disk counting(clean);
  run(counting);
  const disk_files undisturbed = clean.files();
  for (int n = 1; n <= counting.ops; ++n) {
    memory_disk d;
    make(d);
    fault_disk failing(d);
    failing.fail_op_at = n;
    run(failing);
    run(d);
    check("operation " + std::to_string(n) + " (" + failing.failed_op + ")", undisturbed,
          d.files());
  }
  return counting.ops;
}

// Runs a command on `fs` as the dispatcher does, its console output swallowed; a fatal
// exit ends it like a normal one. No archiver could reach a disk in memory: one the
// command runs is not found, as a missing program would be, and no process is started.
// Every run sees the same time, so that a sweep's runs write the same dates and stamps
// as its undisturbed one even when a second passes between them.
// Returns what it printed.
inline std::string run_quietly(command_fn command, disk& fs, std::vector<std::string> words) {
  session_state session;
  fake_processes no_archivers;
  no_archivers.answer = fake_processes::not_started(ENOENT);
  fake_clock same_time;
  command_context ctx(fs, session, no_archivers, same_time);
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  try {
    command(ctx, words);
  } catch (const fatal_exit&) {
  }
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// Every message file of `files` holds at least a whole header.
inline void expect_whole_messages(const std::string& failed, const disk_files& files) {
  for (const auto& [name, bytes] : files)
    if (name.ends_with(".MSG")) {
      EXPECT_GE(bytes.size(), MSG_HEADER_SIZE) << failed << ": " << name;
    }
}

}  // namespace zv::testing_support
