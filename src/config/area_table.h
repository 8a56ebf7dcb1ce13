// The areas file in memory: areas in file order with their node lists, the password
// table, the zone-gate list and the option values of the file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config_text.h"
#include "config/netmail_routes.h"
#include "ftn/address.h"

namespace zv {

class disk;
struct mailer_config;

// Characters of one areas-file line that are read. A hub's area line with its links easily
// runs past the 255 characters the format once allowed, so lines are read whole up to a
// bound that only keeps a runaway file from being taken for one line; the rest of a line
// beyond it is passed over with a message, never read as a line of its own.
constexpr size_t AREAS_LINE = 65536;

// flags of area_entry
constexpr uint8_t AREA_PASSTHRU = 0x01;
constexpr uint8_t AREA_HAS_ALIASES = 0x02;  // this directory occurs again later
constexpr uint8_t AREA_IS_ALIAS = 0x04;     // an earlier entry has the same directory
constexpr uint8_t AREA_ROUTETHRU = 0x08;
constexpr uint8_t AREA_BAD_MSGS = 0x10;

// A system an area is linked to, and the tag under which it receives the area (the
// entry's own, or that of a later line for the same directory).
struct area_link {
  ftn_address address;
  std::string tag;

  friend bool operator==(const area_link&, const area_link&) = default;
};

// How an area keeps its messages.
enum class base_kind : uint8_t { msg_dir, jam };

struct area_entry {
  // The message directory, program path form, no trailing separator; for a JAM base the
  // word as the line gives it, `!` and base name ("!/srv/ftn/jam/tech").
  std::string dir;
  std::string tag;  // upper-cased
  // Which of the file's directories the entry's is (0 for the first one named): an alias
  // has the number of the first entry with its directory.
  int dir_index = -1;
  // Sorted by net and node (see sort_links). SEEN-BY and PATH lines use only net and node.
  std::vector<area_link> links;
  // The first node the area line links (its first point when it links only points), as
  // the line lists it: `links` is sorted. Nothing for an area without links.
  std::optional<ftn_address> first_link;
  uint8_t flags = 0;
  base_kind kind = base_kind::msg_dir;
};

// The own address an area speaks with (its Origin, MSGID and SEEN-BY address): the one
// towards its first linked node as the line lists it (towards its first point when it
// links only points), the primary one for an area without links. EXPORT and POST agree.
ftn_address area_own_address(const mailer_config& cfg, const area_entry& a);

struct password_entry {
  ftn_address address;
  std::string password;  // at most 8 characters, upper-cased
};

struct net_node {
  int16_t net = 0, node = 0;
};

// The order of node lists: by net, then node, as signed numbers.
inline bool net_node_before(const ftn_address& a, const ftn_address& b) {
  return a.net != b.net ? a.net < b.net : a.node < b.node;
}

// Something of the areas file that the reader passed over, for CHECK's report: a line it
// could not use, a word among the links that is no address.
struct areas_file_note {
  int line = 0;  // 1 for the file's first line
  std::string text;
};

// An area line whose directory does not exist: the area is not in the table, and mail
// for its tag must not be taken for mail of an unknown area (and passed through).
struct missing_area {
  int line = 0;
  std::string tag;  // upper-cased
  std::string dir;  // the directory word as the line gives it
};

// How a link's outbound mail is flagged for the mailer.
enum class link_flavour : uint8_t { normal, crash, hold };

// What the archiver of a link's ARCmail is: the -PACKER= words, or loose packets (NONE).
struct link_packer {
  bool loose = false;               // NONE: its packets go out unarchived
  std::vector<std::string> command;  // the archiver's words, as the line gives them
};

// A link's AreaFix access: its password (compared without regard to case) and the groups
// of areas it may link, as upper-case letters.
struct link_areafix {
  std::string password;
  std::string groups;
};

// -FORWARD=address password: the system is an uplink of ours, and `password` is our
// AreaFix password at its robot (what `zv AREAFIX` puts into a request's subject).
struct link_uplink {
  std::string password;
};

// The settings of one system from the -PACKER=, -FLAVOUR=, -PAUSED=, -AREAFIX= and
// -FORWARD= lines; a setting not given is empty. `line` is the first line that names the
// system.
struct link_settings {
  ftn_address address;
  std::optional<link_packer> packer;
  std::optional<link_flavour> flavour;
  bool paused = false;
  std::optional<link_areafix> areafix;
  std::optional<link_uplink> uplink;
  int line = 0;
};

// -AREAGROUP=letter TAG...: the tags (upper-cased) of one group, its letter upper-cased.
struct area_group {
  char letter = 0;
  std::vector<std::string> tags;
  int line = 0;  // the first line of the group
};

// -AUTOCREATE=pattern address...: echomail of a tag no area has, from one of `links`,
// creates the area where the pattern says, `%t` standing for the tag's name on disk
// (auto_create_name); a pattern that starts with `!` makes a JAM base.
struct auto_create_rule {
  std::string pattern;
  std::vector<ftn_address> links;
  int line = 0;
};

// Longest tag that creates an area.
constexpr size_t AUTO_CREATE_TAG = 64;

// The name an area of the tag `tag` gets on disk, the tag in lower case with every byte
// other than a letter, a digit, '-', '_' or '.' (and a '.' or '-' that starts it) made
// '_': never a separator, "..", a control byte or a hidden name. Nothing when the tag may
// not create an area: empty, longer than AUTO_CREATE_TAG, holding a byte that is no
// printable ASCII, or the tag of a special area (PASSTHRU, ROUTETHRU, BAD_MSGS).
std::optional<std::string> auto_create_name(std::string_view tag);
// The directory word of an area line the pattern gives for the disk name `name`.
std::string auto_create_word(std::string_view pattern, std::string_view name);

// An archiver AreaFix links may choose with %COMPRESS: its name, and the -PACKER= words
// it stands for (none for NONE, loose packets).
struct areafix_packer {
  std::string name;
  std::vector<std::string> command;
};

// What the sysop sets for the AreaFix robot: -AREAFIXNAME=, -AREAFIXHELP=, -AREAFIXKILL,
// -AREAFIXPACKER= and -AREAFIXRESCAN= lines.
struct areafix_config {
  std::vector<std::string> names;  // robot names beside AreaFix and AreaMgr
  std::string help_file;           // "" for the built-in help text
  bool kill_answered = false;      // answered requests are deleted, not kept marked
  std::vector<areafix_packer> packers;
  int rescan_limit = 100;  // most messages one rescan sends
};

struct area_table {
  int area_count = -1;  // -1 until the first line is met; then the number of entries
  std::vector<area_entry> entries;
  netmail_settings netmail;             // -ROUTE=, -DIRECT= and -ATTACHDIR= lines (PACK)
  size_t directory_count = 0;  // distinct directories of the entries
  std::vector<password_entry> passwords;
  std::vector<ftn_address> zone_gates;  // entry 0 is the gate, the others sorted by net and node
  std::string charset;  // -CHARSET=: the CHRS value of the messages written here ("" = unset)
  bool lower_case_names = false;  // -LOWERCASE: new message files are named n.msg
  int16_t point_net = 0;
  int16_t boss_net = 0, boss_node = 0;
  int passthru_area = -1, routethru_area = -1, bad_msgs_area = -1;
  std::vector<areas_file_note> notes;
  std::vector<missing_area> missing;
  std::vector<link_settings> link_table;  // in the order the file first names each system
  std::vector<area_group> groups;
  std::vector<auto_create_rule> auto_create;  // in file order

  areafix_config areafix;

  // Whether some link may use the AreaFix robot (an -AREAFIX= line): only then is it at work.
  bool robot_on() const;

  // The settings of the system `a` (the same node and point); nullptr when none are given.
  const link_settings* settings_of(const ftn_address& a) const;
  // The letter of the group the tag `tag` (any case) is in; 0 for an area in no group,
  // which every AreaFix link may link.
  char group_of(std::string_view tag) const;

  // The -AUTOCREATE= rule that lets `sender` create areas (the first that lists it, under
  // either name of a point of ours); nullptr when none does.
  const auto_create_rule* auto_create_for(const ftn_address& sender,
                                          const mailer_config& cfg) const;

  // The missing area of the tag `tag` (any case); nullptr when there is none.
  const missing_area* find_missing(std::string_view tag) const;

  int count() const { return area_count < 0 ? 0 : area_count; }
};

// The board and sysop names of the areas file's first line.
struct area_titles {
  std::string board_name;
  std::string sysop_name;
};

// The path the areas file `name` is read from (empty: "AREAS.BBS").
std::string areas_file_path(std::string_view name, const drive_map& drives);

// Reads the areas file (empty name: "AREAS.BBS") into `areas` and the board and sysop
// names into `titles`; bare node addresses are taken in the net of `cfg`, drive letters
// of paths as `drives` maps them. The lines it passes over go to `warnings`. Fails when
// the file cannot be opened (failed::open, with its path and the errno) or there is no
// room for its tables (failed::out_of_memory).
status read_areas_file(disk& fs, const drive_map& drives, const mailer_config& cfg,
                       std::string_view name, area_table& areas, area_titles& titles,
                       config_warnings& warnings);

// What an area word of a command line names: the message directory, and the area
// entry when the word is one of its tags.
struct area_word {
  std::string dir;
  const area_entry* entry = nullptr;
};
// A Fido area number (looked up with the warnings of lookup_area_number without
// `report`), else a tag of `areas` in any case, else a directory that exists; nothing
// when the word names none.
std::optional<area_word> resolve_area_word(disk& fs, const drive_map& drives,
                                           const area_table& areas, const std::string& word,
                                           config_warnings& warnings);

// A point of ours goes by two names: its fakenet address N/P under the areas file's
// -POINTNET=N, and our node with ".P" (what a type 2+ packet of that point gives). The
// fakenet name of `a` when it is a point of one of our own nodes and there is a point
// net; `a` itself otherwise.
ftn_address system_name(const ftn_address& a, const area_table& areas, const mailer_config& cfg);
// The address a system of the fakenet way (-BOSSNODE=) shows for its own address `own`
// in its MSGID and Origin lines: its boss node with its fakenet node as the point number
// (own 6000/1 under the boss 100/1 shows as 100/1.1), so that the fakenet address never
// leaves it; any other address, and every address of another system, is itself.
ftn_address public_address(const ftn_address& own, const area_table& areas,
                           const mailer_config& cfg);
// The 4D name of a point of ours that the areas file lists by its fakenet address (N/P
// under -POINTNET=N: our primary node with ".P"); nothing for any other address.
std::optional<ftn_address> point_of_ours(const ftn_address& listed, const area_table& areas,
                                         const mailer_config& cfg);
// Whether `a` and `b` name one system, under either name of a point of ours: for
// passwords, the links of an area and the copies a message already has.
bool same_system(const ftn_address& a, const ftn_address& b, const area_table& areas,
                 const mailer_config& cfg);
// The settings of the system `a` under either of its names (same_system); nullptr when
// the areas file gives it none.
const link_settings* settings_of_system(const ftn_address& a, const area_table& areas,
                                        const mailer_config& cfg);

// Copies the next word of `line` from `cursor` into `word` and advances the cursor to
// the character after it; returns the word's length, 0 when no word is left.
size_t next_word(std::string_view line, size_t& cursor, std::string& word);

// Adds an area line's entry at the end of the table: an area on the directory of an
// earlier one becomes its alias; the directory's number and the links' order are set.
void append_area(area_table& areas, area_entry e);

// Stable sort by net_node_before: points of one node, and a system listed under two
// tags, stay in the order they were listed.
void sort_links(std::vector<area_link>& links);

}  // namespace zv
