// What one command works with, handed to it explicitly.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "run/run_log.h"

namespace zv {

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
};

struct command_context {
  command_context(disk& d, session_state& s, process_runner& p = system_processes())
      : fs(d), programs(p), session(s), config(s.config) {}
  disk& fs;
  process_runner& programs;  // the archivers run through this
  session_state& session;
  mailer_config& config;
  area_table areas;
};

// The command side of the configuration readers: each prints the warnings of what it
// read, in the order met.

// Reads the mailer configuration into ctx.config. When there is none, prints why
// (report_mailer_config_failure) and throws fatal_exit{exit_code::failed}.
mailer_config_file read_mailer_config(command_context& ctx);
// Prints why there is no usable mailer configuration: for two files that could not be
// opened where each was looked for and the reason; else MAIL.SYS's own failure.
void report_mailer_config_failure(const command_context& ctx, const failure& f);

// Reads the areas file into ctx.areas and its titles into the session, with room in
// every node list for `spare_nodes` more. Returns the failure to open it (for
// report_areas_file_failure); for no room prints "Out of memory compiling areas file -
// aborting" and throws fatal_exit{exit_code::failed}.
status read_areas_file(command_context& ctx, std::string_view name, int spare_nodes = 0);
// "Could not process AREAS file 'X': reason".
void report_areas_file_failure(const failure& f);

// Ends the command (fatal_exit{exit_code::failed}) after "Outbound directory 'DIR' does
// not exist - exiting" when `dir` is no directory: a mistyped outbound is never created,
// and no mail is marked sent into a directory the mailer does not read.
void require_outbound(const command_context& ctx, const std::string& dir);

// resolve_area_word on ctx.areas.
std::optional<area_word> resolve_area_word(command_context& ctx, const std::string& word);

// Prints each line.
void print_warnings(const config_warnings& warnings);

// A command takes its words (word 0 is the function name) and returns its exit code for
// a normal end; fatal errors throw fatal_exit.
using command_fn = int (*)(command_context&, std::span<std::string>);

}  // namespace zv
