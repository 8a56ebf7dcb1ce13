// Where netmail goes that is not for this system: the routes, the extra direct links
// and the directories file attaches may be sent from. The sysop writes them as option
// lines of the areas file:
//
//   -ROUTE=2:250/1 2:*         zone 2 through 2:250/1
//   -ROUTE=1:100/0 *           everything else to the uplink
//   -DIRECT=1:100/7 1:100/9    nodes reached directly, besides the links of the areas
//   -ATTACHDIR=/srv/bbs/FILES  files inside it may leave as file attaches
//
// A route's first word is the node that carries the mail, the words after it say
// which destinations it carries: "*" everything, "Z:*" a zone, "Z:N/*" (or "N/*") a
// net, an address a node with its points, an address with ".P" that one point.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"
#include "platform/system.h"

namespace zv {

enum class route_scope { everything, zone, net, node, point };

struct route_pattern {
  route_scope scope = route_scope::everything;
  ftn_address a;  // the parts the scope names; the rest 0
};

struct netmail_route {
  ftn_address via;
  std::vector<route_pattern> patterns;
};

struct netmail_settings {
  std::vector<netmail_route> routes;     // in file order
  std::vector<ftn_address> direct;       // -DIRECT= nodes
  std::vector<std::string> attach_dirs;  // -ATTACHDIR= directories, program path form
};

// Reads one pattern word. The missing zone of "N/*" and of 2D addresses is the
// context's (the primary zone); a bare node takes the net of the address before it.
bool parse_route_pattern(std::string_view word, address_context& ctx, route_pattern& out);

// Whether a pattern covers the address; a point is covered by the patterns of its node.
bool route_pattern_covers(const route_pattern& p, const ftn_address& a);

// The values of the three option lines, after the "=". Each returns the first word it
// could not use (empty when all were read); the words before it are kept. A route
// without its carrier or without a destination gives ROUTE_INCOMPLETE.
inline constexpr std::string_view ROUTE_INCOMPLETE = "\n";
std::string read_route_value(std::string_view value, address_context ctx, netmail_settings& s);
std::string read_direct_value(std::string_view value, address_context ctx, netmail_settings& s);
void read_attach_dir_value(std::string_view value, const drive_map& drives, netmail_settings& s);

// The node that carries netmail for `dest` by the routes: of all patterns that cover
// it, the narrowest (a point before its node, a node before its net, a net before its
// zone, a zone before "*"); between equally narrow ones the first in the file.
std::optional<ftn_address> route_for(const netmail_settings& s, const ftn_address& dest);

}  // namespace zv
