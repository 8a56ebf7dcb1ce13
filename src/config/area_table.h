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

// flags of area_entry
constexpr uint8_t AREA_PASSTHRU = 0x01;
constexpr uint8_t AREA_HAS_ALIASES = 0x02;  // this directory occurs again later
constexpr uint8_t AREA_IS_ALIAS = 0x04;     // an earlier entry has the same directory
constexpr uint8_t AREA_ROUTETHRU = 0x08;
constexpr uint8_t AREA_BAD_MSGS = 0x10;
constexpr uint8_t AREA_SELECTED = 0x80;  // EXPORT's area selection

struct area_entry {
  std::string dir;  // message directory, program path form, no trailing separator
  std::string tag;  // upper-cased
  int node_count = 0;
  int highest_index = -1;  // into area_table::highest_values; shared by aliases
  // Per node (node_count + seenby_akas places; the spare ones are EXPORT's). A link
  // is zone:net/node.point; SEEN-BY and PATH lines use only net and node.
  std::vector<int16_t> nets, nodes;
  std::vector<int16_t> zones, points;  // points[i] is 0 for a node
  std::vector<std::string> node_tags;  // tag under which the node receives the area
  // The first node the area line links (its first point when it links only points), as
  // the line lists it: the lists above are sorted. Nothing for an area without links.
  std::optional<ftn_address> first_link;
  uint8_t flags = 0;

  ftn_address link(size_t i) const { return ftn_address{zones[i], nets[i], nodes[i], points[i]}; }
  // Appends a place for `a` with the tag given.
  void add_link(const ftn_address& a, const std::string& node_tag) {
    zones.push_back(a.zone);
    nets.push_back(a.net);
    nodes.push_back(a.node);
    points.push_back(a.point);
    node_tags.push_back(node_tag);
  }
  // Keeps the first n places of every per-node array.
  void cut_links(size_t n) {
    zones.resize(n);
    nets.resize(n);
    nodes.resize(n);
    points.resize(n);
    node_tags.resize(n);
  }
};

struct password_entry {
  ftn_address address;
  std::string password;  // at most 8 characters, upper-cased
};

struct net_node {
  int16_t net = 0, node = 0;
};

// Something of the areas file that the reader passed over, for CHECK's report: a line it
// could not use, a word among the links that is no address.
struct areas_file_note {
  int line = 0;  // 1 for the file's first line
  std::string text;
};

struct area_table {
  int area_count = -1;  // -1 until the first line is met; then the number of entries
  std::vector<area_entry> entries;
  netmail_settings netmail;             // -ROUTE=, -DIRECT= and -ATTACHDIR= lines (PACK)
  std::vector<int16_t> highest_values;  // highest message number per directory, -1 unknown
  std::vector<password_entry> passwords;
  std::vector<net_node> zone_gates;  // entry 0 is the gate
  int16_t point_net = 0;
  int16_t boss_net = 0, boss_node = 0;
  int passthru_area = -1, routethru_area = -1, bad_msgs_area = -1;
  std::vector<areas_file_note> notes;

  int16_t& highest_msg(const area_entry& e) {
    return highest_values[static_cast<size_t>(e.highest_index)];
  }
  int count() const { return area_count < 0 ? 0 : area_count; }
};

// The board and sysop names of the areas file's first line.
struct area_titles {
  std::string board_name;
  std::string sysop_name;
};

// Reads the areas file (empty name: "AREAS.BBS") into `areas` and the board and sysop
// names into `titles`; bare node addresses are taken in the net of `cfg`. Every node
// list gets room for `spare_nodes` more nodes. The lines it passes over go to
// `warnings`. Fails when the file cannot be opened (failed::open, with its path and the
// errno) or there is no room for its tables (failed::out_of_memory).
status read_areas_file(disk& fs, const mailer_config& cfg, std::string_view name,
                       area_table& areas, area_titles& titles, config_warnings& warnings,
                       int spare_nodes = 0);

// What an area word of a command line names: the message directory, and the area
// entry when the word is one of its tags.
struct area_word {
  std::string dir;
  const area_entry* entry = nullptr;
};
// A Fido area number (looked up with the warnings of lookup_area_number without
// `report`), else a tag of `areas` in any case, else a directory that exists; nothing
// when the word names none.
std::optional<area_word> resolve_area_word(disk& fs, const area_table& areas,
                                           const std::string& word, config_warnings& warnings);

// Copies the next word of `line` from `cursor` into `word` and advances the cursor to
// the character after it; returns the word's length, 0 when no word is left.
size_t next_word(std::string_view line, size_t& cursor, std::string& word);

// Stable sort of the first `count` entries ascending by (net, node), as signed numbers.
void sort_node_list(std::span<int16_t> nets, std::span<int16_t> nodes, size_t count);
// The same sort for the first node_count places of an entry, every per-node array moving
// along (points of one node stay in the order they were listed).
void sort_area_nodes(area_entry& e);

}  // namespace zv
