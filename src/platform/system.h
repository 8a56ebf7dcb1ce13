// Environment, clock and outside programs: the rest of what the program asks of the
// operating system besides files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zv {

// ---- paths ----------------------------------------------------------------------------
// What the drive letters of outside paths stand for: with ZV_DRIVE_E=/srv/bbs the path
// "E:\MSGS" is "/srv/bbs/MSGS". Read from the environment once, at the entry.
struct drive_map {
  // The directory of each letter, A to Z; nothing for a letter that stays as written.
  std::array<std::optional<std::string>, 26> roots;

  // The ZV_DRIVE_A ... ZV_DRIVE_Z variables of the environment.
  static drive_map from_environment();
};

// A path read from outside (areas file, CONFIG.DOG, MAIL.SYS, command line, environment)
// in the program's own form: '\' becomes '/', and a leading drive letter "E:" is replaced
// by the directory `drives` gives that letter, when it gives one.
std::string native_path(std::string_view outside_path, const drive_map& drives);
// Removes one trailing '/' (or '\'), keeping a lone "/".
std::string strip_trailing_separator(std::string_view path);
// "dir/name"; just "name" when dir is empty; no doubled separator when dir ends in one.
std::string join_path(std::string_view dir, std::string_view name);
// The name after the last '/' of a path ("12.MSG" of "area/12.MSG"); the path when it has
// no '/'.
std::string_view last_component(std::string_view path);

// ---- errors ---------------------------------------------------------------------------
// The system's text for an errno value ("Permission denied"); "unknown reason" for 0.
std::string error_text(int error);
// Whether `error` is a refusal that lasts until somebody changes a mode, an owner or a
// mount (EACCES, EPERM, EROFS), not a passing fault such as a full disk.
bool is_permission_error(int error);

// ---- descriptors ----------------------------------------------------------------------
// How many files the process may hold open at once (its soft RLIMIT_NOFILE); 1024 when
// that is unlimited or cannot be read.
size_t descriptor_limit();

// ---- environment ----------------------------------------------------------------------
std::optional<std::string> get_env(const char* name);

// ---- clock ----------------------------------------------------------------------------
struct local_time {
  int year = 0;   // years since 1900 (126 in 2026)
  int month = 0;  // 0 = January
  int day = 1;    // 1..31
  int hour = 0, minute = 0, second = 0;
  int weekday = 0;  // 0 = Sunday
  int utc_offset = 0;  // seconds east of UTC at that moment, summer time included
};
local_time to_local(int64_t unix_seconds);
// The same instant in UTC (utc_offset 0).
local_time to_utc(int64_t unix_seconds);

// The clock the commands read, handed to them so that a test can set the time.
class clock_source {
 public:
  virtual ~clock_source() = default;
  virtual int64_t unix_now() = 0;
  // Monotonic seconds, for the timing lines.
  virtual double wall_seconds() = 0;
  local_time now_local() { return to_local(unix_now()); }
  local_time now_utc() { return to_utc(unix_now()); }
};
// The machine's clock.
clock_source& system_clock();

// ---- processes ----------------------------------------------------------------------
int current_process_id();
// Whether a process of that id exists (it may belong to another user).
bool process_running(int pid);

// ---- outside programs -----------------------------------------------------------------
// How a run of an outside program ended.
enum class program_end {
  exited,       // it ended by itself, with exit_code
  signaled,     // a signal (signal) ended it
  timed_out,    // it ran past the time limit and was killed
  not_started,  // it could not be started (error: ENOENT not found, EACCES not executable)
  lost,         // it was started but could not be waited for (error)
};
struct run_result {
  program_end end = program_end::not_started;
  int exit_code = -1;  // exited: its exit status
  int signal = 0;      // signaled: the signal's number
  int error = 0;       // not_started, lost: the errno
  bool started() const { return end != program_end::not_started; }
  bool ok() const { return end == program_end::exited && exit_code == 0; }
};

// Runs outside programs. Commands reach them only through the runner of their context,
// so that a test can put a fake one in its place.
class process_runner {
 public:
  virtual ~process_runner() = default;
  // Runs argv[0] found on PATH, without a shell, in the directory `dir` (empty: the
  // current one), with standard input from /dev/null; waits at most timeout_seconds (0:
  // no limit) and then kills it. Standard output is flushed first so the program's
  // output follows ours in order. A program that cannot enter `dir` counts as not
  // started.
  virtual run_result run(const std::vector<std::string>& argv, int timeout_seconds,
                         const std::string& dir = "") = 0;
};

// The operating system's runner.
process_runner& system_processes();

// What a run's end was, as the end of a console line: "exited with code 3", "was ended
// by a signal (9, Killed)", "ran longer than 600 seconds and was stopped", "could not
// be started: No such file or directory", "could not be waited for: ...". An ok run
// reads "exited with code 0".
std::string program_end_text(const run_result& r, int timeout_seconds);

// The file that running `program` (a bare name) would start: the first executable
// PATH entry; "" when there is none.
std::string find_on_path(std::string_view program);

// ---- standard input -------------------------------------------------------------------
// Reads standard input to its end, but no more than `limit` bytes. Fails (failed::read,
// path "standard input") with the errno of a read error, or with EINTR when a stop signal
// came while it waited.
result<std::string> read_standard_input(size_t limit);

// The whole number in environment variable `name` when it is set and lies within
// lowest..highest; nothing when it is unset, empty, not a number or out of range.
std::optional<long> env_number(const char* name, long lowest, long highest);

}  // namespace zv
