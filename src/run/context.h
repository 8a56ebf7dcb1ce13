// What one command works with, handed to it explicitly.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "platform/disk.h"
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
  command_context(disk& d, session_state& s) : fs(d), session(s), config(s.config) {}
  disk& fs;
  session_state& session;
  mailer_config& config;
  area_table areas;
};

// Reads the mailer configuration into ctx.config. Throws fatal_exit when there is none.
void read_mailer_config(command_context& ctx);
// Reads the areas file into ctx.areas and its titles into the session.
int read_areas_file(command_context& ctx, std::string_view name);

// A command takes its words (word 0 is the function name) and returns its exit code for
// a normal end; fatal errors throw fatal_exit.
using command_fn = int (*)(command_context&, std::span<std::string>);

}  // namespace zv
