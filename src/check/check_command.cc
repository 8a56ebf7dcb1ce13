/*
 * Runs the configuration check: it loads the mailer configuration and the areas file as given,
 * looks at the directories, message bases, links and robot settings they name, and prints a line
 * for each finding. One check_report is passed through the steps and counts the problems, and a
 * problem in one step does not keep unrelated later steps from running. The areas, links and robot
 * are checked only once the areas file has been read, because they work on the tables it fills.
 * The final count decides between the exit codes `ok` and `found`; bad arguments end the command
 * earlier with `failed`.
 */
#include "check/check_command.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string_view>

#include "base/console_text.h"
#include "base/fatal.h"
#include "config/area_table.h"
#include "config/config_text.h"
#include "config/mailer_config.h"
#include "ftn/address.h"
#include "msgstore/jam_format.h"
#include "msgstore/message_base.h"
#include "platform/system.h"

namespace zv {
namespace {

constexpr const char* TITLE = "Checking the configuration of Zelvanor System:\n\n";

// The archivers the manual page's examples run.
constexpr const char* ARCHIVERS[] = {"arc", "zip", "unzip"};

// Prints findings and counts the problems among them. The count serves both the exit code and
// callers that compare it before and after a step to learn whether that step failed. Details are
// printed with an explicit length because a string_view need not end in NUL.
struct check_report {
  int problems = 0;

  void ok(const char* what, std::string_view detail) {
    std::printf("  %s: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  }
  void problem(const char* what, std::string_view detail) {
    ++problems;
    std::printf("  %s: PROBLEM: %.*s\n", what, static_cast<int>(detail.size()), detail.data());
  }
};

std::string shown_dir(const std::string& dir) { return dir.empty() ? std::string(".") : dir; }

// A directory the commands write into: it must exist, and this user must be able to
// create and delete files in it.
void check_directory(command_context& ctx, check_report& r, const char* what,
                     const std::string& dir) {
  std::string name = "'" + shown_dir(dir) + "'";
  std::string path = dir.empty() ? std::string(".") : dir;
  if (!ctx.fs.is_directory(path)) {
    // Tells a path that exists but is something else, such as a plain file, from one that is not
    // there.
    int err = ctx.fs.exists(path) ? ENOTDIR : ENOENT;
    r.problem(what, name + " " + error_text(err));
    return;
  }
  // Access is tested on the resolved path, which is shown in brackets below when it differs from
  // the configured one.
  std::string real = ctx.fs.resolve(path);
  if (int err = ctx.fs.access_error(real, true); err != 0) {
    r.problem(what, name + " is not writable by this user: " + error_text(err));
    return;
  }
  r.ok(what, name + (real != path ? " (" + real + ")" : std::string()) + " ok");
}

void check_mailer(command_context& ctx, check_report& r) {
  std::string cwd = ctx.fs.current_directory();
  result<mailer_config_file> got = load_mailer_config(ctx);
  if (!got) {
    // The checks below need the loaded configuration, so they are left out and the failure counts
    // as one problem. The caller still goes on to the areas file.
    ++r.problems;  // it has been said where it was looked for and why it was not found
    return;
  }
  const std::string& seadog = ctx.config.seadog_dir;
  if (got.value() == mailer_config_file::mail_sys)
    std::printf("Mailer configuration: MAIL.SYS in %s\n", cwd.c_str());
  else
    std::printf("Mailer configuration: CONFIG.DOG in %s\n",
                seadog.empty() ? cwd.c_str() : strip_trailing_separator(seadog).c_str());
  const mailer_config& cfg = ctx.config;
  if (cfg.addresses.empty()) r.problem("own address", "none (a NODE line is missing)");
  // The first address is the primary one; the order in the configuration decides.
  for (size_t i = 0; i < cfg.addresses.size(); ++i)
    r.ok(i == 0 ? "primary address" : "AKA", format_address(cfg.addresses[i]));
  check_directory(ctx, r, "netmail directory", cfg.mail_dir);
  check_directory(ctx, r, "inbound directory", cfg.files_dir);
  check_directory(ctx, r, "packet directory", strip_trailing_separator(ctx.session.packet_dir));
  // When both settings name the same directory it is checked once, so one fault is not counted
  // twice.
  if (ctx.session.arcmail_dir != ctx.session.packet_dir)
    check_directory(ctx, r, "ARCmail directory", strip_trailing_separator(ctx.session.arcmail_dir));
}

std::string links_text(const area_entry& e) {
  if (e.links.empty()) return "none";
  std::string out;
  for (const area_link& l : e.links) {
    if (!out.empty()) out += ' ';
    out += format_address(l.address);
  }
  return out;
}

// A JAM base: sound, with its message count, or not made yet (then its directory must
// take it). False when it is damaged or cannot be made, and must not be read.
bool check_jam(command_context& ctx, check_report& r, const area_entry& e) {
  // The first character of a JAM area's dir marks its kind and is not part of the path. open_base
  // below gets e.dir with the mark still on it.
  const std::string base = e.dir.substr(1);
  const std::string name = "'" + base + "'";
  if (!ctx.fs.exists(jam_file_path(base, jam_file::header))) {
    // Finds the directory that would hold the new base: "/x/y" gives "/x", and "y" gives "", the
    // current directory. For "/y" the slash is at 0 and the cut would also give "", so "/" is
    // passed instead.
    size_t slash = base.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : base.substr(0, slash);
    // check_directory returns nothing; a count that has grown since here means that it found a
    // problem.
    int problems = r.problems;
    check_directory(ctx, r, "JAM base directory", slash == 0 ? std::string("/") : dir);
    if (r.problems != problems) return false;
    r.ok("JAM base", name + " not made yet: made on first use");
    return true;
  }
  // This comes before open_base, so that a damaged base is reported and not opened; the false
  // return keeps check_area from opening it as well.
  if (std::optional<jam_damage> d = check_jam_base(ctx.fs, base)) {
    r.problem("JAM base", console_text(jam_damage_text(*d)) + "; the base is not used");
    return false;
  }
  std::unique_ptr<message_base> opened = open_base(ctx, e.dir);
  size_t count = opened->numbers().size();
  r.ok("JAM base", name + " ok, " + std::to_string(count) + (count == 1 ? " message" : " messages"));
  return true;
}

void check_area(command_context& ctx, check_report& r, const area_entry& e,
                std::set<std::string>& seen) {
  std::printf("Area %s in '%s'\n", e.tag.c_str(), e.dir.c_str());
  bool usable = true;
  if (e.kind == base_kind::jam)
    usable = check_jam(ctx, r, e);
  else
    check_directory(ctx, r, "directory", e.dir);
  r.ok("links", links_text(e));
  if (!usable) return;
  // For these kinds of area no high water mark is looked at. They also return before their
  // directory is put into `seen`.
  if (e.flags & (AREA_PASSTHRU | AREA_ROUTETHRU | AREA_BAD_MSGS)) return;
  // insert gives false when an earlier entry has the same directory. The mark belongs to the base,
  // so it is judged once, while directory and links are still shown for each entry.
  if (!seen.insert(e.dir).second) {
    r.ok("high water mark", "shared with the alias above");
    return;
  }
  std::unique_ptr<message_base> base = open_base(ctx, e.dir);
  int mark = base->read_mark(MARK_IN_REPLY_TO);
  int highest = base->range().highest;
  // With first_number() at 1 and the highest message 40, a mark of 40 is fine and one of 50 is a
  // problem. A mark below first_number() is not reported as a problem.
  std::string text = std::to_string(mark) + ", highest message " + std::to_string(highest);
  // New messages are numbered after the highest one; under the mark EXPORT never sends them.
  if (mark >= base->first_number() && mark > highest)
    r.problem("high water mark", text + ": above every message, run HIMARK " + e.tag);
  else
    r.ok("high water mark", text);
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + printable_word(w);
  return out;
}

// What one link gets, by its settings; the AreaFix password is never shown.
std::string settings_text(const area_table& t, const ftn_address& a) {
  // Alias entries are passed over so that an area is not counted again under its other name.
  // any_of adds 0 or 1 per entry, so a link listed twice in one area counts once.
  int areas = 0;
  for (const area_entry& e : t.entries)
    if (!(e.flags & AREA_IS_ALIAS))
      areas += std::any_of(e.links.begin(), e.links.end(),
                           [&](const area_link& l) { return l.address.same_as(a); });
  std::string out = std::to_string(areas) + (areas == 1 ? " area" : " areas");
  const link_settings* s = t.settings_of(a);
  if (!s) return out + ", no settings of its own";
  if (s->packer)
    out += s->packer->loose ? std::string(", loose packets")
                            : ", packer '" + joined(s->packer->command) + "'";
  // Indexed by the value of the flavour enumerator, so the names must stay in the order of that
  // enumeration.
  static constexpr const char* FLAVOURS[] = {"normal", "crash", "hold"};
  if (s->flavour) out += std::string(", flavour ") + FLAVOURS[static_cast<int>(*s->flavour)];
  if (s->paused) out += ", paused";
  if (s->areafix)
    out += ", AreaFix" + (s->areafix->groups.empty() ? std::string(" (areas in no group)")
                                                     : " (groups " + s->areafix->groups + ")");
  if (s->uplink) out += ", uplink (our AreaFix password there is set)";
  return out;
}

// Every system the file links an area to or gives settings, in address order.
void check_links(const area_table& t) {
  std::vector<ftn_address> links;
  for (const area_entry& e : t.entries)
    for (const area_link& l : e.links) links.push_back(l.address);
  for (const link_settings& s : t.link_table) links.push_back(s.address);
  // unique drops only neighbours that are equal, so the list has to be sorted first. A system with
  // both areas and settings is then shown once.
  std::sort(links.begin(), links.end());
  links.erase(std::unique(links.begin(), links.end()), links.end());
  std::printf("Links\n");
  for (const ftn_address& a : links)
    std::printf("  %s: %s\n", format_address(a).c_str(), settings_text(t, a).c_str());
  for (const area_group& g : t.groups)
    std::printf("  group %c: %s\n", g.letter, g.tags.empty() ? "no areas" : joined(g.tags).c_str());
  for (const auto_create_rule& r : t.auto_create) {
    std::string from;
    for (const ftn_address& a : r.links) from += (from.empty() ? "" : " ") + format_address(a);
    std::printf("  new areas from %s: created as %s\n", from.c_str(),
                printable_word(r.pattern).c_str());
  }
}

// The robot's settings, when some link may use it; a help file that cannot be read is a
// problem (the built-in text would go out instead).
void check_robot(command_context& ctx, check_report& r, const area_table& t) {
  // With the robot off nothing is printed, and an unreadable help file is not counted as a
  // problem.
  if (!t.robot_on()) return;
  const areafix_config& robot = t.areafix;
  std::printf("AreaFix robot\n");
  // The two fixed names come first, followed by those from the configuration.
  std::vector<std::string> names{"AreaFix", "AreaMgr"};
  names.insert(names.end(), robot.names.begin(), robot.names.end());
  r.ok("names", joined(names));
  if (robot.help_file.empty())
    r.ok("help text", "built in");
  else if (ctx.fs.type_of(robot.help_file) != entry_type::regular)
    r.problem("help text", "'" + printable_word(robot.help_file) +
                               "' is no file that can be read: the built-in text goes out");
  else
    r.ok("help text", "'" + printable_word(robot.help_file) + "'");
  r.ok("answered requests", robot.kill_answered ? "deleted" : "kept, marked received");
  std::string packers;
  for (const areafix_packer& p : robot.packers)
    packers += (packers.empty() ? "" : ", ") + printable_word(p.name) +
               (p.command.empty() ? std::string(" (loose packets)") : " '" + joined(p.command) + "'");
  r.ok("%COMPRESS choices", packers.empty() ? std::string("none") : packers);
  r.ok("rescans", "at most " + std::to_string(robot.rescan_limit) + " messages");
}

// An archiver that is not on PATH is reported through ok(), so it does not change the exit code.
void check_archivers(check_report& r) {
  std::printf("Archivers of the manual page's examples\n");
  for (const char* name : ARCHIVERS) {
    std::string path = find_on_path(name);
    r.ok(name, path.empty() ? std::string("not found on PATH") : path);
  }
}

}  // namespace

int check_command(command_context& ctx, std::span<std::string> words) {
  std::fputs(TITLE, stdout);
  std::string areas_file = "AREAS.BBS";
  std::string outbound;
  size_t i = 1;
  // The areas file can only be the first word after the command. In "CHECK -o out MY.BBS" the loop
  // takes "-o" and "out", then refuses "MY.BBS" as not understood. An empty first word is refused
  // the same way.
  if (i < words.size() && !words[i].empty() && words[i][0] != '-') areas_file = words[i++];
  while (i < words.size()) {
    const std::string& w = words[i++];
    if (w == "-o" || w == "-O") {
      if (i < words.size()) {
        outbound = strip_trailing_separator(native_path(ctx, words[i++]));
        continue;
      }
      std::fputs(missing_argument_line(w, "a directory").c_str(), stdout);
    } else {
      std::fputs(not_understood_line(w).c_str(), stdout);
    }
    std::fputs(CHECK_USAGE, stdout);
    throw fatal_exit{exit_code::failed};
  }

  check_report r;
  check_mailer(ctx, r);
  if (!outbound.empty()) check_directory(ctx, r, "outbound directory", outbound);

  std::printf("Areas file '%s'\n", areas_file.c_str());
  // A failed read counts as one problem and skips the steps that need the areas; the archivers are
  // still looked up.
  if (status read = read_areas_file(ctx, areas_file); !read) {
    r.problem("areas file", "'" + areas_file + "' cannot be read: " + error_text(read.error().error));
  } else {
    const area_titles& t = ctx.session.titles;
    r.ok("board", "'" + t.board_name + "', sysop '" + t.sysop_name + "'");
    // Each note left by reading the areas file becomes a problem of its own, under its line
    // number. The temporary string behind c_str() lives until the call has returned.
    for (const auto& note : ctx.areas.notes)
      r.problem(("line " + std::to_string(note.line) + " of " + areas_file).c_str(), note.text);
    if (ctx.areas.count() == 0) r.problem("areas", "none");
    // Shared by all entries, so that an alias is recognised however far it stands from the first
    // entry with its directory.
    std::set<std::string> seen;
    for (const area_entry& e : ctx.areas.entries) check_area(ctx, r, e, seen);
    check_links(ctx.areas);
    check_robot(ctx, r, ctx.areas);
  }
  check_archivers(r);

  if (r.problems == 0) {
    std::printf("\nNo problems found\n");
    return static_cast<int>(exit_code::ok);
  }
  std::printf("\n%d problem%s found\n", r.problems, r.problems == 1 ? "" : "s");
  return static_cast<int>(exit_code::found);
}

}  // namespace zv
