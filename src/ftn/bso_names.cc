/*
 * Builds outbound paths in layers: the zone picks a directory, a point adds its boss node's
 * directory inside that, and the base name plus extension completes the path. Nothing here touches
 * the disk; the functions only compose text.
 */
#include "ftn/bso_names.h"

#include <cstdio>

#include "platform/system.h"

namespace zv {
namespace {

// The cast to uint16_t keeps a negative value at four digits: -1 gives ffff, where sign extension
// would give ffffffff and overrun the buffer's room.
std::string hex4(int16_t v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(static_cast<uint16_t>(v)));
  return buf;
}

}  // namespace

const char* bso_packet_extension(bso_flavour f) {
  switch (f) {
    case bso_flavour::crash: return ".cut";
    case bso_flavour::hold: return ".hut";
    case bso_flavour::direct: return ".dut";
    case bso_flavour::normal: break;
  }
  return ".out";
}

const char* bso_flow_extension(bso_flavour f) {
  switch (f) {
    case bso_flavour::crash: return ".clo";
    case bso_flavour::hold: return ".hlo";
    case bso_flavour::direct: return ".dlo";
    case bso_flavour::normal: break;
  }
  return ".flo";
}

std::string bso_zone_directory(std::string_view outbound, int16_t zone, int16_t primary_zone) {
  std::string dir = strip_trailing_separator(outbound);
  if (zone == 0 || zone == primary_zone) return dir;
  char ext[16];
  // Three digits is a minimum width: zone 2 gives .002, zone 4096 gives .1000.
  std::snprintf(ext, sizeof ext, ".%03x", static_cast<unsigned>(static_cast<uint16_t>(zone)));
  return dir + ext;
}

std::string bso_node_directory(std::string_view outbound, const ftn_address& a,
                               int16_t primary_zone) {
  std::string dir = bso_zone_directory(outbound, a.zone, primary_zone);
  if (!a.is_point()) return dir;
  return join_path(dir, eight_hex_digits(a.net, a.node) + ".pnt");
}

std::string eight_hex_digits(int16_t high, int16_t low) { return hex4(high) + hex4(low); }

std::string bso_base_name(const ftn_address& a) {
  // A point's directory already names net and node, so 2:200/1.5 needs only 00000005 here.
  return a.is_point() ? eight_hex_digits(0, a.point) : eight_hex_digits(a.net, a.node);
}

std::string bso_file_path(std::string_view outbound, const ftn_address& a, int16_t primary_zone,
                          std::string_view extension) {
  std::string name = bso_base_name(a);
  name += extension;
  return join_path(bso_node_directory(outbound, a, primary_zone), name);
}

}  // namespace zv
