// The mailer's view of this system: own addresses, netmail and inbound directories,
// from SEAdog's CONFIG.DOG or Fido's MAIL.SYS; and Fido area numbers through
// SYSTEM*.BBS.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config_text.h"
#include "ftn/address.h"
#include "platform/system.h"

namespace zv {

class disk;

struct mailer_config {
  // Own addresses, the primary one first (NODE, then AKA lines, or MAIL.SYS's two); a
  // zone the configuration did not give is zone 1.
  std::vector<ftn_address> addresses;
  int16_t default_net = 0;  // CONFIG.DOG's NET line: the net of a bare node number
  std::string mail_dir;     // netmail directory, no trailing separator ("" = current dir)
  std::string files_dir;    // inbound directory, no trailing separator
  // The directory SEADOG names, with its separator; "" when SEADOG is not set.
  std::string seadog_dir;

  // The primary address; zone 1 and net and node 0 when the configuration gave none.
  ftn_address primary() const { return addresses.empty() ? ftn_address{1, 0, 0, 0} : addresses[0]; }
  int16_t primary_zone() const { return primary().zone; }
  int16_t primary_net() const { return primary().net; }
  int16_t primary_node() const { return primary().node; }
  // Whether this system is a point: its primary address is one (NODE 2:5020/100.1),
  // its boss node the node it belongs to.
  bool is_point() const { return primary().is_point(); }
  // Whether (net, node) is one of the system's own node addresses, in any zone. A
  // point's own address is none: net and node alone name its boss.
  bool is_own_address(int16_t a_net, int16_t a_node) const {
    for (const ftn_address& own : addresses)
      if (!own.is_point() && own.net == a_net && own.node == a_node) return true;
    return false;
  }
  // Whether mail that names (net, node) alone, as packed messages and headers without
  // kludges do, is addressed here: an own node address, or for a point its boss node,
  // which the echomail and netmail for a point name.
  bool reached_by(int16_t a_net, int16_t a_node) const {
    const ftn_address p = primary();
    return is_own_address(a_net, a_node) || (p.is_point() && p.net == a_net && p.node == a_node);
  }
  // Whether `a` is one of the own addresses, in its zone (a zone of 0 matches every
  // zone): the same node, and for a point the same point.
  bool is_own(const ftn_address& a) const {
    for (const ftn_address& own : addresses)
      if (own.same_as(a)) return true;
    return false;
  }
  // The own address this system uses towards `a`: for a point, the own address it is a
  // point of; else the first own address in a's zone; the primary one when none is.
  ftn_address address_towards(const ftn_address& a) const {
    if (a.is_point())
      for (const ftn_address& own : addresses)
        if (own.same_node(a.boss())) return own;
    int16_t zone = a.zone != 0 ? a.zone : primary_zone();
    for (const ftn_address& own : addresses)
      if (own.zone == zone) return own;
    return primary();
  }
  // Appends an own address (zone 0 becomes zone 1).
  void add_address(ftn_address a) {
    if (a.zone == 0) a.zone = 1;
    addresses.push_back(a);
  }
};

// Fills `cfg` from CONFIG.DOG (in directory `seadog`, SEADOG's value in DOS or native
// form; "" for the current one), and sets cfg.seadog_dir even when the file is not
// there. Fails (failed::open) when it cannot be opened, nothing else changed. The lines
// it passes over go to `warnings`.
status read_config_dog(disk& fs, const drive_map& drives, mailer_config& cfg,
                       std::string_view seadog, config_warnings& warnings);
// Fills `cfg` from MAIL.SYS in the current directory. Fails when it cannot be opened
// (failed::open) or is too short (failed::read), or when the message path it names does
// not exist (failed::no_directory, with that path).
status read_mail_sys(disk& fs, const drive_map& drives, mailer_config& cfg);
// Which file the mailer configuration came from.
enum class mailer_config_file { config_dog, mail_sys };
// CONFIG.DOG (in `seadog`, as read_config_dog), else MAIL.SYS. When neither can be
// opened: failed::not_found, its causes the two open failures (CONFIG.DOG's first);
// otherwise MAIL.SYS's failure.
result<mailer_config_file> read_mailer_config(disk& fs, const drive_map& drives, mailer_config& cfg,
                                              std::string_view seadog, config_warnings& warnings);

// A SYSTEM*.BBS record: SYSTEM_BBS_SIZE bytes, the area's message path (DOS form,
// NUL-terminated unless it fills the rest) at SYSTEM_PATH_AT.
constexpr size_t SYSTEM_BBS_SIZE = 206;
constexpr size_t SYSTEM_PATH_AT = 4;
// The SYSTEM file of Fido area `area`: "SYSTEMn.BBS", "SYSTEM.BBS" for area 0.
std::string system_file_name(int64_t area);
// The message path of a SYSTEM*.BBS record as written there.
std::string system_record_path(const uint8_t (&record)[SYSTEM_BBS_SIZE]);

// When `word` is a Fido area number (0..99) whose SYSTEM file names an existing
// directory, replaces it with that directory and returns true. The lines that say why
// not go to `warnings`: a SYSTEM file too short to read and a message path that does not
// exist always, a word that is no area number and a SYSTEM file that is not there when
// `report` is set.
bool lookup_area_number(disk& fs, const drive_map& drives, std::string& word, bool report,
                        config_warnings& warnings);
// The same lookup, handing back the SYSTEM file's path as written there (DOS form,
// trailing backslash removed) for callers that normalise it further themselves, and in
// `as_written` (when given) with its trailing backslash, for a caller that shows it.
std::optional<std::string> lookup_area_path(disk& fs, const drive_map& drives,
                                            const std::string& word, bool report,
                                            config_warnings& warnings,
                                            std::string* as_written = nullptr);

}  // namespace zv
