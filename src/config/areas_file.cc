// The areas file reader: board and sysop names, option lines, and one area_entry per
// area line with its sorted node list. Every table grows as the file needs; the sizes
// of the old fixed tables (200 areas, 100 nodes a line, 100 passwords, 10 zone gates)
// are no limits here.
#include <algorithm>
#include <new>
#include <unordered_map>

#include "base/ascii.h"
#include "base/console_text.h"
#include "config/area_table.h"
#include "config/config_messages.h"
#include "config/config_text.h"
#include "config/mailer_config.h"
#include "ftn/kludge_lines.h"
#include "platform/system.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

namespace msg = config_text;

// What reading one areas file works with.
struct areas_reading {
  disk& fs;
  const drive_map& drives;
  const mailer_config& config;
  area_table& areas;
  area_titles& titles;
  std::string file;  // for messages
  config_warnings& warnings;
  int line = 0;  // number of the line being read, from 1

  text_place place() const { return text_place{file, line, &warnings}; }
  void warn(std::string text) { warnings.push_back(std::move(text)); }
  // A short address takes the zone, net and node of the primary address.
  address_context primary_context() const {
    return address_context{config.primary_zone(), config.primary()};
  }

  void note(std::string text) { areas.notes.push_back({line, std::move(text)}); }

  // -ROUTE= lines, for the test once every link is known: the line and the carrier.
  std::vector<std::pair<int, ftn_address>> route_carriers{};
  // The line each tag was first given on.
  std::unordered_map<std::string, int> tag_lines{};
};


constexpr size_t NAME_CHARS = 79;   // characters of the file name that are used
constexpr size_t BOARD_TEXT = 126;  // board and sysop names are cut to this
constexpr size_t PASSWORD_CHARS = 8;

// Case-blind comparison of the line's start with an option keyword.
bool starts_with_keyword(std::string_view line, std::string_view keyword) {
  return line.size() >= keyword.size() && upper_ascii(line.substr(0, keyword.size())) == keyword;
}

void trim_end(std::string& s) {
  while (!s.empty() && is_blank(s.back())) s.pop_back();
}

// A first line without "!" whose first word names a directory and is followed by a tag
// is an area line where the board and sysop names should be: the first area line was
// taken for them, or they were deleted.
void check_first_line(areas_reading& ctx, std::string_view line) {
  if (line.find('!') != std::string_view::npos) return;
  size_t cursor = 0;
  std::string dir, tag;
  if (next_word(line, cursor, dir) == 0 || next_word(line, cursor, tag) == 0) return;
  if (!ctx.fs.is_directory(strip_trailing_separator(native_path(upper_ascii(dir), ctx.drives))))
    return;
  ctx.note("the first line, '" + printable_word(dir) + " " + printable_word(tag) +
           " ...', is an area line, but the first line holds the board and sysop names "
           "('Board ! Sysop'): the area " + upper_ascii(printable_word(tag)) + " is left out");
}

void read_first_line(area_titles& titles, std::string line) {
  if (!line.empty() && line.back() == '\n') line.pop_back();
  size_t bang = line.rfind('!');
  if (bang == std::string::npos) {
    titles.board_name = line.substr(0, BOARD_TEXT);
    return;
  }
  std::string board = line.substr(0, bang);
  trim_end(board);
  size_t s = bang + 1;
  while (s < line.size() && is_blank(line[s])) ++s;
  titles.board_name = board.substr(0, BOARD_TEXT);
  titles.sysop_name = line.substr(s, BOARD_TEXT);
}

// The addresses of an option line from `cursor` on, each short one read after the one
// before it; a word that is no address is noted as one of `what` and left out.
std::vector<ftn_address> read_address_list(areas_reading& ctx, std::string_view line,
                                           size_t cursor, const char* what) {
  std::vector<ftn_address> out;
  address_context near = ctx.primary_context();
  std::string word;
  while (next_word(line, cursor, word) > 0) {
    ftn_address a;
    if (!read_address_word(word, near, ctx.place(), a)) {
      ctx.note("'" + printable_word(word) + "' of " + what + " is no address");
      continue;
    }
    out.push_back(a);
    near.previous = a;
  }
  return out;
}

void read_zonegate_line(areas_reading& ctx, std::string_view line) {
  std::vector<ftn_address> gates = read_address_list(ctx, line, 10, "the zone gate line");
  ctx.areas.zone_gates.insert(ctx.areas.zone_gates.end(), gates.begin(), gates.end());
}

void read_password_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = std::min<size_t>(10, line.size());
  std::string address, password;
  ftn_address a;
  if (next_word(line, cursor, address) == 0 ||
      !read_address_word(address, ctx.primary_context(), ctx.place(), a) ||
      next_word(line, cursor, password) == 0) {
    // A link the sysop meant to protect must not pass silently unprotected.
    ctx.warn(formatted(msg::BAD_PASSWORD_LINE, printable_word(address).c_str()));
    ctx.note("the password line for '" + printable_word(address) + "' has no address or no password");
    return;
  }
  if (password.size() > PASSWORD_CHARS)
    ctx.note("the packet password of " + format_address(a) + " has " +
             std::to_string(password.size()) + " characters: only the first " +
             std::to_string(PASSWORD_CHARS) + " are used");
  ctx.areas.passwords.push_back(password_entry{a, upper_ascii(password.substr(0, PASSWORD_CHARS))});
}

// "-ROUTE=via destinations..." and "-DIRECT=nodes...": addresses in the primary zone
// unless they say otherwise.
void read_netmail_route_line(areas_reading& ctx, std::string_view line) {
  bool route = starts_with_keyword(line, "-ROUTE=");
  std::string_view value = line.substr(route ? 7 : 8);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  address_context where = ctx.primary_context();
  size_t routes_before = ctx.areas.netmail.routes.size();
  std::string bad = route ? read_route_value(value, where, ctx.areas.netmail)
                          : read_direct_value(value, where, ctx.areas.netmail);
  if (ctx.areas.netmail.routes.size() > routes_before)
    ctx.route_carriers.emplace_back(ctx.line, ctx.areas.netmail.routes.back().via);
  if (bad == ROUTE_INCOMPLETE)
    ctx.warn(formatted(msg::ROUTE_INCOMPLETE, printable_word(std::string(value)).c_str()));
  else if (!bad.empty())
    ctx.warn(formatted(msg::BAD_ROUTE_WORD, route ? "-ROUTE=" : "-DIRECT=",
                       printable_word(bad).c_str()));
}

// The settings record of the system `a`, made when the file first names it.
link_settings& settings_for(areas_reading& ctx, const ftn_address& a) {
  auto& table = ctx.areas.link_table;
  auto it = std::find_if(table.begin(), table.end(),
                         [&](const link_settings& s) { return s.address.same_as(a); });
  if (it != table.end()) return *it;
  link_settings& made = table.emplace_back();
  made.address = a;
  made.line = ctx.line;
  return made;
}

// Gives a link one setting; a second line with the same setting for it replaces the first.
template <class T>
void give_setting(areas_reading& ctx, const char* keyword, const ftn_address& a,
                  std::optional<T> link_settings::*field, T value) {
  std::optional<T>& slot = settings_for(ctx, a).*field;
  if (slot) ctx.note(std::string(keyword) + " for " + format_address(a) +
                     " is given again: this line's holds");
  slot = std::move(value);
}

// The address that starts a -PACKER=, -FLAVOUR=, -AREAFIX= or -FORWARD= value, the cursor after it;
// nothing, said by note, when the line has none.
std::optional<ftn_address> setting_address(areas_reading& ctx, const char* keyword,
                                           std::string_view line, size_t& cursor) {
  std::string word;
  ftn_address a;
  if (next_word(line, cursor, word) > 0 &&
      read_address_word(word, ctx.primary_context(), ctx.place(), a))
    return a;
  ctx.note(std::string("the ") + keyword + " line has no address at its start: it is ignored");
  return std::nullopt;
}

// -PACKER=address words...: the archiver command of the link's ARCmail; NONE alone for
// loose packets.
void read_packer_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = 8;
  std::optional<ftn_address> a = setting_address(ctx, "-PACKER=", line, cursor);
  if (!a) return;
  link_packer packer;
  std::string word;
  while (next_word(line, cursor, word) > 0) packer.command.push_back(word);
  if (packer.command.empty()) {
    ctx.note("-PACKER= for " + format_address(*a) +
             " names no archiver (NONE for loose packets): it is ignored");
    return;
  }
  if (packer.command.size() == 1 && equal_ignoring_case(packer.command[0], "NONE")) {
    packer.loose = true;
    packer.command.clear();
  }
  give_setting(ctx, "-PACKER=", *a, &link_settings::packer, std::move(packer));
}

// -FLAVOUR=address normal|crash|hold
void read_flavour_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = 9;
  std::optional<ftn_address> a = setting_address(ctx, "-FLAVOUR=", line, cursor);
  if (!a) return;
  std::string word;
  next_word(line, cursor, word);
  static constexpr std::pair<const char*, link_flavour> NAMES[] = {
      {"NORMAL", link_flavour::normal}, {"CRASH", link_flavour::crash}, {"HOLD", link_flavour::hold}};
  for (const auto& [name, flavour] : NAMES)
    if (equal_ignoring_case(word, name)) {
      give_setting(ctx, "-FLAVOUR=", *a, &link_settings::flavour, flavour);
      return;
    }
  ctx.note("-FLAVOUR= for " + format_address(*a) + " is '" + printable_word(word) +
           "', not normal, crash or hold: it is ignored");
}

// -PAUSED=address...: links that get nothing until they are resumed.
void read_paused_line(areas_reading& ctx, std::string_view line) {
  for (const ftn_address& a : read_address_list(ctx, line, 8, "the -PAUSED= line"))
    settings_for(ctx, a).paused = true;
}

// -AREAFIX=address password [groups]. The password is never shown.
void read_areafix_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = 9;
  std::optional<ftn_address> a = setting_address(ctx, "-AREAFIX=", line, cursor);
  if (!a) return;
  link_areafix access;
  if (next_word(line, cursor, access.password) == 0) {
    ctx.note("-AREAFIX= for " + format_address(*a) + " has no password: it is ignored");
    return;
  }
  std::string word;
  while (next_word(line, cursor, word) > 0)
    for (char c : word) {
      char letter = ascii_upper(c);
      if (letter < 'A' || letter > 'Z')
        ctx.note("-AREAFIX= for " + format_address(*a) + ": '" + printable_word(std::string(1, c)) +
                 "' is no group letter");
      else if (access.groups.find(letter) == std::string::npos)
        access.groups += letter;
    }
  give_setting(ctx, "-AREAFIX=", *a, &link_settings::areafix, std::move(access));
}

// -FORWARD=address password: an uplink and our AreaFix password at its robot, never shown.
void read_forward_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = 9;
  std::optional<ftn_address> a = setting_address(ctx, "-FORWARD=", line, cursor);
  if (!a) return;
  link_uplink uplink;
  if (next_word(line, cursor, uplink.password) == 0) {
    ctx.note("-FORWARD= for " + format_address(*a) + " has no password: it is ignored");
    return;
  }
  std::string extra;
  if (next_word(line, cursor, extra) > 0)
    ctx.note("-FORWARD= for " + format_address(*a) + " has more than a password: '" +
             printable_word(extra) + "' and what follows are ignored");
  give_setting(ctx, "-FORWARD=", *a, &link_settings::uplink, std::move(uplink));
}

// -AUTOCREATE=pattern address...
void read_auto_create_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = 12;
  auto_create_rule rule;
  rule.line = ctx.line;
  if (next_word(line, cursor, rule.pattern) == 0 || rule.pattern.find("%t") == std::string::npos) {
    ctx.note("-AUTOCREATE= has no pattern with %t for the tag: the line is ignored");
    return;
  }
  rule.links = read_address_list(ctx, line, cursor, "the -AUTOCREATE= line");
  if (rule.links.empty()) {
    ctx.note("-AUTOCREATE= names no system that may create areas: the line is ignored");
    return;
  }
  // The directory the new areas go into must be there: only the area's own is made.
  std::string sample = auto_create_word(rule.pattern, "x");
  std::string_view path = std::string_view(sample).substr(sample.starts_with('!') ? 1 : 0);
  size_t slash = path.rfind('/');
  if (slash != std::string_view::npos && slash > 0 &&
      !ctx.fs.is_directory(std::string(path.substr(0, slash))))
    ctx.note("-AUTOCREATE= makes areas in '" + printable_word(std::string(path.substr(0, slash))) +
             "', which does not exist: no area can be created there");
  ctx.areas.auto_create.push_back(std::move(rule));
}

// -AREAGROUP=letter TAG...; a tag is in one group only.
void read_area_group_line(areas_reading& ctx, std::string_view line) {
  size_t cursor = 11;
  std::string word;
  next_word(line, cursor, word);
  char letter = word.size() == 1 ? ascii_upper(word[0]) : '\0';
  if (letter < 'A' || letter > 'Z') {
    ctx.note("-AREAGROUP= starts with '" + printable_word(word) +
             "', which is no group letter: the line is ignored");
    return;
  }
  auto& groups = ctx.areas.groups;
  auto group = std::find_if(groups.begin(), groups.end(),
                            [&](const area_group& g) { return g.letter == letter; });
  if (group == groups.end()) {
    groups.push_back(area_group{letter, {}, ctx.line});
    group = groups.end() - 1;
  }
  while (next_word(line, cursor, word) > 0) {
    std::string tag = upper_ascii(word);
    if (char other = ctx.areas.group_of(tag); other != 0) {
      ctx.note("the area " + printable_word(tag) + " is in group " + std::string(1, other) +
               " already: it is left out of group " + std::string(1, letter));
      continue;
    }
    group->tags.push_back(std::move(tag));
  }
}

// The words of an option line after its keyword of `skip` characters.
std::vector<std::string> option_words(std::string_view line, size_t skip) {
  std::vector<std::string> words;
  size_t cursor = std::min(skip, line.size());
  std::string word;
  while (next_word(line, cursor, word) > 0) words.push_back(word);
  return words;
}

// The robot's own lines: -AREAFIXNAME=names..., -AREAFIXHELP=file, -AREAFIXKILL,
// -AREAFIXPACKER=NAME words... and -AREAFIXRESCAN=n. True when `line` is one of them.
bool read_robot_line(areas_reading& ctx, std::string_view line) {
  areafix_config& robot = ctx.areas.areafix;
  if (starts_with_keyword(line, "-AREAFIXNAME=")) {
    for (std::string& w : option_words(line, 13)) robot.names.push_back(std::move(w));
  } else if (starts_with_keyword(line, "-AREAFIXHELP=")) {
    std::vector<std::string> words = option_words(line, 13);
    if (words.size() != 1)
      ctx.note("-AREAFIXHELP= names no file, or more than one word: it is ignored");
    else
      robot.help_file = native_path(words[0], ctx.drives);
  } else if (starts_with_keyword(line, "-AREAFIXKILL")) {
    robot.kill_answered = true;
  } else if (starts_with_keyword(line, "-AREAFIXPACKER=")) {
    std::vector<std::string> words = option_words(line, 15);
    if (words.empty()) {
      ctx.note("-AREAFIXPACKER= names no archiver: it is ignored");
      return true;
    }
    bool none = equal_ignoring_case(words[0], "NONE");
    if (none != (words.size() == 1)) {
      ctx.note("-AREAFIXPACKER= " + printable_word(words[0]) +
               (none ? " takes no words (loose packets): it is ignored"
                     : " gives no archiver command after the name: it is ignored"));
      return true;
    }
    auto& packers = robot.packers;
    auto same = std::find_if(packers.begin(), packers.end(), [&](const areafix_packer& p) {
      return equal_ignoring_case(p.name, words[0]);
    });
    if (same != packers.end()) {
      ctx.note("-AREAFIXPACKER= " + printable_word(words[0]) + " is given again: this line's holds");
      packers.erase(same);
    }
    areafix_packer p{none ? std::string("NONE") : words[0], {}};
    p.command.assign(words.begin() + 1, words.end());
    packers.push_back(std::move(p));
  } else if (starts_with_keyword(line, "-AREAFIXRESCAN=")) {
    std::vector<std::string> words = option_words(line, 15);
    int n = words.size() == 1 ? leading_int(words[0]) : -1;
    if (n < 0 || words[0].find_first_not_of("0123456789") != std::string::npos)
      ctx.note("-AREAFIXRESCAN= is no number of messages: it is ignored");
    else
      robot.rescan_limit = std::min(n, 32767);
  } else {
    return false;
  }
  return true;
}

void read_option_line(areas_reading& ctx, std::string_view line) {
  area_table& t = ctx.areas;
  if (read_robot_line(ctx, line)) return;
  if (starts_with_keyword(line, "-ZONEGATE=")) {
    read_zonegate_line(ctx, line);
  } else if (starts_with_keyword(line, "-PASSWORD")) {
    read_password_line(ctx, line);
  } else if (starts_with_keyword(line, "-ROUTE=") || starts_with_keyword(line, "-DIRECT=")) {
    read_netmail_route_line(ctx, line);
  } else if (starts_with_keyword(line, "-ATTACHDIR=")) {
    read_attach_dir_value(line.substr(11), ctx.drives, t.netmail);
  } else if (starts_with_keyword(line, "-PACKER=")) {
    read_packer_line(ctx, line);
  } else if (starts_with_keyword(line, "-FLAVOUR=")) {
    read_flavour_line(ctx, line);
  } else if (starts_with_keyword(line, "-PAUSED=")) {
    read_paused_line(ctx, line);
  } else if (starts_with_keyword(line, "-AREAFIX=")) {
    read_areafix_line(ctx, line);
  } else if (starts_with_keyword(line, "-AREAGROUP=")) {
    read_area_group_line(ctx, line);
  } else if (starts_with_keyword(line, "-FORWARD=")) {
    read_forward_line(ctx, line);
  } else if (starts_with_keyword(line, "-AUTOCREATE=")) {
    read_auto_create_line(ctx, line);
  } else if (starts_with_keyword(line, "-PICKUPDIR=")) {
    // accepted for the mailer's sake; nothing here uses it
  } else if (starts_with_keyword(line, "-CHARSET=")) {
    std::string_view value = line.substr(9);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    std::string chrs = charset_value(value);
    if (chrs.empty())
      ctx.warn(formatted(msg::BAD_CHARSET, printable_word(std::string(value)).c_str()));
    else
      t.charset = std::move(chrs);
  } else if (starts_with_keyword(line, "-LOWERCASE")) {
    t.lower_case_names = true;
  } else if (starts_with_keyword(line, "-POINTNET=")) {
    t.point_net = static_cast<int16_t>(leading_int(line.substr(10)));
  } else if (starts_with_keyword(line, "-BOSSNODE=")) {
    ftn_address a;
    size_t cursor = 10;
    std::string value;
    next_word(line, cursor, value);
    if (read_address_word(value, ctx.primary_context(), ctx.place(), a)) {
      t.boss_net = a.net;
      t.boss_node = a.node;
    }
  } else {
    // A misspelt option is passed over like any unknown one; only CHECK says so.
    size_t end = line.find_first_of("= \t\r\n");
    std::string keyword(line.substr(0, end == std::string_view::npos ? line.size() : end + 1));
    // (The manual lists the options: a list here would fall behind the branches above.)
    ctx.note("'" + printable_word(keyword) + "' is no option of the areas file: the line is "
             "ignored");
  }
}

// The directory of an area line in the program's path form, spelt as it is on disk when
// it is there, or "" when the word names neither a directory nor a Fido area (the
// lookup has said why).
std::string area_directory(areas_reading& ctx, const std::string& word) {
  // `!name`: a JAM base, its four files created on first use beside the others of its
  // directory, which must exist. The name keeps its case (the files' extensions are
  // lower case).
  if (word.starts_with('!')) {
    std::string_view base = std::string_view(word).substr(1);
    size_t slash = base.rfind('/');
    std::string parent(slash == std::string_view::npos ? std::string_view{}
                                                       : base.substr(0, slash == 0 ? 1 : slash));
    bool usable = !base.empty() && base.back() != '/' && (parent.empty() || ctx.fs.is_directory(parent));
    return usable ? word : std::string{};
  }
  std::string dir = strip_trailing_separator(native_path(upper_ascii(word), ctx.drives));
  if (ctx.fs.is_directory(dir)) return ctx.fs.resolve(dir);
  std::optional<std::string> dos = lookup_area_path(ctx.fs, ctx.drives, dir, true, ctx.warnings);
  if (!dos) return {};
  return ctx.fs.resolve(native_path(upper_ascii(*dos), ctx.drives));
}

void read_area_line(areas_reading& ctx, std::string_view line) {
  area_table& t = ctx.areas;
  size_t cursor = 0;
  std::string word;
  if (next_word(line, cursor, word) == 0) return;
  std::string dir = area_directory(ctx, word);
  if (dir.empty()) {
    std::string dir_word = word;
    if (next_word(line, cursor, word) == 0) {
      ctx.note("the directory '" + printable_word(dir_word) + "' does not resolve: the area is left out");
      return;
    }
    std::string tag = upper_ascii(word);
    ctx.note("the directory '" + printable_word(dir_word) + "' of " + printable_word(tag) +
             " does not exist: its echomail goes to BAD_MSGS until it is made");
    ctx.areas.missing.push_back(missing_area{ctx.line, tag, printable_word(dir_word)});
    return;
  }
  std::string dir_word = word;
  if (next_word(line, cursor, word) == 0) {
    ctx.note("the area in '" + dir_word + "' has no tag: it is left out");
    return;
  }

  area_entry e;
  e.dir = std::move(dir);
  if (e.dir.starts_with('!')) e.kind = base_kind::jam;
  e.tag = upper_ascii(word);
  // Mail for a tag goes to the first area that has it; a later one gets none.
  auto [given, fresh] = ctx.tag_lines.try_emplace(e.tag, ctx.line);
  if (!fresh) {
    auto first = std::find_if(t.entries.begin(), t.entries.end(),
                              [&](const area_entry& o) { return o.tag == e.tag; });
    if (first != t.entries.end() && first->dir != e.dir)
      ctx.note("the tag " + printable_word(e.tag) + " is on line " + std::to_string(given->second) +
               " already, for '" + first->dir + "': its mail goes there, never to '" + e.dir + "'");
  }
  int index = static_cast<int>(t.entries.size());
  if (e.tag == "PASSTHRU") {
    e.flags |= AREA_PASSTHRU;
    t.passthru_area = index;
  } else if (e.tag == "ROUTETHRU") {
    e.flags |= AREA_ROUTETHRU;
    t.routethru_area = index;
  } else if (e.tag == "BAD_MSGS") {
    e.flags |= AREA_BAD_MSGS;
    t.bad_msgs_area = index;
  }

  address_context near = ctx.primary_context();
  while (next_word(line, cursor, word) > 0) {
    ftn_address a;
    if (!read_address_word(word, near, ctx.place(), a)) {
      ctx.note("'" + printable_word(word) + "' among the links of " + e.tag + " is no address");
      continue;
    }
    bool seen = std::any_of(e.links.begin(), e.links.end(),
                            [&](const area_link& l) { return l.address == a; });
    if (seen) continue;
    e.links.push_back(area_link{a, e.tag});
    if (!e.first_link || (e.first_link->is_point() && !a.is_point())) e.first_link = a;
    near.previous = a;
  }

  append_area(t, std::move(e));
}

// A route's carrier gets the netmail directly only when it is a link of an area or a
// -DIRECT= system; through any other the routed netmail waits for ever.
void check_route_carriers(areas_reading& ctx) {
  area_table& t = ctx.areas;
  for (const auto& [line, carrier] : ctx.route_carriers) {
    const ftn_address& via = carrier;  // a lambda may not capture a structured binding
    bool linked = std::any_of(t.netmail.direct.begin(), t.netmail.direct.end(),
                              [&](const ftn_address& d) { return d.same_as(via); });
    for (const area_entry& e : t.entries)
      linked = linked || std::any_of(e.links.begin(), e.links.end(),
                                     [&](const area_link& l) { return l.address.same_as(via); });
    if (!linked)
      t.notes.push_back({line, "-ROUTE= sends netmail through " + format_address(via) +
                                   ", which is no link of an area and no -DIRECT= system"});
  }
}

// Settings for a system that is neither linked to an area nor given a packet password are
// most likely for a mistyped address; an area group naming a tag that is no area, for a
// mistyped tag.
void check_link_settings(areas_reading& ctx) {
  area_table& t = ctx.areas;
  if (t.link_table.empty() && t.groups.empty()) return;
  std::vector<ftn_address> linked;
  for (const area_entry& e : t.entries)
    for (const area_link& l : e.links) linked.push_back(l.address);
  for (const password_entry& p : t.passwords) linked.push_back(p.address);
  std::sort(linked.begin(), linked.end());
  for (const link_settings& s : t.link_table)
    if (!std::binary_search(linked.begin(), linked.end(), s.address))
      t.notes.push_back({s.line, "settings are given for " + format_address(s.address) +
                                     ", which is no link of an area and has no -PASSWORD line"});
  std::vector<std::string> tags;
  for (const area_entry& e : t.entries) tags.push_back(e.tag);
  for (const missing_area& m : t.missing) tags.push_back(m.tag);
  std::sort(tags.begin(), tags.end());
  for (const area_group& g : t.groups)
    for (const std::string& tag : g.tags)
      if (!std::binary_search(tags.begin(), tags.end(), tag))
        t.notes.push_back({g.line, "group " + std::string(1, g.letter) + " names " +
                                  printable_word(tag) + ", which is no area of the file"});
}

// The gate stays first; the addresses that go with it are sorted.
void sort_zone_gates(std::vector<ftn_address>& gates) {
  if (gates.size() < 2) return;
  std::stable_sort(gates.begin() + 1, gates.end(), net_node_before);
}

void read_all_lines(areas_reading& ctx, text_reader& in) {
  std::string line;
  bool first_line_seen = false;
  bool line_starts = true;  // false while the rest of an overlong line is passed over
  // One character more than a line may hold is read, so that a line of exactly
  // AREAS_LINE characters comes whole with its line feed and only a longer one is cut.
  while (in.next_line(line, AREAS_LINE + 1)) {
    bool continues = line_starts;
    line_starts = line.back() == '\n';
    if (!continues) continue;
    ++ctx.line;
    if (!line_starts && line.size() > AREAS_LINE) {
      line.resize(AREAS_LINE);
      ctx.warn(formatted(msg::LINE_TOO_LONG, printable_word(ctx.file).c_str(), ctx.line, AREAS_LINE));
    }
    // A NUL ends the line.
    if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '-') {
      read_option_line(ctx, line);
      continue;
    }
    size_t cursor = 0;
    std::string word;
    if (next_word(line, cursor, word) == 0) continue;
    if (!first_line_seen) {
      first_line_seen = true;
      ctx.areas.area_count = 0;
      check_first_line(ctx, line);
      read_first_line(ctx.titles, line);
      continue;
    }
    read_area_line(ctx, line);
  }
  sort_zone_gates(ctx.areas.zone_gates);
  check_route_carriers(ctx);
  check_link_settings(ctx);
}

}  // namespace

ftn_address system_name(const ftn_address& a, const area_table& areas, const mailer_config& cfg) {
  if (areas.point_net == 0 || !a.is_point() || !cfg.is_own(a.boss())) return a;
  return ftn_address{a.zone, areas.point_net, static_cast<int16_t>(a.point), 0};
}

ftn_address public_address(const ftn_address& own, const area_table& areas,
                           const mailer_config& cfg) {
  if (areas.boss_net <= 0 || own != cfg.primary()) return own;
  return ftn_address{own.zone, areas.boss_net, areas.boss_node, own.node};
}

std::optional<ftn_address> point_of_ours(const ftn_address& listed, const area_table& areas,
                                         const mailer_config& cfg) {
  const ftn_address own = cfg.primary();
  if (areas.point_net == 0 || listed.is_point() || listed.net != areas.point_net ||
      (listed.zone != 0 && listed.zone != own.zone))
    return std::nullopt;
  return ftn_address{own.zone, own.net, own.node, listed.node};
}

bool same_system(const ftn_address& a, const ftn_address& b, const area_table& areas,
                 const mailer_config& cfg) {
  return a.same_as(b) || system_name(a, areas, cfg).same_as(system_name(b, areas, cfg));
}

void append_area(area_table& t, area_entry e) {
  auto earlier = std::find_if(t.entries.begin(), t.entries.end(),
                              [&](const area_entry& o) { return o.dir == e.dir; });
  if (earlier != t.entries.end()) {
    area_entry& first = *earlier;
    e.dir_index = first.dir_index;
    e.flags |= AREA_IS_ALIAS;
    first.flags |= AREA_HAS_ALIASES;
    first.links.insert(first.links.end(), e.links.begin(), e.links.end());
    sort_links(first.links);
  } else {
    e.dir_index = static_cast<int>(t.directory_count++);
  }
  sort_links(e.links);
  t.entries.push_back(std::move(e));
  t.area_count = std::max(t.area_count, 0) + 1;
}

std::optional<std::string> auto_create_name(std::string_view tag) {
  if (tag.empty() || tag.size() > AUTO_CREATE_TAG) return std::nullopt;
  for (std::string_view special : {"PASSTHRU", "ROUTETHRU", "BAD_MSGS"})
    if (equal_ignoring_case(tag, special)) return std::nullopt;
  std::string name;
  for (char c : tag) {
    if (c <= ' ' || c > '~') return std::nullopt;
    bool kept = ascii_alnum(c) || c == '_' || ((c == '-' || c == '.') && !name.empty());
    name += kept ? ascii_lower(c) : '_';
  }
  return name;
}

std::string auto_create_word(std::string_view pattern, std::string_view name) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern.compare(i, 2, "%t") == 0) {
      out += name;
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

const auto_create_rule* area_table::auto_create_for(const ftn_address& sender,
                                                    const mailer_config& cfg) const {
  for (const auto_create_rule& r : auto_create)
    for (const ftn_address& a : r.links)
      if (same_system(a, sender, *this, cfg)) return &r;
  return nullptr;
}

const link_settings* settings_of_system(const ftn_address& a, const area_table& areas,
                                        const mailer_config& cfg) {
  if (const link_settings* s = areas.settings_of(a)) return s;
  for (const link_settings& s : areas.link_table)
    if (same_system(a, s.address, areas, cfg)) return &s;
  return nullptr;
}

size_t next_word(std::string_view line, size_t& cursor, std::string& word) {
  word.clear();
  auto at_end = [&](size_t i) { return i >= line.size() || line[i] == '\0'; };
  if (at_end(cursor) || line[cursor] == '\r' || line[cursor] == 0x1A) return 0;
  while (!at_end(cursor) && is_blank(line[cursor])) ++cursor;
  size_t start = cursor;
  while (!at_end(cursor) && !is_blank(line[cursor])) ++cursor;
  word.assign(line.substr(start, cursor - start));
  return word.size();
}

// The neighbour-swapping sort the lists were always sorted with is stable: the same
// result at n log n.
void sort_links(std::vector<area_link>& links) {
  std::stable_sort(links.begin(), links.end(), [](const area_link& a, const area_link& b) {
    return net_node_before(a.address, b.address);
  });
}

std::string areas_file_path(std::string_view name, const drive_map& drives) {
  if (name.empty()) return "AREAS.BBS";
  return native_path(name.substr(0, std::min(name.size(), NAME_CHARS)), drives);
}

status read_areas_file(disk& fs, const drive_map& drives, const mailer_config& cfg,
                       std::string_view name, area_table& areas, area_titles& titles,
                       config_warnings& warnings) {
  std::string file = areas_file_path(name, drives);
  areas_reading ctx{fs, drives, cfg, areas, titles, file, warnings};
  try {
    text_reader in(ctx.fs, file);
    if (!in.ok()) return failure(failed::open, file, fs.last_error());
    ctx.areas = area_table{};
    read_all_lines(ctx, in);
  } catch (const std::bad_alloc&) {
    return failure(failed::out_of_memory, file);
  }
  return {};
}

const link_settings* area_table::settings_of(const ftn_address& a) const {
  for (const link_settings& s : link_table)
    if (s.address.same_as(a)) return &s;
  return nullptr;
}

bool area_table::robot_on() const {
  return std::any_of(link_table.begin(), link_table.end(),
                     [](const link_settings& s) { return s.areafix.has_value(); });
}

char area_table::group_of(std::string_view tag) const {
  for (const area_group& g : groups)
    for (const std::string& t : g.tags)
      if (equal_ignoring_case(t, tag)) return g.letter;
  return 0;
}

const missing_area* area_table::find_missing(std::string_view tag) const {
  for (const missing_area& m : missing)
    if (equal_ignoring_case(m.tag, tag)) return &m;
  return nullptr;
}

std::optional<area_word> resolve_area_word(disk& fs, const drive_map& drives,
                                           const area_table& areas, const std::string& word,
                                           config_warnings& warnings) {
  std::string number = word;
  if (lookup_area_number(fs, drives, number, false, warnings)) return area_word{number};
  for (const area_entry& e : areas.entries)
    if (equal_ignoring_case(e.tag, word)) return area_word{e.dir, &e};
  std::string dir = strip_trailing_separator(native_path(word, drives));
  if (!dir.empty() && fs.is_directory(dir)) return area_word{dir};
  return std::nullopt;
}

ftn_address area_own_address(const mailer_config& cfg, const area_entry& a) {
  return a.first_link ? cfg.address_towards(*a.first_link) : cfg.primary();
}

}  // namespace zv
