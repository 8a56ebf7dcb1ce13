#include "front/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "arcmail/chngbits_command.h"
#include "check/check_command.h"
#include "base/ascii.h"
#include "base/fatal.h"
#include "base/version.h"
#include "export/export_command.h"
#include "import/import_command.h"
#include "maint/maint_command.h"
#include "marks/marks_command.h"
#include "pack/pack_command.h"
#include "platform/run_lock.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "platform/text_reader.h"
#include "post/post_command.h"
#include "renum/renum_command.h"
#include "run/run_log.h"

namespace zv {
namespace {

constexpr const char* BANNER = "Zelvanor - %s %s\n\n";
constexpr const char* CANNOT_OPEN_SCRIPT = "Cannot open input file '%s': %s - aborting\n";
constexpr const char* SCRIPT_EMPTY = "Input file '%s' is empty - aborting\n";
constexpr const char* ARG_MISSING = "Warning - argument %%%c is not present!\n";
constexpr const char* LOCK_WAITING = "Another zv run holds '%s' - waiting up to %d seconds\n";
constexpr const char* LOCK_TIMED_OUT =
    "Another zv run still holds '%s' after %d seconds - exiting\n";
constexpr const char* LOCK_FAILED = "Cannot lock '%s': %s - exiting\n";
constexpr const char* LOCK_WITHOUT_FILE =
    "Cannot create '%s': %s - going on without it, as %s takes the lock shared\n";
constexpr const char* LOCK_WAIT_INVALID =
    "ZV_LOCK_WAIT is '%s', not a number of seconds from 0 to %d - exiting\n";
constexpr const char* STOPPED = "\n%s received - stopped; run zv again to finish\n";
constexpr const char* USAGE_TEXT =
    "Usage: zv [--log file] function arguments\n"
    "\n"
    "       'function' is one of the following:\n"
    "\n"
    "            EXPORT, SCAN, FASTSCAN - send messages from ZV System\n"
    "            IMPORT, TOSS, FASTTOSS - bring messages into ZV System\n"
    "            MAINT, KDUPS, FASTKDUP - message maintenance in ZV System\n"
    "            RENUM                  - renumber/kill messages ZV System\n"
    "            HIMARK                 - set highest message as ZV Marker\n"
    "            SETMARK                - set certain message as ZV Marker\n"
    "            CHNGBITS               - change bit settings on ARCmail messages\n"
    "            PACK, ROUTE, FASTPACK  - pack netmail into the outbound for binkd\n"
    "            CHECK                  - check the configuration before a first run\n"
    "            POST                   - write a new message into an area or netmail\n"
    "            FILE script [args]     - run one function per line of a command script\n"
    "\n"
    "       --log file   append timestamped lines and a summary to 'file' (or set ZV_LOG)\n"
    "       --help       this text; --version the version\n"
    "\n"
    "The arguments of each function are in the manual page: man zv\n";
constexpr const char* VERSION_LINE = "zv (Zelvanor) %s\n";
constexpr const char* UNKNOWN_FUNCTION = "unknown function '%s'\n\n";
constexpr const char* FATAL_END = "ended with exit code %d";
constexpr size_t SHOWN_WORD = 40;  // characters of an unknown function name that are shown

int himark_command(command_context& ctx, std::span<std::string> words) {
  return high_water_command(ctx, words, false);
}
int setmark_command(command_context& ctx, std::span<std::string> words) {
  return high_water_command(ctx, words, true);
}

struct function_name {
  const char* name;
  command_fn fn;
  // The high water mark commands only set marks: they may run beside each other, never
  // beside a run that changes the base or the outbound.
  lock_kind lock;
};

constexpr lock_kind SOLE = lock_kind::exclusive;
constexpr lock_kind SHARED = lock_kind::shared;

// In the order the names are compared; the names of one row are exact synonyms.
constexpr function_name FUNCTIONS[] = {
    {"FASTTOSS", import_command, SOLE},   {"TOSS", import_command, SOLE},
    {"IMPORT", import_command, SOLE},     {"FASTKDUP", maint_command, SOLE},
    {"KDUPS", maint_command, SOLE},       {"MAINT", maint_command, SOLE},
    {"RENUM", renum_command, SOLE},       {"FASTSCAN", export_command, SOLE},
    {"SCAN", export_command, SOLE},       {"EXPORT", export_command, SOLE},
    {"CHNGBITS", chngbits_command, SOLE}, {"HIMARK", himark_command, SHARED},
    {"SETMARK", setmark_command, SHARED}, {"FASTPACK", pack_command, SOLE},
    {"ROUTE", pack_command, SOLE},        {"PACK", pack_command, SOLE},
    {"CHECK", check_command, SHARED},     {"POST", post_command, SOLE},
};

// The exit code of a run that a stop signal ended, after saying so; nothing while no
// signal came.
std::optional<int> stopped_exit() {
  int sig = stop_signal();
  if (sig == 0) return std::nullopt;
  std::printf(STOPPED, stop_signal_name(sig));
  return static_cast<int>(exit_code::stopped) + sig;
}

// A word of the command line or a setting as it may be shown (an unknown function name):
// printable ASCII, cut to SHOWN_WORD.
std::string shown_word(std::string_view word) {
  std::string out;
  for (char c : word.substr(0, std::min(word.size(), SHOWN_WORD)))
    out += c >= 0x20 && c < 0x7F ? c : '?';
  if (word.size() > SHOWN_WORD) out += "...";
  return out;
}

// The system's lock for `function`, waited for as long as the sysop allows.
run_lock lock_system(const char* function, lock_kind kind) {
  std::string path = run_lock_path();
  std::optional<int> wait_set = run_lock_wait_seconds();
  if (!wait_set) {
    std::printf(LOCK_WAIT_INVALID, shown_word(get_env("ZV_LOCK_WAIT").value_or("")).c_str(),
                MOST_LOCK_WAIT);
    throw fatal_exit{exit_code::failed};
  }
  int wait = *wait_set;
  lock_attempt a = take_run_lock(path, kind, 0);
  if (a.status == lock_status::timed_out && wait > 0) {
    std::printf(LOCK_WAITING, path.c_str(), wait);
    std::fflush(stdout);
    a = take_run_lock(path, kind, wait);
  }
  switch (a.status) {
    case lock_status::taken:
      if (!a.lock.held()) std::printf(LOCK_WITHOUT_FILE, path.c_str(), a.reason.c_str(), function);
      return std::move(a.lock);
    case lock_status::timed_out:
      std::printf(LOCK_TIMED_OUT, path.c_str(), wait);
      throw fatal_exit{exit_code::locked};
    case lock_status::stopped: throw fatal_exit{exit_code::ok};  // the caller reports it
    case lock_status::failed: break;
  }
  std::printf(LOCK_FAILED, path.c_str(), a.reason.c_str());
  throw fatal_exit{exit_code::failed};
}

// What the front end carries through a run: the disk, the runner of outside programs,
// the session of the commands and the log (nullptr without one).
struct front_run {
  disk& fs;
  process_runner& programs;
  session_state& session;
  run_log* log;
};


// A script line that is no command: blank, or a comment starting with ';' or '#'.
bool skipped_script_line(std::string_view line) {
  size_t i = 0;
  while (i < line.size() && (ascii_space(line[i]) || line[i] == 0x1A)) ++i;
  return i == line.size() || line[i] == '\0' || line[i] == ';' || line[i] == '#';
}

bool is_separator(char c) { return ascii_space(c) || c == 0x1A; }

// One command: fresh run options and area table, then the function the word names.
// `typed` is the function word as it was given, for the message about an unknown one.
int dispatch_step(front_run& run, std::span<std::string> words, std::string_view typed) {
  command_context ctx(run.fs, run.session, run.programs);
  if (words.empty()) print_usage();
  for (const auto& f : FUNCTIONS) {
    if (words[0] != f.name) continue;
    run_lock held = lock_system(f.name, f.lock);
    if (!run.log) return f.fn(ctx, words);
    std::fflush(stdout);  // what the console holds still belongs to the function before
    run.log->set_function(f.name);
    if (run.session.script_mode) {
      std::string line = "command:";
      for (const auto& w : words) line += " " + w;
      run.log->note(line);
    }
    try {
      return f.fn(ctx, words);
    } catch (const fatal_exit& e) {
      char text[64];
      std::snprintf(text, sizeof text, FATAL_END, static_cast<int>(e.code));
      run.log->note(text);
      throw;
    }
  }
  std::printf(UNKNOWN_FUNCTION, shown_word(typed).c_str());
  print_usage();
}

int run_script(front_run& run, std::span<const std::string> args) {
  std::string name = args.size() > 1 ? args[1] : std::string();
  text_reader script(run.fs, native_path(name));
  if (args.size() < 2 || !script.ok()) {
    std::printf(CANNOT_OPEN_SCRIPT, name.c_str(),
                args.size() < 2 ? "no script name given" : disk_error_text(run.fs).c_str());
    return static_cast<int>(exit_code::aborted);
  }
  run.session.script_mode = true;
  std::string line;
  if (!script.next_line(line, 127)) {
    std::printf(SCRIPT_EMPTY, name.c_str());
    return 0;
  }
  // Blank lines and comments are passed over; the commands of the others are separated
  // on the console by an empty line.
  bool first = true;
  do {
    if (skipped_script_line(line)) continue;
    std::vector<std::string> words = split_script_line(line, args);
    if (words.empty()) continue;
    if (!first) std::printf("\n");
    first = false;
    dispatch_step(run, words, words[0]);
    if (stop_signal() != 0) return 0;  // run_zv reports it
  } while (script.next_line(line, 127));
  return 0;
}

// Takes "--log file" or "--log=file" off the front of the arguments; the log file is
// that one, else the one ZV_LOG names ("" for none).
std::string take_log_setting(std::vector<std::string>& args) {
  std::optional<std::string> given;
  if (!args.empty() && args[0].rfind("--log=", 0) == 0) {
    given = args[0].substr(6);
    args.erase(args.begin());
  } else if (args.size() >= 2 && args[0] == "--log") {
    given = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  if (given) return *given;
  return get_env("ZV_LOG").value_or("");
}

int run_functions(front_run& run, std::vector<std::string>& args) {
  std::string typed = args.empty() ? std::string() : args[0];
  if (!args.empty()) upper_in_place(args[0]);
  version_words v = split_version();
  const std::string first = args.empty() ? std::string() : args[0];
  if (first == "--VERSION" || first == "-V") {
    std::printf(VERSION_LINE, v.version.c_str());
    return 0;
  }
  std::printf(BANNER, v.label.c_str(), v.version.c_str());
  if (first == "--HELP" || first == "-H" || first == "HELP") {
    std::fputs(USAGE_TEXT, stdout);
    return 0;
  }
  if (first == "FILE") return run_script(run, args);
  return dispatch_step(run, args, typed);
}

}  // namespace

void print_usage() {
  std::fputs(USAGE_TEXT, stdout);
  throw fatal_exit{exit_code::usage};
}

std::vector<std::string> split_script_line(std::string& line, std::span<const std::string> args) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size() && line[i] != '\0' && is_separator(line[i])) ++i;
  while (i < line.size() && line[i] != '\0') {
    if (is_separator(line[i])) {
      line[i] = '\0';
      ++i;
      continue;
    }
    size_t start = i;
    while (i < line.size() && line[i] != '\0' && !is_separator(line[i])) ++i;
    std::string_view raw(line.data() + start, i - start);
    bool substituted = false;
    if (raw.size() >= 2 && raw[0] == '%' && raw[1] >= '0' && raw[1] <= '9') {
      size_t index = static_cast<size_t>(raw[1] - '0') + 1;  // %0 is the script name
      if (index < args.size()) {
        words.push_back(args[index]);
        substituted = true;
      } else {
        std::printf(ARG_MISSING, raw[1]);
      }
    }
    for (size_t k = start; k < i; ++k) line[k] = ascii_upper(line[k]);
    if (!substituted) words.emplace_back(line.data() + start, i - start);
  }
  return words;
}

int run_zv(disk& fs, std::vector<std::string> args, process_runner& programs) {
  session_state session;
  double started = wall_seconds();
  log_session logs(take_log_setting(args));
  front_run run{fs, programs, session, logs.log()};
  if (run.log) run.log->start(args, fs.current_directory());
  int code = 0;
  try {
    int done = run_functions(run, args);
    code = stopped_exit().value_or(done);
  } catch (const fatal_exit& e) {
    // A run that failed keeps its failure's code; one that a signal stopped says so.
    code = static_cast<int>(e.code);
    if (code == static_cast<int>(exit_code::ok) || code == static_cast<int>(exit_code::found))
      code = stopped_exit().value_or(code);
  }
  logs.finish(session.tally, wall_seconds() - started, code);
  return code;
}

}  // namespace zv
