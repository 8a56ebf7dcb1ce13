// The echomail control lines: AREA line, default Origin line, SEEN-BY and PATH lines,
// INTL and TOPT kludges, and the finders and readers of the lines a message carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_table.h"
#include "ftn/address.h"
#include "run/context.h"

namespace zv {

// A pair of parallel net and node lists (SEEN-BY list, PATH list, node lists).
struct address_list {
  std::vector<int16_t> nets, nodes;
  size_t size() const { return nets.size(); }
  void clear() {
    nets.clear();
    nodes.clear();
  }
  void add(int16_t net, int16_t node) {
    nets.push_back(net);
    nodes.push_back(node);
  }
  // Whether a list made a set by make_address_set holds the address.
  bool contains(int16_t net, int16_t node) const;
};

// The nodes among an area's links: what its SEEN-BY lines name (points never appear
// there).
address_list seenby_nodes(std::span<const area_link> links);

// Most addresses read from one message's lines unless the caller asks for all of them.
constexpr size_t SEENBY_READ_LIMIT = 450;

constexpr std::string_view SEENBY_PREFIX = "SEEN-BY: ";
constexpr std::string_view PATH_PREFIX = "PATH: ";

// "AREA:TAG\r", or with the kludge form "\x01AREA: TAG\r".
std::string format_area_line(std::string_view tag, bool ifna_kludge);

// The area's default Origin line: "\r\n", the tear line, " * Origin: ", the origin text
// (the area's ORIGIN file, else the board name) and " (zone:net/node)" of own address
// `own`, or, for a point under a boss node (own is the primary address),
// " (zone:boss_net/boss_node.point)".
// `free_handle` is called when ORIGIN cannot be opened; when it returns true (it closed a packet)
// the open is tried once more.
std::string build_area_origin(command_context& ctx, std::string_view dir, std::string_view tear,
                              const std::function<bool()>& free_handle, const ftn_address& own);

// Appends SEEN-BY or PATH lines for the first `count` entries of the lists to `out`
// (the byte before them is always a CR). Entries of point_net are left out unless
// keep_point_net; entries with a net of 0 or less, or a negative node, never appear.
void compose_address_lines(std::string& out, std::span<const int16_t> nets,
                           std::span<const int16_t> nodes, size_t count, bool keep_point_net,
                           std::string_view prefix, bool ifna_kludge, int16_t point_net);
inline void compose_address_lines(std::string& out, const address_list& list, bool keep_point_net,
                                  std::string_view prefix, bool ifna_kludge, int16_t point_net) {
  compose_address_lines(out, list.nets, list.nodes, list.size(), keep_point_net, prefix,
                        ifna_kludge, point_net);
}
// PATH lines written over the last CR LF of a SEEN-BY block; always the 0x01 form.
void append_path_lines(std::string& block, const address_list& path);

// Whether the messages of an area that speaks with `own` get a PATH entry of ours (-g
// not given): a point has none, as no SEEN-BY entry; its boss adds its own.
inline bool own_path_entry(bool add_path, const ftn_address& own) {
  return add_path && !own.is_point();
}

// The area SEEN-BY text: a CR, the SEEN-BY lines of the node list and, with add_path,
// the single PATH line of the primary address (none in the copies that leave, without
// keep_point_net, when the primary address is in the point net: a fakenet point's).
std::string compose_area_seenby(std::span<const int16_t> nets, std::span<const int16_t> nodes,
                                size_t count, bool keep_point_net, bool ifna_kludge,
                                int16_t point_net, bool add_path, int16_t primary_net,
                                int16_t primary_node);

// Positions in the message buffer (header and text; `msg_len` counts both).
struct origin_line_pos {
  size_t pos = 0;       // first byte of the line (the space before the '*')
  size_t len = 0;       // 0 when the message has none
  size_t text_len = 0;  // bytes of text before it (all text when there is none)
};
struct seenby_block_pos {
  size_t pos = 0;
  size_t len = 0;  // 0 when the message has none
};
origin_line_pos find_origin_line(std::span<const uint8_t> msg, size_t msg_len);
seenby_block_pos find_seenby_block(std::span<const uint8_t> msg, size_t msg_len,
                                   const origin_line_pos& origin);

// Reads every address of the block's lines that begin with `prefix`, at most `limit`.
size_t parse_address_lines(std::span<const uint8_t> block, std::string_view prefix,
                           address_list& out, size_t limit = SEENBY_READ_LIMIT);

// Makes the list a set: sorted by net, then node (as signed numbers, the order of the
// areas' node lists) and each address once.
void make_address_set(address_list& list);
// The same with the caller's room for the work (kept from message to message).
void make_address_set(address_list& list, std::vector<uint32_t>& keys);

// "\r\x01INTL z:n/n z:n/n" (the nodes of dest and orig) when `intl`, "\r\x01FMPT p" when
// the sender is a point, "\r\x01TOPT p" when the addressee is one, then CR LF.
std::string format_intl_lines(bool intl, const ftn_address& dest, const ftn_address& orig);

// A text that, after leading blanks and 0x01 bytes, begins with "NOECHO".
bool is_noecho(std::span<const uint8_t> text);

}  // namespace zv
