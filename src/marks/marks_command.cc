#include "marks/marks_command.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/fatal.h"
#include "config/area_table.h"
#include "config/mailer_config.h"
#include "msgstore/message_base.h"

namespace zv {
namespace {

// ---- console texts of HIMARK and SETMARK ----
constexpr const char* SETTING_MARKS = "Setting High Water Marks for Zelvanor System:\n\n";
constexpr const char* UNKNOWN_AREA = "Unknown area name '%s'\n";
constexpr const char* BAD_NUMBER = "Cannot use '%s' as a high water number for area '%s'\n";
constexpr const char* NO_NUMBER = "No high water number given for area '%s'\n";
constexpr const char* CHANGING_MARK = "Changing High Water Mark in '%s' from %s to %s\n";

std::optional<std::string> resolve_area(command_context& ctx, const std::string& arg) {
  std::optional<area_word> area = resolve_area_word(ctx, arg);
  if (!area) return std::nullopt;
  return area->dir;
}

bool starts_with_digit(const std::string& s) { return !s.empty() && s[0] >= '0' && s[0] <= '9'; }

// The leading number of a SETMARK argument that starts with a digit; nothing when it
// does not fit a 16-bit message number.
std::optional<int> mark_number(const std::string& s) {
  size_t pos = 0;
  std::optional<int64_t> value = read_decimal(s, pos, {.max = 32768});
  if (!value || *value > 32767) return std::nullopt;
  return static_cast<int>(*value);
}

}  // namespace

int high_water_command(command_context& ctx, std::span<std::string> words, bool set) {
  std::printf(SETTING_MARKS);
  const local_time start = ctx.clock.now_local();
  size_t i = 1;
  int slot = MARK_IN_REPLY_TO;  // -0 (the default) or -1
  std::string areas_file = "AREAS.BBS";
  if (i < words.size() && !words[i].empty() && words[i][0] == '+')
    areas_file = words[i++].substr(1);
  if (i < words.size() && !words[i].empty() && words[i][0] == '-')
    slot = words[i++].c_str()[1] == '0' ? MARK_IN_REPLY_TO : MARK_IN_NEXT_REPLY;
  if (status read = read_areas_file(ctx, areas_file); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::aborted};
  }
  while (i < words.size()) {
    const std::string& arg = words[i++];
    std::optional<std::string> dir = resolve_area(ctx, arg);
    if (!dir) {
      std::printf(UNKNOWN_AREA, arg.c_str());
      // The number that was meant for the unknown area must not be taken for an area
      // (a Fido area number) and be given the next word as its mark.
      if (set && i < words.size() && starts_with_digit(words[i])) ++i;
      continue;
    }
    std::unique_ptr<message_base> base = open_base(ctx, *dir);
    int mark = 0;
    if (set) {
      if (i >= words.size()) {
        std::printf(NO_NUMBER, arg.c_str());
        continue;
      }
      const std::string& number = words[i++];
      std::optional<int> value = starts_with_digit(number) ? mark_number(number) : std::nullopt;
      if (!value) {
        std::printf(BAD_NUMBER, number.c_str(), arg.c_str());
        continue;
      }
      mark = *value;
    } else {
      mark = base->range().highest;
    }
    // A mark below the first message sends them all: 1 in a *.MSG directory (whose
    // 1.MSG holds it), 0 in a JAM base that starts at 1.
    mark = std::max(mark, base->first_number() - 1);
    std::unique_ptr<base_lock> held = base->lock();
    std::unique_ptr<mark_access> marks = base->open_mark();
    std::printf(CHANGING_MARK, dir->c_str(), base->number_text(marks->mark(slot)).c_str(),
                base->number_text(mark).c_str());
    status stored = held ? marks->store(slot, mark, start)
                         : status(failure(failed::write, base->where(), base->fs().last_error()));
    if (!stored) report_mark_not_stored(*dir, stored.error());
  }
  ctx.areas = area_table{};
  return static_cast<int>(exit_code::ok);
}

}  // namespace zv
