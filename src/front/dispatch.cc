#include "front/dispatch.h"

#include <cstdio>
#include <optional>

#include "arcmail/chngbits_command.h"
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
#include "renum/renum_command.h"

namespace zv {
namespace {

constexpr const char* BANNER = "Zelvanor - %s %s\n\n";
constexpr const char* CANNOT_OPEN_SCRIPT = "Cannot open input file '%s' - aborting\n";
constexpr const char* SCRIPT_EMPTY = "Input file '%s' is empty - aborting\n";
constexpr const char* ARG_MISSING = "Warning - argument %%%c is not present!\n";
constexpr const char* LOCK_WAITING = "Another zv run holds '%s' - waiting up to %d seconds\n";
constexpr const char* LOCK_TIMED_OUT =
    "Another zv run still holds '%s' after %d seconds - exiting\n";
constexpr const char* LOCK_FAILED = "Cannot lock '%s': %s - exiting\n";
constexpr const char* STOPPED = "\n%s received - stopped; run zv again to finish\n";
constexpr const char* USAGE_TEXT =
    "Usage: ZV 'function' 'arguments'\n"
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
    "\n"
    "Please consult the Zelvanor documentation to determine\n"
    "which arguments to use for each of the possible functions.\n";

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
};

// The exit code of a run that a stop signal ended, after saying so; nothing while no
// signal came.
std::optional<int> stopped_exit() {
  int sig = stop_signal();
  if (sig == 0) return std::nullopt;
  std::printf(STOPPED, stop_signal_name(sig));
  return static_cast<int>(exit_code::stopped) + sig;
}

// The system's lock for one command, waited for as long as the sysop allows.
run_lock lock_system(lock_kind kind) {
  std::string path = run_lock_path();
  int wait = run_lock_wait_seconds();
  lock_attempt a = take_run_lock(path, kind, 0);
  if (a.status == lock_status::timed_out && wait > 0) {
    std::printf(LOCK_WAITING, path.c_str(), wait);
    std::fflush(stdout);
    a = take_run_lock(path, kind, wait);
  }
  switch (a.status) {
    case lock_status::taken: return std::move(a.lock);
    case lock_status::timed_out:
      std::printf(LOCK_TIMED_OUT, path.c_str(), wait);
      throw fatal_exit{exit_code::locked};
    case lock_status::stopped: throw fatal_exit{exit_code::ok};  // the caller reports it
    case lock_status::failed: break;
  }
  std::printf(LOCK_FAILED, path.c_str(), a.reason.c_str());
  throw fatal_exit{exit_code::failed};
}

bool is_separator(char c) { return ascii_space(c) || c == 0x1A; }

// One command: fresh run options and area table, then the function the word names.
int dispatch_step(disk& fs, session_state& session, std::span<std::string> words) {
  command_context ctx(fs, session);
  if (words.empty()) print_usage();
  for (const auto& f : FUNCTIONS) {
    if (words[0] != f.name) continue;
    run_lock held = lock_system(f.lock);
    return f.fn(ctx, words);
  }
  print_usage();
}

int run_script(disk& fs, session_state& session, std::span<const std::string> args) {
  std::string name = args.size() > 1 ? args[1] : std::string();
  text_reader script(fs, native_path(name));
  if (args.size() < 2 || !script.ok()) {
    std::printf(CANNOT_OPEN_SCRIPT, name.c_str());
    return static_cast<int>(exit_code::aborted);
  }
  session.script_mode = true;
  std::string line;
  if (!script.next_line(line, 127)) {
    std::printf(SCRIPT_EMPTY, name.c_str());
    return 0;
  }
  std::vector<std::string> words = split_script_line(line, args);
  if (words.empty()) return 0;
  for (;;) {
    dispatch_step(fs, session, words);
    if (stop_signal() != 0) return 0;  // run_zv reports it
    if (!script.next_line(line, 127)) return 0;
    words = split_script_line(line, args);
    std::printf("\n");
    if (words.empty()) return 0;
  }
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

int run_zv(disk& fs, std::vector<std::string> args) {
  session_state session;
  try {
    if (!args.empty()) upper_in_place(args[0]);
    version_words v = split_version();
    std::printf(BANNER, v.label.c_str(), v.version.c_str());
    int code = !args.empty() && args[0] == "FILE" ? run_script(fs, session, args)
                                                  : dispatch_step(fs, session, args);
    return stopped_exit().value_or(code);
  } catch (const fatal_exit& e) {
    // A run that failed keeps its failure's code; one that a signal stopped says so.
    int code = static_cast<int>(e.code);
    if (code == static_cast<int>(exit_code::ok) || code == static_cast<int>(exit_code::found))
      return stopped_exit().value_or(code);
    return code;
  }
}

}  // namespace zv
