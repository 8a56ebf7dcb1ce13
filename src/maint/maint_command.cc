#include "maint/maint_command.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <vector>

#include "base/ascii.h"
#include "base/fatal.h"
#include "config/area_table.h"
#include "config/config_text.h"
#include "config/mailer_config.h"
#include "maint/maint_messages.h"
#include "maint/maint_table.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

// The command line after the function name, taken in its fixed order.
struct maint_arguments {
  std::vector<std::string> names;          // area names of the command line
  std::unique_ptr<text_reader> name_file;  // the -f file, when given
  std::string areas_file;                  // "" for AREAS.BBS
  maint_options opts;
};

bool is_option(const std::string& word, char lead, char letter) {
  return word.size() >= 2 && word[0] == lead && ascii_upper(word[1]) == letter;
}

// -n, then -f file, then +areasfile, each at most once and only in this order; every
// other word is an area name. The -f file is opened here, before the areas file is read.
maint_arguments parse_maint_arguments(command_context& ctx, std::span<std::string> words) {
  maint_arguments args;
  size_t i = 1;
  if (i < words.size() && is_option(words[i], '-', 'N')) {
    args.opts.mark_sent_only = true;
    ++i;
  }
  if (i < words.size() && is_option(words[i], '-', 'F')) {
    if (i + 1 >= words.size()) {
      std::fputs(missing_argument_line(words[i], "a file").c_str(), stdout);
      std::fputs(maint_text::USAGE, stdout);
      throw fatal_exit{exit_code::failed};
    }
    ++i;
    std::string name = words[i++];
    args.name_file = std::make_unique<text_reader>(ctx.fs, native_path(ctx, name));
    if (name.empty() || !args.name_file->ok()) {
      std::printf(maint_text::CANNOT_OPEN_NAMES, name.c_str(),
                  name.empty() ? "no file name given" : disk_error_text(ctx.fs).c_str());
      throw fatal_exit{exit_code::failed};
    }
  }
  if (i < words.size() && !words[i].empty() && words[i][0] == '+') {
    args.areas_file = words[i].substr(1);
    ++i;
  }
  for (; i < words.size(); ++i) args.names.push_back(words[i]);
  return args;
}

// What one area's maintenance came to.
enum class area_outcome { clean, duplicates, unreadable };

area_outcome process_directory(command_context& ctx, maint_table& table, const std::string& dir,
                               const maint_options& opts) {
  std::printf(maint_text::LOADING, dir.c_str());
  // A directory this user cannot list would look empty, and the area be reported clean.
  // (A missing one is an empty area, as it always was.)
  if (int err = ctx.fs.access_error(dir, false); err != 0 && err != ENOENT) {
    std::printf(maint_text::CANT_READ_DIR, dir.c_str(), error_text(err).c_str());
    return area_outcome::unreadable;
  }
  std::unique_ptr<message_base> base = open_base(ctx, dir);
  std::unique_ptr<base_lock> held = base->lock();
  if (!held) {
    std::printf(maint_text::CANT_READ_DIR, dir.c_str(), disk_error_text(base->fs()).c_str());
    return area_outcome::unreadable;
  }
  size_t count = load_area_headers(*base, table);
  std::printf(maint_text::SORTING, static_cast<int>(count));
  bool found = kill_duplicates(ctx, table, *base, count, opts);
  std::fputs(maint_text::RESORTING, stdout);
  link_reply_chains(table, *base, count);
  std::fputs(maint_text::COMPLETED, stdout);
  return found ? area_outcome::duplicates : area_outcome::clean;
}

area_outcome process_name(command_context& ctx, maint_table& table, const std::string& name,
                          const maint_options& opts) {
  std::optional<std::string> dir = resolve_maint_name(ctx, name);
  return dir ? process_directory(ctx, table, *dir, opts) : area_outcome::clean;
}

}  // namespace

std::string maint_name_of_line(std::string_view line) {
  size_t end = 0;
  while (end < line.size() && !is_blank(line[end]) && line[end] != 0x1A && line[end] != '\0') ++end;
  return std::string(line.substr(0, end));
}

std::optional<std::string> resolve_maint_name(command_context& ctx, const std::string& name) {
  std::optional<area_word> area = resolve_area_word(ctx, name);
  if (!area) {
    std::printf(maint_text::UNKNOWN_AREA, name.c_str());
    return std::nullopt;
  }
  if (area->entry && (area->entry->flags & AREA_PASSTHRU)) {
    std::fputs(maint_text::PASSTHRU, stdout);
    return std::nullopt;
  }
  if (area->entry && (area->entry->flags & AREA_IS_ALIAS)) {
    std::printf(maint_text::ALIAS, area->dir.c_str());
    return std::nullopt;
  }
  return area->dir;
}

int maint_command(command_context& ctx, std::span<std::string> words) {
  std::fputs(maint_text::HEADING, stdout);
  if (words.size() <= 1) {
    std::fputs(maint_text::USAGE, stdout);
    throw fatal_exit{exit_code::failed};
  }
  std::unique_ptr<maint_table> table;
  try {
    table = std::make_unique<maint_table>();
    table->text_limit = ctx.session.settings.message_limit;
  } catch (const std::bad_alloc&) {
    std::fputs(maint_text::NO_MEMORY, stdout);
    throw fatal_exit{exit_code::failed};
  }
  read_mailer_config(ctx);
  maint_arguments args = parse_maint_arguments(ctx, words);
  if (status read = read_areas_file(ctx, args.areas_file); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::failed};
  }
  bool dups_found = false, area_unreadable = false;
  auto process = [&](const std::string& name) {
    area_outcome got = process_name(ctx, *table, name, args.opts);
    dups_found = dups_found || got == area_outcome::duplicates;
    area_unreadable = area_unreadable || got == area_outcome::unreadable;
  };
  // A stop signal ends the run after the area in hand.
  for (const std::string& name : args.names)
    if (stop_signal() == 0) process(name);
  if (args.name_file) {
    std::string line;
    while (stop_signal() == 0 && args.name_file->next_line(line, std::string::npos)) {
      std::string name = maint_name_of_line(line);
      if (!name.empty()) process(name);
    }
    args.name_file.reset();
  }
  table.reset();
  ctx.areas = area_table{};
  // An area that could not be read is a failure, whatever the others found.
  if (area_unreadable) return static_cast<int>(exit_code::failed);
  return static_cast<int>(dups_found ? exit_code::found : exit_code::ok);
}

}  // namespace zv
