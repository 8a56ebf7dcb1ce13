/*
 * Checks how packet ends are read from hand-built headers and that written ones read back. The
 * reading test sets single words at literal offsets, independent of the constants in the code
 * under test. The writing test goes through encode_pkt_header first, then write_packet_ends, the
 * order a packet writer needs.
 */
#include "ftn/packet_header2.h"

#include <gtest/gtest.h>

#include <array>

#include "base/bytes.h"

namespace zv {
namespace {

using raw_header = std::array<uint8_t, PKT_HEADER_SIZE>;

// A header as the writers of each kind lay it out; `w` sets one 16-bit word.
struct header_builder {
  // Starts as zeros, so a word that a row does not set reads as 0. The calls chain on a temporary,
  // and raw is copied into the row before that temporary ends.
  raw_header raw{};
  header_builder& w(size_t at, uint16_t v) {
    put_u16(raw.data() + at, v);
    return *this;
  }
  // Node comes before net for each end: ends(2, 100, 1, 100) is from 100/2 to 100/1. Word 18 is
  // the packet type.
  header_builder& ends(uint16_t on, uint16_t onet, uint16_t dn, uint16_t dnet) {
    return w(0, on).w(2, dn).w(20, onet).w(22, dnet).w(18, 2);
  }
};

TEST(ReadPacketEnds, EachKindOfHeader) {
  struct row {
    const char* what;
    raw_header raw;
    packet_ends want;
  } rows[] = {
      {"type 2 without zones",
       header_builder{}.ends(2, 100, 1, 100).raw,
       {{0, 100, 2, 0}, {0, 100, 1, 0}, false}},
      {"type 2 with zones at 34/36",
       header_builder{}.ends(2, 100, 1, 100).w(34, 3).w(36, 1).raw,
       {{3, 100, 2, 0}, {1, 100, 1, 0}, false}},
      {"type 2+ node",
       header_builder{}
           .ends(1, 250, 1, 100)
           .w(34, 2)
           .w(36, 1)
           .w(40, 0x0100)
           .w(44, 1)
           .w(46, 2)
           .w(48, 1)
           .raw,
       {{2, 250, 1, 0}, {1, 100, 1, 0}, true}},
      {"type 2+ point, boss net at 20",
       header_builder{}.ends(1, 100, 1, 100).w(40, 0x0100).w(44, 1).w(46, 1).w(48, 1).w(50, 5).raw,
       {{1, 100, 1, 5}, {1, 100, 1, 0}, true}},
      {"type 2+ point, 0xFFFF and the auxiliary net",
       header_builder{}
           .ends(1, 0xFFFF, 1, 100)
           .w(38, 100)
           .w(40, 0x0100)
           .w(44, 1)
           .w(46, 1)
           .w(48, 1)
           .w(50, 5)
           .raw,
       {{1, 100, 1, 5}, {1, 100, 1, 0}, true}},
      {"type 2+ to a point, zones only at 34/36",
       header_builder{}.ends(1, 100, 1, 100).w(34, 1).w(36, 1).w(40, 0x0100).w(44, 1).w(52, 7).raw,
       {{1, 100, 1, 0}, {1, 100, 1, 7}, true}},
      // The capability word must match its swapped copy: else 38-57 mean nothing.
      {"capability without its copy",
       header_builder{}.ends(2, 100, 1, 100).w(44, 1).w(50, 5).w(46, 9).raw,
       {{0, 100, 2, 0}, {0, 100, 1, 0}, false}},
      {"copy matching but bit 0 clear",
       header_builder{}.ends(2, 100, 1, 100).w(40, 0x0200).w(44, 2).w(50, 5).raw,
       {{0, 100, 2, 0}, {0, 100, 1, 0}, false}},
      {"0xFFFF from a node is no point net",
       header_builder{}.ends(2, 0xFFFF, 1, 100).w(38, 77).w(40, 0x0100).w(44, 1).raw,
       {{0, -1, 2, 0}, {0, 100, 1, 0}, true}},
  };
  // The rejected headers carry a point of 5, and one a zone of 9, so using those words by mistake
  // would show in the addresses. In the last row net 0xFFFF is expected as -1, the same bits in a
  // signed word, and the auxiliary 77 must stay unused.
  for (const row& r : rows) {
    packet_ends got = read_packet_ends(r.raw);
    EXPECT_EQ(got.orig, r.want.orig) << r.what;
    EXPECT_EQ(got.dest, r.want.dest) << r.what;
    EXPECT_EQ(got.type2plus, r.want.type2plus) << r.what;
  }
}

TEST(WritePacketEnds, ReadsBackAndStaysATypeTwoHeader) {
  // The first case crosses zones, so swapped zone words would show; the second has a point as
  // addressee.
  const packet_ends cases[] = {
      {{1, 100, 1, 0}, {2, 250, 1, 0}, true},
      {{1, 100, 1, 0}, {1, 100, 1, 5}, true},
  };
  for (const packet_ends& e : cases) {
    raw_header raw{};
    // A byte that neither writer sets would keep 0xEE instead of passing as a zero.
    raw.fill(0xEE);
    pkt_header before;
    // Set before the ends are written, to prove that write_packet_ends leaves the password alone.
    before.password[0] = 'P';
    encode_pkt_header(before, raw);
    write_packet_ends(e, raw);
    packet_ends back = read_packet_ends(raw);
    EXPECT_EQ(back.orig, e.orig);
    EXPECT_EQ(back.dest, e.dest);
    EXPECT_TRUE(back.type2plus);
    // A type-2 reader finds nets, nodes, zones and the password where it always did.
    pkt_header h;
    decode_pkt_header(raw, h);
    EXPECT_EQ(h.packet_type, 2);
    EXPECT_EQ(h.orig_net, e.orig.net);
    EXPECT_EQ(h.orig_node, e.orig.node);
    EXPECT_EQ(h.dest_net, e.dest.net);
    EXPECT_EQ(h.dest_node, e.dest.node);
    EXPECT_EQ(h.orig_zone, e.orig.zone);
    EXPECT_EQ(h.dest_zone, e.dest.zone);
    EXPECT_EQ(h.password[0], 'P');
    // Byte 54 is the first one after the addressee's point at 52 and 53, so a write running past
    // that word would land here.
    EXPECT_EQ(raw[54], 0);  // product data as encode left it, not touched
  }
}

}  // namespace
}  // namespace zv
