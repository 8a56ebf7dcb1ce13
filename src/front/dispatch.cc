#include "front/dispatch.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "arcmail/chngbits_command.h"
#include "base/ascii.h"
#include "base/decimal.h"
#include "base/fatal.h"
#include "base/version.h"
#include "check/check_command.h"
#include "config/config_text.h"
#include "convert/convert_command.h"
#include "export/export_command.h"
#include "export/export_messages.h"
#include "import/import_command.h"
#include "import/import_messages.h"
#include "maint/maint_command.h"
#include "maint/maint_messages.h"
#include "marks/marks_command.h"
#include "pack/pack_command.h"
#include "pack/pack_messages.h"
#include "platform/run_lock.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "platform/text_reader.h"
#include "post/post_command.h"
#include "post/uplink_request.h"
#include "renum/renum_command.h"
#include "renum/renum_messages.h"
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
    "            AREAFIX                - send a request to an uplink's AreaFix robot\n"
    "            CONVERT                - move an area between *.MSG and a JAM base\n"
    "            FILE script [args]     - run one function per line of a command script\n"
    "\n"
    "       --log file   append timestamped lines and a summary to 'file' (or set ZV_LOG)\n"
    "       --help       this text; --version the version\n"
    "\n"
    "The arguments of each function are in the manual page: man zv\n";
constexpr const char* VERSION_LINE = "zv (Zelvanor) %s\n";
constexpr const char* UNKNOWN_FUNCTION = "unknown function '%s'\n\n";
constexpr const char* LOG_NEEDS_FILE = "--log needs a file\n\n";
constexpr const char* FATAL_END = "ended with exit code %d";
constexpr size_t SHOWN_WORD = 40;  // characters of an unknown function name that are shown

int himark_command(command_context& ctx, std::span<std::string> words) {
  return high_water_command(ctx, words, false);
}
int setmark_command(command_context& ctx, std::span<std::string> words) {
  return high_water_command(ctx, words, true);
}

// A function either looks at the stop signal between the steps of its work, or does one
// thing whole (POST writes one message): such a run that ended normally has done what it
// was asked, whatever signal came meanwhile, and reports that and not a stop, since
// running it again would do it twice.
enum class signal_use { stops, runs_whole };

struct function_name {
  const char* name;
  command_fn fn;
  // The high water mark commands only set marks: they may run beside each other, never
  // beside a run that changes the base or the outbound.
  lock_kind lock;
  const char* usage;  // what "zv help NAME" and "zv NAME --help" print
  // What a stop signal means to the function.
  signal_use on_signal = signal_use::stops;
};

constexpr lock_kind SOLE = lock_kind::exclusive;
constexpr lock_kind SHARED = lock_kind::shared;

// In the order the names are compared; the names of one row are exact synonyms.
constexpr function_name FUNCTIONS[] = {
    {"FASTTOSS", import_command, SOLE, import_text::USAGE},
    {"TOSS", import_command, SOLE, import_text::USAGE},
    {"IMPORT", import_command, SOLE, import_text::USAGE},
    {"FASTKDUP", maint_command, SOLE, maint_text::USAGE},
    {"KDUPS", maint_command, SOLE, maint_text::USAGE},
    {"MAINT", maint_command, SOLE, maint_text::USAGE},
    {"RENUM", renum_command, SOLE, renum_text::USAGE},
    {"FASTSCAN", export_command, SOLE, export_text::USAGE},
    {"SCAN", export_command, SOLE, export_text::USAGE},
    {"EXPORT", export_command, SOLE, export_text::USAGE},
    {"CHNGBITS", chngbits_command, SOLE, CHNGBITS_USAGE},
    {"HIMARK", himark_command, SHARED, HIMARK_USAGE},
    {"SETMARK", setmark_command, SHARED, SETMARK_USAGE},
    {"FASTPACK", pack_command, SOLE, pack_text::USAGE},
    {"ROUTE", pack_command, SOLE, pack_text::USAGE},
    {"PACK", pack_command, SOLE, pack_text::USAGE},
    {"CHECK", check_command, SHARED, CHECK_USAGE},
    {"POST", post_command, SOLE, POST_USAGE, signal_use::runs_whole},
    {"AREAFIX", uplink_request_command, SOLE, AREAFIX_USAGE, signal_use::runs_whole},
    {"CONVERT", convert_command, SOLE, CONVERT_USAGE, signal_use::runs_whole},
};

const function_name* find_function(std::string_view name) {
  for (const auto& f : FUNCTIONS)
    if (name == f.name) return &f;
  return nullptr;
}

// "--help" as the first word after a function name, in any case.
bool asks_for_help(std::span<const std::string> words) {
  return words.size() > 1 && upper_ascii(words[1]) == "--HELP";
}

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
run_lock lock_system(const char* function, lock_kind kind, const drive_map& drives) {
  std::string path = run_lock_path(drives);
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
  clock_source& clock;
  session_state& session;
  run_log* log;
  // Set when the last function run was one that does its work whole and it ended
  // normally.
  bool done_whole = false;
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
  command_context ctx(run.fs, run.session, run.programs, run.clock);
  run.done_whole = false;
  if (words.empty()) print_usage();
  if (const function_name* found = find_function(words[0])) {
    const function_name& f = *found;
    // The usage needs no configuration and no lock.
    if (asks_for_help(words)) {
      std::fputs(f.usage, stdout);
      return 0;
    }
    if (!run.session.script_mode) run.session.tally.function = f.name;
    run_lock held = lock_system(f.name, f.lock, run.session.settings.drives);
    auto finished = [&](int code) {
      run.done_whole = f.on_signal == signal_use::runs_whole;
      return code;
    };
    if (!run.log) return finished(f.fn(ctx, words));
    std::fflush(stdout);  // what the console holds still belongs to the function before
    run.log->set_function(f.name);
    if (run.session.script_mode) {
      std::string line = "command:";
      for (const auto& w : words) line += " " + w;
      run.log->note(line);
    }
    try {
      return finished(f.fn(ctx, words));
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
  text_reader script(run.fs, native_path(name, run.session.settings.drives));
  if (args.size() < 2 || !script.ok()) {
    std::printf(CANNOT_OPEN_SCRIPT, name.c_str(),
                args.size() < 2 ? "no script name given" : disk_error_text(run.fs).c_str());
    return static_cast<int>(exit_code::aborted);
  }
  run.session.script_mode = true;
  run.session.tally.function = SCRIPT_FUNCTION;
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
    // FILE has no options of its own: the general text shows its form.
    if (args.size() < 2 || upper_ascii(args[1]) == "FILE") {
      std::fputs(USAGE_TEXT, stdout);
      return 0;
    }
    const function_name* f = find_function(upper_ascii(args[1]));
    if (!f) {
      std::printf(UNKNOWN_FUNCTION, shown_word(args[1]).c_str());
      print_usage();
    }
    std::fputs(f->usage, stdout);
    return 0;
  }
  if (first == "FILE") return run_script(run, args);
  if (typed == "--log" && args.size() == 1) {  // take_log_setting left it: no file follows
    std::fputs(LOG_NEEDS_FILE, stdout);
    print_usage();
  }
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

process_settings settings_from_environment() {
  process_settings s;
  s.seadog = get_env("SEADOG").value_or("");
  s.drives = drive_map::from_environment();
  // The locale's codeset, by the precedence of the C library: LC_ALL, LC_CTYPE, LANG.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"})
    if (auto v = get_env(name); v && !v->empty()) {
      s.charset = charset_of_locale(*v);
      break;
    }
  constexpr uint64_t MOST = uint64_t{1} << 40;
  if (auto v = get_env("ZV_MESSAGE_LIMIT"))
    s.message_limit = static_cast<size_t>(read_byte_count(*v, MOST).value_or(s.message_limit));
  if (auto v = get_env("ZV_BAD_LIMIT"))
    s.bad_copy_limit = read_byte_count(*v, MOST).value_or(s.bad_copy_limit);
  s.archiver_timeout = static_cast<int>(
      env_number("ZV_ARCHIVER_TIMEOUT", 1, 86400 * 7).value_or(s.archiver_timeout));
  return s;
}

int run_zv(disk& fs, std::vector<std::string> args, const process_settings& settings,
           process_runner& programs, clock_source& clock) {
  session_state session;
  session.settings = settings;
  double started = clock.wall_seconds();
  log_session logs(take_log_setting(args), clock);
  front_run run{fs, programs, clock, session, logs.log()};
  if (run.log) run.log->start(args, fs.current_directory());
  int code = 0;
  try {
    int done = run_functions(run, args);
    code = run.done_whole && !session.script_mode ? done : stopped_exit().value_or(done);
  } catch (const fatal_exit& e) {
    // A run that failed keeps its failure's code; one that a signal stopped says so.
    code = static_cast<int>(e.code);
    if (code == static_cast<int>(exit_code::ok) || code == static_cast<int>(exit_code::found))
      code = stopped_exit().value_or(code);
  }
  logs.finish(session.tally, clock.wall_seconds() - started, code);
  return code;
}

}  // namespace zv
