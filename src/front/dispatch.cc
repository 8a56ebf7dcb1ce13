#include "front/dispatch.h"

#include <cstdio>

#include "arcmail/chngbits_command.h"
#include "base/ascii.h"
#include "base/fatal.h"
#include "base/version.h"
#include "export/export_command.h"
#include "import/import_command.h"
#include "maint/maint_command.h"
#include "marks/marks_command.h"
#include "pack/pack_command.h"
#include "platform/system.h"
#include "platform/text_reader.h"
#include "renum/renum_command.h"

namespace zv {
namespace {

constexpr const char* BANNER = "Zelvanor - %s %s\n\n";
constexpr const char* CANNOT_OPEN_SCRIPT = "Cannot open input file '%s' - aborting\n";
constexpr const char* SCRIPT_EMPTY = "Input file '%s' is empty - aborting\n";
constexpr const char* ARG_MISSING = "Warning - argument %%%c is not present!\n";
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
};

// In the order the names are compared; the names of one row are exact synonyms.
constexpr function_name FUNCTIONS[] = {
    {"FASTTOSS", import_command}, {"TOSS", import_command},       {"IMPORT", import_command},
    {"FASTKDUP", maint_command},  {"KDUPS", maint_command},       {"MAINT", maint_command},
    {"RENUM", renum_command},     {"FASTSCAN", export_command},   {"SCAN", export_command},
    {"EXPORT", export_command},   {"CHNGBITS", chngbits_command}, {"HIMARK", himark_command},
    {"SETMARK", setmark_command}, {"FASTPACK", pack_command},     {"ROUTE", pack_command},
    {"PACK", pack_command},
};

bool is_separator(char c) { return ascii_space(c) || c == 0x1A; }

// One command: fresh run options and area table, then the function the word names.
int dispatch_step(disk& fs, session_state& session, std::span<std::string> words) {
  command_context ctx(fs, session);
  if (words.empty()) print_usage();
  for (const auto& f : FUNCTIONS) {
    if (words[0] == f.name) return f.fn(ctx, words);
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
    if (!args.empty() && args[0] == "FILE") return run_script(fs, session, args);
    return dispatch_step(fs, session, args);
  } catch (const fatal_exit& e) {
    return static_cast<int>(e.code);
  }
}

}  // namespace zv
