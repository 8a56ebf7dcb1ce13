// The addresses of a packet header: plain type 2 (zones at 34/36 when the writer gave
// them) and type 2+ (capability word at 44 with its byte-swapped copy at 40; zones at
// 46/48, points at 50/52; a point's net either at 20 or, with 0xFFFF there, in the
// auxiliary net at 38). The rest of the 58 bytes is packet_format's.
#pragma once

#include <cstdint>
#include <span>

#include "ftn/address.h"
#include "ftn/packet_format.h"

namespace zv {

constexpr uint16_t PKT_CAPABILITY_2PLUS = 0x0001;

struct packet_ends {
  ftn_address orig, dest;  // zone 0 when a type-2 header gives none
  bool type2plus = false;
};

// Whether the header is type 2+: the capability word equals its swapped copy, bit 0 set.
bool is_type2plus(std::span<const uint8_t, PKT_HEADER_SIZE> raw);

// Sender and addressee of a header. For type 2+ the zones at 46/48 are taken, those at
// 34/36 where the later ones are 0; the points at 50/52; an origin net of 0xFFFF with
// a point is replaced by the auxiliary net. A plain type-2 header gives zones 34/36
// and no points.
packet_ends read_packet_ends(std::span<const uint8_t, PKT_HEADER_SIZE> raw);
// The same for a decoded header (which keeps every byte of the raw one).
packet_ends read_packet_ends(const pkt_header& h);

// Writes sender and addressee into a header as type 2+: nets and nodes at 0-2 and
// 20-22 (a sending point as its boss node, as type-2 readers know it), zones at 34/36
// and 46/48, points at 50/52, the capability word and its swapped copy, the auxiliary
// net 0. Every other byte is left alone, so that product and password written before
// stay.
void write_packet_ends(const packet_ends& ends, std::span<uint8_t, PKT_HEADER_SIZE> raw);

}  // namespace zv
