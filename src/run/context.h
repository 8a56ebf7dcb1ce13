// What one command works with, handed to it explicitly.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "ftn/kludge_lines.h"
#include "ftn/message_text.h"
#include "msgstore/message_base.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "run/run_log.h"

namespace zv {

// Far above a real packet of mail, far below what an archive bomb unpacks to.
constexpr uint64_t DEFAULT_BAD_COPY_LIMIT = 64 * 1024 * 1024;

// What the process environment says, read once at the entry and handed to every
// command; a test sets these values instead of the environment.
struct process_settings {
  std::string seadog;                            // SEADOG: CONFIG.DOG's directory ("" = unset)
  size_t message_limit = DEFAULT_MESSAGE_LIMIT;  // ZV_MESSAGE_LIMIT: the longest text read
  int archiver_timeout = 600;                    // ZV_ARCHIVER_TIMEOUT: seconds an archiver may run
  // ZV_BAD_LIMIT: the largest packet unpacked from an archive that is kept as .BAD when
  // it is refused; a larger one (an archive bomb) is deleted and its archive kept.
  uint64_t bad_copy_limit = DEFAULT_BAD_COPY_LIMIT;
  // The charset of the locale (LC_ALL, LC_CTYPE, LANG), for the CHRS line of the messages
  // this system writes when the areas file names none.
  std::string charset{CHARSET_CP437};
  drive_map drives;  // ZV_DRIVE_A ... ZV_DRIVE_Z: what the drive letters of paths stand for
};

// Survives from one command of a script to the next: the mailer configuration record,
// the areas-file texts, and the outbound directories that EXPORT's -p, -d and -o set
// (CHNGBITS and the ARCmail step read them).
struct session_state {
  mailer_config config;
  area_titles titles;
  std::string packet_dir;   // EXPORT's packet directory ("" = current directory)
  std::string arcmail_dir;  // EXPORT's ARCmail directory
  bool script_mode = false;
  run_tally tally;  // what the whole run did, for the log's summary line
  process_settings settings;
};

// Where a command's message bases come from when they are not the *.MSG directories of
// its disk: the tests' bases in memory.
class base_source {
 public:
  virtual ~base_source() = default;
  virtual std::unique_ptr<message_base> open(std::string_view path) = 0;
};

struct command_context {
  command_context(disk& d, session_state& s, process_runner& p = system_processes(),
                  clock_source& c = system_clock())
      : fs(d), programs(p), session(s), config(s.config), clock(c) {}
  disk& fs;
  process_runner& programs;  // the archivers run through this
  session_state& session;
  mailer_config& config;
  clock_source& clock;
  area_table areas;
  base_source* bases = nullptr;  // nullptr: *.MSG directories on fs
};

// The charset of the messages this system writes: the areas file's -CHARSET=, else the
// locale's.
std::string_view written_charset(const command_context& ctx);
// The TZUTC, CHRS and PID lines of a message this system writes at `when` (see
// written_kludges); `text` is what the message already carries.
std::string written_kludges(const command_context& ctx, const local_time& when,
                            std::string_view text);

// native_path with the session's drive map.
std::string native_path(const command_context& ctx, std::string_view outside_path);

// The message base an areas-file path or the netmail directory names.
std::unique_ptr<message_base> open_base(command_context& ctx, std::string_view path);

// The command side of the configuration readers: each prints the warnings of what it
// read, in the order met.

// Reads the mailer configuration (CONFIG.DOG in the session's SEADOG directory, else
// MAIL.SYS) into ctx.config. When there is none, prints why
// (report_mailer_config_failure) and returns the failure.
result<mailer_config_file> load_mailer_config(command_context& ctx);
// The same for a command that cannot go on without it: throws
// fatal_exit{exit_code::failed} when there is none.
mailer_config_file read_mailer_config(command_context& ctx);
// Prints why there is no usable mailer configuration: for two files that could not be
// opened where each was looked for and the reason; else MAIL.SYS's own failure.
void report_mailer_config_failure(const command_context& ctx, const failure& f);

// Reads the areas file into ctx.areas and its titles into the session. Returns the
// failure to open it (for report_areas_file_failure); for no room prints "Out of memory
// compiling areas file - aborting" and throws fatal_exit{exit_code::failed}.
status read_areas_file(command_context& ctx, std::string_view name);
// "Could not process AREAS file 'X': reason".
void report_areas_file_failure(const failure& f);

// Ends the command (fatal_exit{exit_code::failed}) after "Outbound directory 'DIR' does
// not exist - exiting" when `dir` is no directory: a mistyped outbound is never created,
// and no mail is marked sent into a directory the mailer does not read.
void require_outbound(const command_context& ctx, const std::string& dir);

// "\nCould not store High Water Mark for area 'TAG': reason" (no line end, as it always
// was) for a mark that could not be stored.
void report_mark_not_stored(std::string_view tag, const failure& f);

// resolve_area_word on ctx.areas.
std::optional<area_word> resolve_area_word(command_context& ctx, const std::string& word);

// Prints each line.
void print_warnings(const config_warnings& warnings);

// A command takes its words (word 0 is the function name) and returns its exit code for
// a normal end; fatal errors throw fatal_exit.
using command_fn = int (*)(command_context&, std::span<std::string>);

// The line that says a command's word is none of its options: "Don't understand 'W'\n".
std::string not_understood_line(std::string_view word);

// The line that says an option was given without its argument, in the words of what it
// needs: "-o needs a directory\n".
std::string missing_argument_line(std::string_view option, std::string_view what);

}  // namespace zv
