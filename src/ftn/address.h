// FidoNet addresses as the sysop writes them and as the network carries them:
// zone:net/node.point, with the shorter forms that take their missing parts from the
// address before them in a list.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zv {

// Every part is 0..32767, as the signed 16-bit fields of packets and messages hold it.
// Zone 0 means "not known" (a type-2 packet that gave none); point 0 is the node itself.
struct ftn_address {
  int16_t zone = 0, net = 0, node = 0, point = 0;

  friend bool operator==(const ftn_address&, const ftn_address&) = default;
  friend auto operator<=>(const ftn_address&, const ftn_address&) = default;
  bool is_point() const { return point != 0; }
  // The node a point belongs to (the node itself for a node).
  ftn_address boss() const { return ftn_address{zone, net, node, 0}; }
  // The same node, points aside; zones count as the same when either is not known.
  bool same_node(const ftn_address& o) const {
    return net == o.net && node == o.node && (zone == o.zone || zone == 0 || o.zone == 0);
  }
  // The same system: the same node and the same point.
  bool same_as(const ftn_address& o) const { return point == o.point && same_node(o); }
};

constexpr int16_t ADDRESS_PART_MAX = 32767;

// What a shorter form takes from around it:
//   node            zone and net of `previous`
//   node.point      zone and net of `previous`
//   .point          zone, net and node of `previous`
//   net/node[.p]    zone `zone` (the primary address's zone)
//   zone:net/node[.p] nothing (zone 0 is out of range)
// A trailing "@domain" (letters, digits, '.', '-', '_') is accepted and dropped.
struct address_context {
  int16_t zone = 1;
  ftn_address previous;
};

enum class address_result {
  ok,
  syntax,        // not an address at all (letters, a missing part, junk after it)
  out_of_range,  // a part above 32767, or zone 0
};

// Reads one word. Nothing but the address may be in the word; the parts are plain
// decimal digits. On ok stores the address in `out` (left alone otherwise).
address_result parse_address(std::string_view word, const address_context& ctx, ftn_address& out);

// Reads a word of an address list and, on ok, makes it the list's `previous`.
inline address_result parse_list_address(std::string_view word, address_context& ctx,
                                         ftn_address& out) {
  address_result r = parse_address(word, ctx, out);
  if (r == address_result::ok) ctx.previous = out;
  return r;
}

// The address at the end of an Origin line, as the network carries it: after the line's
// last "(", from its first digit, the first of zone:net/node.point, zone:net/node,
// net/node.point and net/node that reads (what follows it does not matter). Blanks and
// a sign may lead each number, and a number of any length is kept to 16 bits, as the
// header fields store it. net/node gives zone 0 (not known).
std::optional<ftn_address> origin_line_address(std::string_view line);

// What a result says of the word, for messages: "is not an address", "has a part out
// of range".
const char* address_result_text(address_result r);

// "zone:net/node", with ".point" when it is a point. Zone 0 is written as it is.
std::string format_address(const ftn_address& a);
// "net/node", as SEEN-BY and PATH lines and the 2D messages write it.
std::string format_net_node(const ftn_address& a);
// For messages: "net/node" for a node of `home_zone` (or of no known zone), as the
// messages always wrote it; the full address for anything else.
std::string format_address_near(const ftn_address& a, int16_t home_zone);

}  // namespace zv
