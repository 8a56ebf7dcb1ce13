#include "renum/renum_command.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <stdexcept>

#include "base/ascii.h"
#include "base/decimal.h"
#include "base/fatal.h"
#include "config/area_table.h"
#include "config/config_text.h"
#include "config/mailer_config.h"
#include "platform/system.h"
#include "renum/kill_passes.h"
#include "renum/renum_messages.h"
#include "renum/renumber_area.h"
#include "renum/user_list.h"

namespace zv {
namespace {

// The list grows on demand; a larger -M only reserves up to this many numbers ahead.
constexpr long MOST_RESERVED = 65536;

// The leading decimal integer of a word (white space, sign, digits), saturating.
long leading_number(const std::string& w) {
  size_t i = 0;
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // A word without digits counts as 0, so '-D x 5' asks for 0 days.
  return static_cast<long>(
      read_decimal(w, i, {.skip = blank, .sign = true, .min = -INT32_MAX}).value_or(0));
}

// Makes a new, empty list with room for n numbers; false when that cannot be had.
bool allocate_list(renum_state& st, long n) {
  if (n < 0) return false;
  try {
    // Built aside and moved in last, so a failed reservation leaves the old list as it was. With
    // -M 100000, 65536 numbers are reserved and the list grows from there.
    std::vector<int32_t> fresh;
    fresh.reserve(static_cast<size_t>(std::min(n, MOST_RESERVED)));
    st.numbers = std::move(fresh);
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  st.filled = false;
  st.killed.clear();
  return true;
}

void set_message_space(renum_state& st, long n) {
  if (allocate_list(st, n)) {
    // The list is empty now. If the area stayed selected, its next action would skip the scan and
    // work on no messages.
    st.forget_area();
    return;
  }
  // The size was negative or could not be reserved. The run goes on with the default, and ends if
  // that fails too.
  std::printf("%s", renum_text::NO_SPACE);
  std::printf("%s", renum_text::DEFAULT_SPACE);
  if (!allocate_list(st, DEFAULT_MESSAGE_SPACE)) {
    std::printf("%s", renum_text::NO_SPACE_ABORT);
    throw fatal_exit{exit_code::out_of_memory};
  }
  st.forget_area();
}

enum class action { kill_received, kill_by_date, kill_to_count, renumber };

const char* failure_line(action a) {
  switch (a) {
    case action::kill_received: return renum_text::FAIL_KILL_RCVD;
    case action::kill_by_date: return renum_text::FAIL_KILL_DATE;
    case action::kill_to_count: return renum_text::FAIL_KILL_COUNT;
    case action::renumber: return renum_text::FAIL_RENUMBER;
  }
  return renum_text::FAIL_RENUMBER;
}

// One action on its area: selection, title, pass 1 when the area is new, the pass.
// False when the area could not be selected.
bool run_action(command_context& ctx, renum_state& st, action a, std::string area_word, long days,
                long first, long keep) {
  area_selection selected = select_renum_area(ctx, st, area_word);
  if (selected == area_selection::no_such_area || selected == area_selection::cannot_enter) {
    std::printf(failure_line(a), area_word.c_str());
    st.forget_area();
    return false;
  }
  const char* word = area_word.c_str();
  const char* path = st.area_path.c_str();
  switch (a) {
    case action::kill_received: std::printf(renum_text::TITLE_KILL_RCVD, word, path); break;
    case action::kill_by_date: std::printf(renum_text::TITLE_KILL_DATE, days, word, path); break;
    case action::kill_to_count:
      std::printf(renum_text::TITLE_KILL_COUNT, static_cast<int>(keep), static_cast<int>(first),
                  word, path);
      break;
    case action::renumber: std::printf(renum_text::TITLE_RENUMBER, word, path); break;
  }
  // The area's base is changed under its lock (a JAM reader waits for it).
  std::unique_ptr<base_lock> held = st.base->lock();
  if (!held) {
    std::printf(renum_text::CANNOT_LOCK, disk_error_text(st.base->fs()).c_str());
    std::printf(failure_line(a), area_word.c_str());
    st.forget_area();
    return false;
  }
  if (selected == area_selection::new_area) {
    scan_area(st);
  } else if (!st.opts.quiet) {
    std::printf("%s", renum_text::SCAN_ALREADY_DONE);
  }
  const bool jam = st.area_path.starts_with('!');
  switch (a) {
    case action::kill_received: kill_by_flag_or_age(ctx, st, 0, true); break;
    case action::kill_by_date:
      kill_by_flag_or_age(ctx, st, static_cast<int32_t>(days), false);
      break;
    case action::kill_to_count: kill_to_count(st, keep, first); break;
    case action::renumber:
      if (jam) {
        held.reset();  // the pack takes the lock itself, through a handle of its own
        pack_jam_area(ctx, st);
      } else {
        renumber_area(ctx, st);
      }
      break;
  }
  // A renumbering that could not rename every message leaves files under old names:
  // the next action on the area looks at the directory again.
  if (st.list_stale) st.forget_area();
  return true;
}

// A directory path spelt as it is on disk (its trailing separator kept); the path as
// given when it names no directory.
std::string on_disk(command_context& ctx, const std::string& path) {
  disk& fs = ctx.fs;
  std::string native = native_path(ctx, path);
  std::string dir = strip_trailing_separator(native);
  if (dir.empty() || !fs.is_directory(dir)) return path;
  std::string found = fs.resolve(dir);
  return native.size() > dir.size() && found.back() != '/' ? found + "/" : found;
}

// The directory of the area tagged `tag` in the areas file (read on the first call);
// nothing when the file cannot be read or has no such area.
std::optional<std::string> tagged_area_dir(command_context& ctx, renum_state& st,
                                           const std::string& tag) {
  if (!st.areas_read) {
    st.areas_read = true;
    ctx.areas = area_table{};
    if (!load_mailer_config(ctx)) return std::nullopt;  // said why
    if (status read = read_areas_file(ctx, st.opts.areas_file); !read) {
      report_areas_file_failure(read.error());
      return std::nullopt;
    }
  }
  for (const area_entry& e : ctx.areas.entries)
    if (equal_ignoring_case(e.tag, tag) && !e.dir.empty())
      return e.dir;
  return std::nullopt;
}

// How many words an option takes, and what to call them when they are missing.
struct option_words {
  size_t count;
  const char* missing[3];  // by how many of them are present
};

// For '-N 1' at the end of the line one word of three is present, so missing[1] is printed. Words
// are counted, not examined: in '-K -R 5' the '-R' is taken as the area.
bool has_words(const std::span<std::string> words, size_t i, const option_words& need) {
  size_t present = words.size() - i - 1;
  if (present >= need.count) return true;
  std::printf(renum_text::MISSING_ARGUMENT, words[i].c_str(), need.missing[present]);
  return false;
}

}  // namespace

area_selection select_renum_area(command_context& ctx, renum_state& st, std::string& word) {
  bool same = false;
  if (!word.empty() && is_digit(word[0])) {
    // A Fido area number, read as the areas file reads one (0 to 99, its SYSTEM file
    // naming an existing directory); the title shows the directory as it is spelt on disk.
    std::string written;
    config_warnings warnings;
    bool found =
        lookup_area_path(ctx.fs, ctx.session.settings.drives, word, false, warnings, &written)
            .has_value();
    print_warnings(warnings);
    if (!found) return area_selection::no_such_area;
    const int64_t n = leading_int(word);
    if (st.area_held && n == st.last_area_number) {
      same = true;
    } else {
      st.area_path = on_disk(ctx, upper_ascii(written));
      st.last_area_number = n;
      st.area_held = true;
    }
  } else {
    word = upper_ascii(word);
    std::string path = word;
    // A word that names no directory may be an area tag.
    if (ctx.fs.is_directory(strip_trailing_separator(native_path(ctx, word))))
      path = on_disk(ctx, word);
    else if (std::optional<std::string> dir = tagged_area_dir(ctx, st, word))
      path = *dir;
    same = st.area_held && path == st.area_path;
    st.area_path = path;
    st.area_held = true;
    st.last_area_number = -1;
  }
  // A JAM base is reached through its base name; one not made yet has no messages.
  if (st.area_path.starts_with('!')) {
    st.base = open_base(ctx, st.area_path);
    return same ? area_selection::same_area : area_selection::new_area;
  }
  // The area is worked on by its path; one that could not be entered (no directory, or
  // one this user may not search) is refused as before.
  std::string dir = strip_trailing_separator(native_path(ctx, st.area_path));
  if (dir.empty() || !ctx.fs.is_directory(dir) || ctx.fs.access_error(dir, false) != 0)
    return area_selection::cannot_enter;
  st.base = open_base(ctx, dir);
  return same ? area_selection::same_area : area_selection::new_area;
}

int renum_command(command_context& ctx, std::span<std::string> words) {
  std::printf("%s", renum_text::START);
  renum_state st;
  if (!allocate_list(st, DEFAULT_MESSAGE_SPACE)) {
    std::printf("%s", renum_text::NO_SPACE_ABORT);
    throw fatal_exit{exit_code::out_of_memory};
  }
  // USER.BBS lives in the current directory; an earlier run may have been stopped while
  // it put a new user list in place.
  finish_user_list_swap(ctx.fs);

  static constexpr option_words AREA_ONLY = {1, {"area", "", ""}};
  static constexpr option_words NUMBER_ONLY = {1, {"number", "", ""}};
  static constexpr option_words FILE_ONLY = {1, {"file", "", ""}};
  static constexpr option_words DAYS_AREA = {2, {"days and area", "area", ""}};
  static constexpr option_words COUNTS_AREA = {
      3, {"counts and area", "count to keep and area", "area"}};

  bool failed = false;  // an area could not be worked on, an option lacked its words
  size_t i = 1;
  while (i < words.size()) {
    const std::string& arg = words[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '+' && arg[0] != '/')) {
      std::printf(renum_text::UNKNOWN_OPTION, arg.c_str());
      i += 2;
    } else {
      char letter = arg.size() > 1 ? ascii_upper(arg[1]) : '\0';
      switch (letter) {
        case 'B':
          st.opts.user_backup = false;
          i += 1;
          break;
        case 'E':
          st.opts.kill_empty = true;
          i += 1;
          break;
        case 'O':
        case 'S':
          st.opts.fix_lastread = true;
          i += 1;
          break;
        case 'Q':
          st.opts.quiet = true;
          i += 1;
          break;
        case 'Z':
          st.opts.kill_short = true;
          i += 1;
          break;
        case 'A':
          if (!has_words(words, i, FILE_ONLY)) {
            failed = true;
            i = words.size();
            break;
          }
          st.opts.areas_file = words[i + 1];
          st.areas_read = false;
          i += 2;
          break;
        case 'M':
          if (!has_words(words, i, NUMBER_ONLY)) {
            failed = true;
            i = words.size();
            break;
          }
          set_message_space(st, leading_number(words[i + 1]));
          i += 2;
          break;
        case 'K':
        case 'R':
          if (!has_words(words, i, AREA_ONLY)) {
            failed = true;
            i = words.size();
            break;
          }
          if (!run_action(ctx, st, letter == 'K' ? action::kill_received : action::renumber,
                          words[i + 1], 0, 0, 0))
            failed = true;
          i += 2;
          break;
        case 'D':
          if (!has_words(words, i, DAYS_AREA)) {
            failed = true;
            i = words.size();
            break;
          }
          if (!run_action(ctx, st, action::kill_by_date, words[i + 2],
                          leading_number(words[i + 1]), 0, 0))
            failed = true;
          i += 3;
          break;
        case 'N':
          if (!has_words(words, i, COUNTS_AREA)) {
            failed = true;
            i = words.size();
            break;
          }
          if (!run_action(ctx, st, action::kill_to_count, words[i + 3], 0,
                          leading_number(words[i + 1]), leading_number(words[i + 2])))
            failed = true;
          i += 4;
          break;
        default:
          std::printf(renum_text::UNKNOWN_OPTION, arg.c_str());
          i += 1;
          break;
      }
    }
  }
  return static_cast<int>(failed ? exit_code::failed : exit_code::ok);
}

}  // namespace zv
