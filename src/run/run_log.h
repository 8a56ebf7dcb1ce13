// The run log: every line the console gets, with a local timestamp, the process id and
// the function at work, and one summary line when the run ends. The console itself is
// not changed by it.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log_output.h"
#include "platform/system.h"

namespace zv {

// The function name a command script's summary carries.
inline constexpr const char* SCRIPT_FUNCTION = "FILE";

// What one run did, added to by the commands as they go, so that a run that ends on a
// fatal error still reports what was done before it.
struct run_tally {
  long tossed = 0;       // messages IMPORT stored (areas, netmail, BAD_MSGS)
  long exported = 0;     // messages EXPORT sent out of the areas
  long duplicates = 0;   // refused by IMPORT, deleted or marked by MAINT
  long bad_packets = 0;  // packets IMPORT refused or found damaged
  long archives = 0;     // ARCmail archives IMPORT unpacked and EXPORT added packets to
  // PACK's own counts: netmail messages packed, packets written, systems they went to.
  bool pack_ran = false;
  long netmail_packed = 0;
  long packets = 0;
  long systems = 0;
  // The function of the run as the summary names it: the one given, FILE for a script,
  // "" when none ran.
  std::string function;
};

// Where the log lines go, one call a line (without its line feed).
using log_line_writer = std::function<bool(std::string_view line)>;
// The timestamp that starts each line.
using log_clock = std::function<std::string()>;

class run_log final : public console_listener {
 public:
  run_log(log_line_writer out, log_clock clock, long pid);

  // The first line of a run: the words it was started with and the directory.
  void start(std::span<const std::string> args, std::string_view directory);
  // The function now at work; the lines that follow carry its name.
  void set_function(std::string_view name);
  // Console text: cut into lines at every line feed and carriage return, so that
  // progress lines that overwrite each other on the console are lines of their own here.
  void console_bytes(std::string_view bytes) override;
  // A line of the log's own (not on the console), under the current function.
  void note(std::string_view text);
  // The summary line; ends the run's part of the log.
  void finish(const run_tally& tally, double seconds, int exit_code);

  // False once a line could not be written (the log is then silent for the rest).
  bool healthy() const { return healthy_; }

 private:
  void flush_partial();
  void emit(std::string_view function, std::string_view text);

  log_line_writer out_;
  log_clock clock_;
  std::string prefix_;    // " zv[pid] "
  std::string function_ = "zv";
  std::string partial_;   // console text not yet ended by a line end (bounded)
  bool healthy_ = true;
};

// The log of one process run, when a log file is set: the file, the run_log and the copy
// of standard output, set up in this order and taken down in the reverse one.
class log_session {
 public:
  // An empty path: no log. A file that cannot be opened (a symbolic link is not
  // followed) is reported on standard error and the run goes on without a log; so is
  // the first line that cannot be written (a full disk, a FIFO whose reader quit).
  log_session(const std::string& path, clock_source& clock);
  ~log_session();
  log_session(const log_session&) = delete;
  log_session& operator=(const log_session&) = delete;
  // nullptr when there is no log.
  run_log* log() { return log_.get(); }
  // Writes what the console still holds, then the summary line.
  void finish(const run_tally& tally, double seconds, int exit_code);

 private:
  std::unique_ptr<append_file> file_;
  std::unique_ptr<run_log> log_;
  std::unique_ptr<console_tee> tee_;
};

// Bytes that may not reach the log as they are (control characters) become '?'.
std::string log_safe(std::string_view text);

// "hh:mm:ss" of a duration in whole seconds (negative counts as 0; hours past 99 take
// more digits), as the timing lines and the log's summary show it.
std::string hms(long seconds);

}  // namespace zv
