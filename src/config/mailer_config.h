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

namespace zv {

class disk;

struct mailer_config {
  // Own addresses are entries 1..addr_count of zone/net/node; entry 0 of `net` is the
  // default net (CONFIG.DOG's NET line). The arrays hold 20 entries and grow beyond.
  int addr_count = 0;
  std::vector<int16_t> zone = std::vector<int16_t>(20, 0);
  std::vector<int16_t> net = std::vector<int16_t>(20, 0);
  std::vector<int16_t> node = std::vector<int16_t>(20, 0);
  std::string mail_dir;   // netmail directory, no trailing separator ("" = current dir)
  std::string files_dir;  // inbound directory, no trailing separator
  // The directory SEADOG names, with its separator; "" when SEADOG is not set.
  std::string seadog_dir;

  int16_t primary_net() const { return net[1]; }
  // Whether (net, node) is one of the system's own addresses (entries 1..addr_count).
  bool is_own_address(int16_t a_net, int16_t a_node) const {
    for (int i = 1; i <= addr_count && static_cast<size_t>(i) < net.size(); ++i)
      if (net[static_cast<size_t>(i)] == a_net && node[static_cast<size_t>(i)] == a_node)
        return true;
    return false;
  }
  int16_t primary_node() const { return node[1]; }
  // Zone of own address i; 1 when the configuration gave none.
  int16_t zone_of(int i) const { return zone[i] != 0 ? zone[i] : int16_t{1}; }
  int16_t primary_zone() const { return zone_of(1); }
  // Own address i as a 4D address (its zone as zone_of gives it).
  ftn_address address(int i) const {
    size_t k = static_cast<size_t>(i);
    return ftn_address{zone_of(i), net[k], node[k], 0};
  }
  // Whether `a` is one of the own addresses: a node, not a point, whose net and node
  // are those of an own address in its zone (a zone of 0 matches every zone).
  bool is_own(const ftn_address& a) const {
    if (a.point != 0) return false;
    for (int i = 1; i <= addr_count && static_cast<size_t>(i) < net.size(); ++i)
      if (address(i).same_node(a)) return true;
    return false;
  }
  // The own address this system uses towards `a`: for a point, the own address it is a
  // point of; else the first own address in a's zone; the primary one when none is.
  int address_towards(const ftn_address& a) const {
    if (a.is_point())
      for (int i = 1; i <= addr_count && static_cast<size_t>(i) < net.size(); ++i)
        if (address(i).same_node(a.boss())) return i;
    for (int i = 1; i <= addr_count && static_cast<size_t>(i) < net.size(); ++i)
      if (zone_of(i) == (a.zone != 0 ? a.zone : primary_zone())) return i;
    return 1;
  }
  // Makes room for entry i in the three arrays.
  void ensure_entry(int i) {
    if (i < 0) return;
    size_t need = static_cast<size_t>(i) + 1;
    if (zone.size() < need) {
      zone.resize(need, 0);
      net.resize(need, 0);
      node.resize(need, 0);
    }
  }
};

// Fills `cfg` from CONFIG.DOG (in directory `seadog`, SEADOG's value in DOS or native
// form; "" for the current one), and sets cfg.seadog_dir even when the file is not
// there. Fails (failed::open) when it cannot be opened, nothing else changed. The lines
// it passes over go to `warnings`.
status read_config_dog(disk& fs, mailer_config& cfg, std::string_view seadog,
                       config_warnings& warnings);
// Fills `cfg` from MAIL.SYS in the current directory. Fails when it cannot be opened
// (failed::open) or is too short (failed::read), or when the message path it names does
// not exist (failed::no_directory, with that path).
status read_mail_sys(disk& fs, mailer_config& cfg);
// Which file the mailer configuration came from.
enum class mailer_config_file { config_dog, mail_sys };
// CONFIG.DOG (in `seadog`, as read_config_dog), else MAIL.SYS. When neither can be
// opened: failed::not_found, its causes the two open failures (CONFIG.DOG's first);
// otherwise MAIL.SYS's failure.
result<mailer_config_file> read_mailer_config(disk& fs, mailer_config& cfg,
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
bool lookup_area_number(disk& fs, std::string& word, bool report, config_warnings& warnings);
// The same lookup, handing back the SYSTEM file's path as written there (DOS form,
// trailing backslash removed) for callers that normalise it further themselves.
std::optional<std::string> lookup_area_path(disk& fs, const std::string& word, bool report,
                                            config_warnings& warnings);

}  // namespace zv
