#include "import/auto_create.h"

#include <cstdio>
#include <string>

#include "base/ascii.h"
#include "base/console_text.h"
#include "config/areas_update.h"
#include "config/config_text.h"
#include "import/areafix_forward.h"
#include "import/import_messages.h"
#include "platform/system.h"

namespace zv {
namespace {

namespace msg = import_text;

// Says why the area of `tag` was not created, once a run: its mail goes where it would
// go without the -AUTOCREATE= line, and no later message of the run tries again.
int not_created(import_run& run, std::string_view tag, const std::string& why) {
  run.not_created.insert(upper_ascii(tag));
  std::printf(msg::AREA_NOT_CREATED, console_text(tag).c_str(), console_text(why).c_str());
  return -1;
}

// The area already kept in `dir` (as the areas file's reader spells it), or nullptr.
const area_entry* area_in(const area_table& areas, const std::string& dir) {
  for (const area_entry& e : areas.entries)
    if (e.dir == dir) return &e;
  return nullptr;
}

}  // namespace

int create_area(import_run& run, std::string_view tag) {
  command_context& ctx = run.ctx;
  area_table& areas = ctx.areas;
  ftn_address sender = run.tossing_sender;
  const auto_create_rule* rule = areas.auto_create_for(sender, ctx.config);
  if (!rule || run.not_created.count(upper_ascii(tag))) return -1;
  if (sender.zone == 0) sender.zone = ctx.config.primary_zone();
  std::optional<std::string> name = auto_create_name(tag);
  if (!name) return not_created(run, tag, "its tag cannot name a new area");
  std::string word = auto_create_word(rule->pattern, *name);
  disk& fs = ctx.fs;

  // Where its messages go, spelt as the reader of the areas file spells it; a place
  // another area keeps its messages in is never shared.
  std::string dir;
  bool made = false;
  base_kind kind = word.starts_with('!') ? base_kind::jam : base_kind::msg_dir;
  if (kind == base_kind::jam) {
    std::string base = word.substr(1);
    size_t slash = base.rfind('/');
    std::string parent = slash == std::string::npos ? "." : base.substr(0, slash == 0 ? 1 : slash);
    if (!fs.is_directory(parent))
      return not_created(run, tag, "the directory '" + parent + "' does not exist");
    dir = word;
  } else {
    std::string path = native_path(ctx, word);
    if (!fs.is_directory(path)) {
      if (!fs.make_directory(path))
        return not_created(run, tag, "'" + path + "' cannot be made: " + disk_error_text(fs));
      made = true;
    }
    dir = fs.resolve(path);
  }
  if (const area_entry* other = area_in(areas, dir)) {
    if (made) (void)fs.remove_directory(dir);
    return not_created(run, tag, "'" + dir + "' is the area " + other->tag + "'s already");
  }

  // Its line, written whole into a new areas file that takes the old one's place.
  std::string upper = upper_ascii(tag);
  std::string file = native_path(ctx, run.opts.areas_file);
  // Downlinks whose AreaFix request for the tag went on to this uplink are linked too.
  address_context home{ctx.config.primary_zone(), ctx.config.primary()};
  std::vector<areas_change> changes{new_area_change(word, upper, sender)};
  std::vector<areas_change> waiting = waiting_downlinks(run, upper, sender);
  changes.insert(changes.end(), waiting.begin(), waiting.end());
  result<areas_edit> edit = change_areas_file(fs, file, changes, home);
  std::string why;
  if (!edit)
    why = "the areas file '" + edit.error().path +
          "' cannot be rewritten: " + error_text(edit.error().error);
  else if (edit.value() != areas_edit::changed)
    why = areas_edit_text(edit.value());
  if (!why.empty()) {
    if (made) (void)fs.remove_directory(dir);
    return not_created(run, tag, why);
  }

  area_entry e;
  e.dir = dir;
  e.kind = kind;
  e.tag = upper;
  e.links.push_back(area_link{sender, upper});
  for (const areas_change& c : waiting) e.links.push_back(area_link{c.link, upper});
  e.first_link = sender;
  append_area(areas, std::move(e));
  for (const areas_change& c : waiting)
    std::printf(msg::AREAFIX_CHANGED, format_address(c.link).c_str(),
                ("linked to " + console_text(upper) + ", which it asked for").c_str());
  if (!waiting.empty()) forwards_done(run, upper, sender);
  std::printf(msg::AREA_CREATED, console_text(upper).c_str(), console_text(dir).c_str(),
              format_address_near(sender, ctx.config.primary_zone()).c_str(), file.c_str());
  return static_cast<int>(areas.entries.size()) - 1;
}

}  // namespace zv
