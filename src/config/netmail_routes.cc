/*
 * Turns the option values for netmail into netmail_settings and picks the carrier for a
 * destination from them. The route and direct readers hand one address_context from word to word,
 * so a short address can lean on the one before it. route_for then tries the stored patterns with
 * route_pattern_covers and keeps the narrowest match.
 */
#include "config/netmail_routes.h"

#include <charconv>

#include "config/area_table.h"
#include "platform/system.h"

namespace zv {
namespace {

bool read_part(std::string_view s, int16_t& out) {
  int v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole part must be a number: "25x" stops at the x and is refused, as is an empty part.
  // from_chars accepts a minus sign, hence the test below zero.
  if (ec != std::errc() || end != s.data() + s.size() || v < 0 || v > ADDRESS_PART_MAX)
    return false;
  out = static_cast<int16_t>(v);
  return true;
}

// Counts on route_scope being declared from widest to narrowest: everything is 0 and point is 4,
// so reordering the enumerators changes which route wins.
int narrowness(route_scope s) { return static_cast<int>(s); }

}  // namespace

bool parse_route_pattern(std::string_view word, address_context& ctx, route_pattern& out) {
  if (word == "*") {
    out = route_pattern{};
    return true;
  }
  if (word.ends_with(":*")) {
    int16_t zone = 0;
    if (!read_part(word.substr(0, word.size() - 2), zone) || zone == 0) return false;
    out = route_pattern{route_scope::zone, ftn_address{zone, 0, 0, 0}};
    return true;
  }
  if (word.ends_with("/*")) {
    std::string_view head = word.substr(0, word.size() - 2);
    int16_t zone = ctx.zone, net = 0;
    if (size_t colon = head.find(':'); colon != std::string_view::npos) {
      if (!read_part(head.substr(0, colon), zone) || zone == 0) return false;
      head = head.substr(colon + 1);
    }
    if (!read_part(head, net)) return false;
    out = route_pattern{route_scope::net, ftn_address{zone, net, 0, 0}};
    ctx.previous = ftn_address{zone, net, 0, 0};
    return true;
  }
  ftn_address a;
  if (parse_list_address(word, ctx, a) != address_result::ok) return false;
  out = route_pattern{a.is_point() ? route_scope::point : route_scope::node, a};
  return true;
}

bool route_pattern_covers(const route_pattern& p, const ftn_address& a) {
  switch (p.scope) {
    case route_scope::everything: return true;
    case route_scope::zone: return a.zone == p.a.zone;
    case route_scope::net: return a.zone == p.a.zone && a.net == p.a.net;
    // A node pattern has point 0, so comparing the boss lets 2:250/1 cover 2:250/1.4 as well.
    case route_scope::node: return a.boss() == p.a;
    case route_scope::point: return a == p.a;
  }
  return false;
}

std::string read_route_value(std::string_view value, address_context ctx, netmail_settings& s) {
  size_t cursor = 0;
  std::string word;
  netmail_route r;
  if (next_word(value, cursor, word) == 0) return std::string(ROUTE_INCOMPLETE);
  if (parse_list_address(word, ctx, r.via) != address_result::ok) return word;
  while (next_word(value, cursor, word) != 0) {
    route_pattern p;
    if (!parse_route_pattern(word, ctx, p)) {
      // Patterns read before the bad word still make a route; when the first one is bad, the
      // carrier is dropped too.
      if (!r.patterns.empty()) s.routes.push_back(std::move(r));
      return word;
    }
    r.patterns.push_back(p);
  }
  if (r.patterns.empty()) return std::string(ROUTE_INCOMPLETE);
  s.routes.push_back(std::move(r));
  return "";
}

std::string read_direct_value(std::string_view value, address_context ctx, netmail_settings& s) {
  size_t cursor = 0;
  std::string word;
  while (next_word(value, cursor, word) != 0) {
    ftn_address a;
    if (parse_list_address(word, ctx, a) != address_result::ok) return word;
    s.direct.push_back(a);
  }
  return "";
}

void read_attach_dir_value(std::string_view value, const drive_map& drives, netmail_settings& s) {
  size_t cursor = 0;
  std::string word;
  while (next_word(value, cursor, word) != 0)
    s.attach_dirs.push_back(strip_trailing_separator(native_path(word, drives)));
}

std::optional<ftn_address> route_for(const netmail_settings& s, const ftn_address& dest) {
  std::optional<ftn_address> best;
  int best_narrowness = -1;
  for (const netmail_route& r : s.routes) {
    for (const route_pattern& p : r.patterns) {
      // Strictly greater, so a later pattern of equal narrowness does not displace an earlier one.
      // Starting from -1 lets even "*", which is 0, match.
      if (route_pattern_covers(p, dest) && narrowness(p.scope) > best_narrowness) {
        best = r.via;
        best_narrowness = narrowness(p.scope);
      }
    }
  }
  return best;
}

}  // namespace zv
