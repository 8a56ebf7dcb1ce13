#include "convert/convert_command.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "base/fatal.h"
#include "config/area_table.h"
#include "config/areas_update.h"
#include "convert/convert_area.h"
#include "msgstore/jam_base.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

// ---- console texts of CONVERT ----
constexpr const char* TITLE = "Converting an Area of Zelvanor System:\n\n";
constexpr const char* UNKNOWN_AREA = "Unknown area '%s'\n";
constexpr const char* ALREADY = "%s is kept in '%s' already - nothing to do\n";
constexpr const char* CONVERTING = "Converting %s from '%s' to '%s'\n";
constexpr const char* RENUMBERED =
    "Every message numbered up by one: 1.MSG holds the high water mark of a *.MSG area\n";
constexpr const char* COPIED =
    "%zu messages copied and read back equal, high water marks %d and %d\n";
constexpr const char* SWITCHED = "%s names '%s' for %s now\n";
constexpr const char* LASTREAD_LEFT = "The last-read records of '%s' are not carried over\n";
constexpr const char* REMOVED = "'%s' removed\n";
constexpr const char* KEPT = "'%s' kept\n";
constexpr const char* DIRECTORY_KEPT = "The directory '%s' is kept: it holds other files\n";
constexpr const char* REFUSED = "Cannot convert %s: %s - the area stays in '%s'\n";
constexpr const char* NOT_REMOVED =
    "Could not remove all of '%s': %s - %s is converted, remove the rest by hand\n";

enum class target_kind { jam, msg };

struct convert_options {
  std::string areas_file;  // as given ("" for AREAS.BBS)
  std::string tag;
  std::optional<target_kind> kind;
  std::string path;   // -D: the new base or directory ("" for the default)
  bool keep = false;  // -K
};

[[noreturn]] void usage_failure(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputs(CONVERT_USAGE, stdout);
  throw fatal_exit{exit_code::failed};
}

convert_options read_options(std::span<std::string> words) {
  convert_options o;
  for (size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    std::string upper = upper_ascii(w);
    if (w.starts_with('+') && w.size() > 1) {
      o.areas_file = w.substr(1);
    } else if (upper == "-D") {
      if (i + 1 >= words.size()) usage_failure(missing_argument_line("-D", "a path"));
      o.path = words[++i];
    } else if (upper == "-K") {
      o.keep = true;
    } else if (w.starts_with('-') || (!o.tag.empty() && o.kind)) {
      usage_failure(not_understood_line(w));
    } else if (o.tag.empty()) {
      o.tag = upper;
    } else if (upper == "JAM" || upper == "MSG" || upper == "*.MSG") {
      o.kind = upper == "JAM" ? target_kind::jam : target_kind::msg;
    } else {
      usage_failure(not_understood_line(w));
    }
  }
  if (o.tag.empty() || !o.kind) usage_failure("");
  return o;
}

std::string reason_of(const convert_problem& p) {
  switch (p.fault) {
    case convert_fault::read: return "'" + p.where + "' could not be read: " + error_text(p.error);
    case convert_fault::write:
      return "'" + p.where + "' could not be written: " + error_text(p.error);
    case convert_fault::remove:
      return "'" + p.where + "' could not be removed: " + error_text(p.error);
    case convert_fault::too_large: return "'" + p.where + "' is larger than a JAM base takes";
    case convert_fault::too_high:
      return "its message " + p.detail + " would need a number past " +
             std::to_string(MAX_MESSAGE_NUMBER) +
             ", more than a *.MSG area holds (RENUM the base first)";
    case convert_fault::damaged:
      return "the JAM base is damaged: '" + p.where + "' " + p.detail +
             (p.error != 0 ? ": " + error_text(p.error) : std::string());
    case convert_fault::differs: return "'" + p.where + "' reads back different (" + p.detail + ")";
    case convert_fault::changed: return "'" + p.where + "' changed while it was copied";
  }
  return {};
}

// The areas-file text with the path word of every tag in `tags` set to `word`.
std::optional<areas_edit> moved_text(std::string& text, const std::vector<std::string>& tags,
                                     const std::string& word) {
  for (const std::string& tag : tags)
    if (areas_edit e = apply_areas_change(text, path_change(tag, word), address_context{});
        e != areas_edit::changed)
      return e;
  return std::nullopt;
}

// The parent directory of a path ("" for a name in the current directory).
std::string parent_of(std::string_view path) {
  size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return std::string(path.substr(0, slash == 0 ? 1 : slash));
}

// What the run works on, once the area and the new base are found.
struct convert_run {
  convert_run(command_context& c, convert_options o) : ctx(c), opts(std::move(o)) {}
  command_context& ctx;
  convert_options opts;
  const area_entry* area = nullptr;
  std::vector<std::string> tags;  // the area's tag and those of lines sharing its base
  std::string word;               // the new base as the areas file is to give it
  std::string new_path;           // the new base's path for open_base
  std::string areas_path;
  bool made_directory = false;
};

[[noreturn]] void refuse(const convert_run& run, const std::string& why) {
  std::printf(REFUSED, run.area->tag.c_str(), why.c_str(), run.area->dir.c_str());
  throw fatal_exit{exit_code::failed};
}

// Finds the new base's word and path, refusing one that is there already or that the
// areas file gives to another area.
void choose_new_base(convert_run& run) {
  disk& fs = run.ctx.fs;
  const area_entry& a = *run.area;
  if (run.opts.kind == target_kind::jam) {
    run.word = run.opts.path.empty()            ? "!" + a.dir
               : run.opts.path.starts_with('!') ? run.opts.path
                                                : "!" + run.opts.path;
    run.new_path = run.word;
    std::string name = run.word.substr(1);
    std::string parent = parent_of(name);
    if (name.empty() || name.ends_with('/') || (!parent.empty() && !fs.is_directory(parent)))
      refuse(run, "the directory of '" + run.word + "' does not exist");
    jam_base probe(fs, run.word, name);
    for (const std::string& p :
         {probe.path(jam_file::header), probe.path(jam_file::text), probe.path(jam_file::index),
          probe.path(jam_file::lastread), probe.mark_path(), probe.dup_ring_path()})
      if (fs.exists(p)) refuse(run, "'" + p + "' exists already");
  } else {
    run.word = run.opts.path.empty() ? a.dir.substr(1) : run.opts.path;
    if (run.word.empty() || run.word.starts_with('!') || run.word.starts_with(';') ||
        run.word.starts_with('-'))
      refuse(run, "'" + run.word + "' cannot name a *.MSG directory");
    run.new_path = strip_trailing_separator(native_path(run.ctx, run.word));
    std::string parent = parent_of(run.new_path);
    if (!parent.empty() && !fs.is_directory(parent))
      refuse(run, "the directory of '" + run.word + "' does not exist");
    if (fs.exists(run.new_path)) {
      if (!fs.is_directory(run.new_path)) refuse(run, "'" + run.new_path + "' exists already");
      msg_dir_base there(fs, run.new_path);
      if (!there.numbers().empty() || fs.exists(there.dup_ring_path()))
        refuse(run, "'" + run.new_path + "' holds messages already");
    }
  }
  std::string resolved = run.opts.kind == target_kind::msg && fs.is_directory(run.new_path)
                             ? fs.resolve(run.new_path)
                             : run.new_path;
  for (const area_entry& e : run.ctx.areas.entries)
    if (e.dir_index != a.dir_index && (e.dir == run.new_path || e.dir == resolved))
      refuse(run, "the areas file gives '" + run.word + "' to " + e.tag + " already");
}

// Takes the new base away again after a failure; everything in it is this run's.
void abandon_new_base(convert_run& run, message_base& to, jam_base* jam_to) {
  std::vector<int> all;
  for (int16_t n : to.numbers()) all.push_back(n);
  bool emptied = !remove_base(to, jam_to, all).has_value();
  if (emptied && run.made_directory) (void)run.ctx.fs.remove_directory(run.new_path);
}

}  // namespace

int convert_command(command_context& ctx, std::span<std::string> words) {
  std::printf(TITLE);
  convert_run run(ctx, read_options(words));
  if (status read = read_areas_file(ctx, run.opts.areas_file); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::failed};
  }
  run.areas_path = areas_file_path(run.opts.areas_file, ctx.session.settings.drives);
  for (const area_entry& e : ctx.areas.entries)
    if (e.tag == run.opts.tag) {
      run.area = &e;
      break;
    }
  if (!run.area) {
    std::printf(UNKNOWN_AREA, run.opts.tag.c_str());
    throw fatal_exit{exit_code::failed};
  }
  const area_entry& area = *run.area;
  if ((area.kind == base_kind::jam) == (run.opts.kind == target_kind::jam)) {
    std::printf(ALREADY, area.tag.c_str(), area.dir.c_str());
    return static_cast<int>(exit_code::ok);
  }
  for (const area_entry& e : ctx.areas.entries)
    if (e.dir_index == area.dir_index) run.tags.push_back(e.tag);
  choose_new_base(run);

  // The areas file must take the change before anything is written.
  std::string text;
  if (!read_whole_file(ctx.fs, run.areas_path, text))
    refuse(run, "'" + run.areas_path + "' could not be read: " + disk_error_text(ctx.fs));
  if (std::optional<areas_edit> e = moved_text(text, run.tags, run.word))
    refuse(run, std::string("its areas-file line cannot be changed: ") + areas_edit_text(*e));

  std::unique_ptr<message_base> from = open_base(ctx, area.dir);
  std::unique_ptr<message_base> to = open_base(ctx, run.new_path);
  convert_job job{from.get(), to.get(), dynamic_cast<jam_base*>(from.get()),
                  dynamic_cast<jam_base*>(to.get()), ctx.clock.now_local()};
  std::printf(CONVERTING, area.tag.c_str(), area.dir.c_str(), run.word.c_str());
  // The check of a JAM base reads its files by descriptors of their own, so it comes
  // before the lock: closing any other descriptor of .jhr would end the lock.
  if (job.jam_from)
    if (std::optional<convert_problem> p = check_jam_source(*job.jam_from, number_shift(job)))
      refuse(run, reason_of(*p));
  // Nobody writes into the old base while it is copied, checked and removed (from here
  // on it is reached only through the base).
  std::unique_ptr<base_lock> held = from->lock();
  if (!held)
    refuse(run, "'" + area.dir + "' could not be locked: " + disk_error_text(from->fs()));
  if (!job.jam_to && !ctx.fs.exists(run.new_path)) {
    if (!ctx.fs.make_directory(run.new_path))
      refuse(run, "'" + run.new_path + "' could not be made: " + disk_error_text(ctx.fs));
    run.made_directory = true;
  }

  convert_copy copy;
  std::optional<convert_problem> p;
  {
    // A new JAM base keeps its files open while it is written, its counts written once
    // when the lock ends; it is read back afresh.
    std::unique_ptr<base_lock> writing = to->lock();
    p = copy_base(job, copy);
  }
  if (!p) p = verify_copy(job, copy);
  if (!p) {
    // The new base is whole: the areas file names it from now on.
    text.clear();
    if (!read_whole_file(ctx.fs, run.areas_path, text))
      p = convert_problem{convert_fault::read, run.areas_path, ctx.fs.last_error(), {}};
    else if (std::optional<areas_edit> e = moved_text(text, run.tags, run.word)) {
      abandon_new_base(run, *to, job.jam_to);
      refuse(run, std::string("its areas-file line cannot be changed: ") + areas_edit_text(*e));
    } else if (status written = replace_areas_file(ctx.fs, run.areas_path, text); !written)
      p = convert_problem{convert_fault::write, written.error().path, written.error().error, {}};
  }
  if (p) {
    abandon_new_base(run, *to, job.jam_to);
    refuse(run, reason_of(*p));
  }
  if (copy.shift != 0) std::printf(RENUMBERED);
  std::printf(COPIED, copy.numbers.size(), copy.marks[0], copy.marks[1]);
  std::string tags;
  for (const std::string& t : run.tags) tags += (tags.empty() ? "" : " ") + t;
  std::printf(SWITCHED, run.areas_path.c_str(), run.word.c_str(), tags.c_str());
  if (job.jam_from && ctx.fs.file_size(job.jam_from->path(jam_file::lastread)) > 0)
    std::printf(LASTREAD_LEFT, area.dir.c_str());

  if (run.opts.keep) {
    std::printf(KEPT, area.dir.c_str());
    return static_cast<int>(exit_code::ok);
  }
  if (std::optional<convert_problem> gone = remove_base(*from, job.jam_from, copy.numbers)) {
    std::printf(NOT_REMOVED, area.dir.c_str(), reason_of(*gone).c_str(), area.tag.c_str());
    throw fatal_exit{exit_code::failed};
  }
  if (!job.jam_from && !ctx.fs.remove_directory(area.dir) && ctx.fs.is_directory(area.dir))
    std::printf(DIRECTORY_KEPT, area.dir.c_str());
  else
    std::printf(REMOVED, area.dir.c_str());
  return static_cast<int>(exit_code::ok);
}

}  // namespace zv
