// Names in the BSO outbound, the directory tree binkd reads: one directory per zone
// (the primary zone in the outbound itself, zone Z in "outbound.ZZZ" beside it), files
// of a node named by eight hex digits (net, node), a point's files in the node's
// "NNNNFFFF.pnt" directory named "0000PPPP".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ftn/address.h"

namespace zv {

enum class bso_flavour { normal, crash, hold, direct };

// ".out" ".cut" ".hut" ".dut": a packet binkd sends as it is.
const char* bso_packet_extension(bso_flavour f);
// ".flo" ".clo" ".hlo" ".dlo": a list of files to send, one path a line.
const char* bso_flow_extension(bso_flavour f);
constexpr std::string_view BSO_BUSY_EXTENSION = ".bsy";
constexpr std::string_view BSO_CALL_EXTENSION = ".csy";

// The directory of `zone`: `outbound` (its trailing separator removed) for the primary
// zone, else the same name with ".zzz" (three or more lower-case hex digits) added.
// A zone of 0 (not known) counts as the primary zone.
std::string bso_zone_directory(std::string_view outbound, int16_t zone, int16_t primary_zone);

// The directory a node's (or point's) files go into: the zone directory, or for a
// point the boss node's "NNNNFFFF.pnt" directory inside it.
std::string bso_node_directory(std::string_view outbound, const ftn_address& a,
                               int16_t primary_zone);

// Two 16-bit numbers as eight lower-case hex digits, the first one first: the stem of
// every outbound name ("NNNNFFFF", and ARCmail's net and node differences).
std::string eight_hex_digits(int16_t high, int16_t low);

// The name without extension: "NNNNFFFF" for a node, "0000PPPP" for a point.
std::string bso_base_name(const ftn_address& a);

// The full path of a node's file with the extension given (".out", ".flo", ".bsy"...).
std::string bso_file_path(std::string_view outbound, const ftn_address& a, int16_t primary_zone,
                          std::string_view extension);

}  // namespace zv
