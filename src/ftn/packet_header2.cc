/*
 * Reads and writes the two ends of a packet directly in the raw 58 bytes. Reading starts from the
 * plain type-2 words and refines them only when is_type2plus accepts the capability words. Writing
 * fills both the old and the new places, so either kind of reader finds the addresses.
 */
#include "ftn/packet_header2.h"

#include "base/bytes.h"

namespace zv {
namespace {

constexpr size_t ORIG_NODE = 0, DEST_NODE = 2, ORIG_NET = 20, DEST_NET = 22;
constexpr size_t ORIG_ZONE_OLD = 34, DEST_ZONE_OLD = 36, AUX_NET = 38, CAPABILITY_COPY = 40;
constexpr size_t CAPABILITY = 44;
constexpr size_t ORIG_ZONE = 46, DEST_ZONE = 48, ORIG_POINT = 50, DEST_POINT = 52;

// The cast drops what the left shift pushes above 16 bits: 0x0001 becomes 0x0100.
uint16_t swapped(uint16_t w) { return static_cast<uint16_t>((w >> 8) | (w << 8)); }

}  // namespace

bool is_type2plus(std::span<const uint8_t, PKT_HEADER_SIZE> raw) {
  const uint8_t* p = raw.data();
  uint16_t cw = get_u16(p + CAPABILITY);
  // The bit test is needed as well as the match: in a header with zeros there, 0 equals its own
  // swapped copy.
  return (cw & PKT_CAPABILITY_2PLUS) != 0 && get_u16(p + CAPABILITY_COPY) == swapped(cw);
}

packet_ends read_packet_ends(std::span<const uint8_t, PKT_HEADER_SIZE> raw) {
  const uint8_t* p = raw.data();
  packet_ends e;
  e.orig =
      ftn_address{get_i16(p + ORIG_ZONE_OLD), get_i16(p + ORIG_NET), get_i16(p + ORIG_NODE), 0};
  e.dest =
      ftn_address{get_i16(p + DEST_ZONE_OLD), get_i16(p + DEST_NET), get_i16(p + DEST_NODE), 0};
  if (!is_type2plus(raw)) return e;
  e.type2plus = true;
  if (int16_t z = get_i16(p + ORIG_ZONE); z != 0) e.orig.zone = z;
  if (int16_t z = get_i16(p + DEST_ZONE); z != 0) e.dest.zone = z;
  e.orig.point = get_i16(p + ORIG_POINT);
  e.dest.point = get_i16(p + DEST_POINT);
  // The point must have been read before this test. From a node, 0xFFFF stays as it is and reads
  // as net -1.
  if (get_u16(p + ORIG_NET) == 0xFFFF && e.orig.point != 0) e.orig.net = get_i16(p + AUX_NET);
  return e;
}

packet_ends read_packet_ends(const pkt_header& h) {
  uint8_t raw[PKT_HEADER_SIZE];
  encode_pkt_header(h, raw);
  return read_packet_ends(raw);
}

void write_packet_ends(const packet_ends& ends, std::span<uint8_t, PKT_HEADER_SIZE> raw) {
  uint8_t* p = raw.data();
  put_i16(p + ORIG_NODE, ends.orig.node);
  put_i16(p + DEST_NODE, ends.dest.node);
  put_i16(p + ORIG_NET, ends.orig.net);
  put_i16(p + DEST_NET, ends.dest.net);
  put_i16(p + ORIG_ZONE_OLD, ends.orig.zone);
  put_i16(p + DEST_ZONE_OLD, ends.dest.zone);
  // The real net is written at 20, so no reader needs the auxiliary one.
  put_u16(p + AUX_NET, 0);
  put_u16(p + CAPABILITY_COPY, swapped(PKT_CAPABILITY_2PLUS));
  put_u16(p + CAPABILITY, PKT_CAPABILITY_2PLUS);
  put_i16(p + ORIG_ZONE, ends.orig.zone);
  put_i16(p + DEST_ZONE, ends.dest.zone);
  put_i16(p + ORIG_POINT, ends.orig.point);
  put_i16(p + DEST_POINT, ends.dest.point);
}

}  // namespace zv
