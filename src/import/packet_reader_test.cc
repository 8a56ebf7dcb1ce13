/*
 * Checks how packets are read from a file and how a packet's password is tested. The reader tests
 * build packets in memory, damage or cut some of them, write them to a scratch file and compare
 * the complete messages and the outcome that ended the reading. The password tests need no file:
 * they hand a header to packet_password_ok together with the system's own addresses and the listed
 * passwords.
 */
#include "ftn/packet_reader.h"

#include <gtest/gtest.h>

#include <array>
#include <random>

#include "ftn/packet_header2.h"
#include "import/import_test_support.h"
#include "import/toss_packet.h"
#include "testing/packet_test_support.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using import_testing::header_from;
using import_testing::message;
using import_testing::packet_bytes;
using testing_support::scratch_dir;
using testing_support::write_file;

// Reads the bytes through a real file, since the reader takes a path. The result must hold the
// messages themselves, because the scratch directory object is gone when the caller looks at them.
packet_contents read_bytes(const std::string& bytes) {
  scratch_dir tmp;
  write_file(tmp / "X.PKT", bytes);
  return read_packet_file(system_disk(), tmp / "X.PKT");
}

TEST(PacketReader, EmptyPacketOfSixtyBytesHoldsNoMessage) {
  std::string bytes = packet_bytes(header_from(100, 2, 100, 1), {});
  // The header's 58 bytes and the two of the terminator.
  ASSERT_EQ(bytes.size(), 60u);
  auto c = read_bytes(bytes);
  EXPECT_TRUE(c.header_complete);
  EXPECT_EQ(c.outcome, packet_outcome::end);
  EXPECT_TRUE(c.messages.empty());
}

TEST(PacketReader, AnyTypeOtherThanTwoEndsThePacket) {
  for (uint16_t type : {uint16_t{1}, uint16_t{0xFFFF}, uint16_t{0}}) {
    // Built without a terminator, so that the two bytes pushed next, low byte first, stand where
    // the type of a second message is expected. Type 0 gives the same two bytes as the regular
    // terminator.
    std::string bytes = packet_bytes(header_from(100, 2, 100, 1), {message("one")}, false);
    bytes.push_back(static_cast<char>(type & 0xFF));
    bytes.push_back(static_cast<char>(type >> 8));
    // What follows is not read: a second message that would otherwise be taken.
    append_packed_msg(message("never read"), bytes);
    auto c = read_bytes(bytes);
    EXPECT_EQ(c.outcome, packet_outcome::end) << type;
    ASSERT_EQ(c.messages.size(), 1u) << type;
    EXPECT_EQ(c.messages[0].text, "one");
  }
}

TEST(PacketReader, PacketTypeIsNotExamined) {
  for (int16_t type : {int16_t{0}, int16_t{3}}) {
    auto h = header_from(100, 2, 100, 1);
    h.packet_type = type;
    auto c = read_bytes(packet_bytes(h, {message("x")}));
    EXPECT_EQ(c.outcome, packet_outcome::end);
    EXPECT_EQ(c.messages.size(), 1u);
  }
}

TEST(PacketReader, MessagesFollowEachOtherWithoutGapAndFieldsRoundTrip) {
  auto a = message("first\r", "S1", "From A", "To A", "01 Jan 90 00:00:00");
  a.attribute = 0x1234;
  a.cost = 7;
  // A negative number shows that the 16-bit field comes back with its sign: -5 travels as 0xFFFB
  // and must not return as 65531.
  a.orig_net = -5;
  auto b = message("second\r", "S2");
  auto c = read_bytes(packet_bytes(header_from(100, 2, 100, 1), {a, b}));
  ASSERT_EQ(c.messages.size(), 2u);
  EXPECT_EQ(c.messages[0].attribute, 0x1234);
  EXPECT_EQ(c.messages[0].cost, 7);
  EXPECT_EQ(c.messages[0].orig_net, -5);
  EXPECT_EQ(c.messages[0].from_user, "From A");
  EXPECT_EQ(c.messages[0].to_user, "To A");
  EXPECT_EQ(c.messages[0].date_time, "01 Jan 90 00:00:00");
  EXPECT_EQ(c.messages[1].subject, "S2");
  EXPECT_EQ(c.messages[1].text, "second\r");
}

TEST(PacketReader, StringLimits) {
  struct limit_case {
    const char* field;
    size_t limit;
    // A plain function pointer is enough, as the lambdas below capture nothing; it lets one loop
    // test the four strings alike.
    void (*set)(packed_msg&, std::string);
  };
  const limit_case cases[] = {
      {"date_time", PKT_DATE_LIMIT, [](packed_msg& m, std::string s) { m.date_time = s; }},
      {"to_user", PKT_TO_LIMIT, [](packed_msg& m, std::string s) { m.to_user = s; }},
      {"from_user", PKT_FROM_LIMIT, [](packed_msg& m, std::string s) { m.from_user = s; }},
      {"subject", PKT_SUBJECT_LIMIT, [](packed_msg& m, std::string s) { m.subject = s; }},
  };
  for (const auto& lc : cases) {
    // A string of exactly the limit is accepted and one character more is refused, so the limit
    // does not count the closing NUL.
    for (size_t extra : {size_t{0}, size_t{1}}) {
      auto ok = message("before");
      auto m = message("text");
      lc.set(m, std::string(lc.limit + extra, 'x'));
      auto c = read_bytes(packet_bytes(header_from(100, 2, 100, 1), {ok, m}));
      if (extra == 0) {
        EXPECT_EQ(c.outcome, packet_outcome::end) << lc.field;
        EXPECT_EQ(c.messages.size(), 2u) << lc.field;
      } else {
        EXPECT_EQ(c.outcome, packet_outcome::invalid_data) << lc.field;
        EXPECT_EQ(c.messages.size(), 1u) << lc.field;  // the one before the fault
      }
    }
  }
}

TEST(PacketReader, TextsLongerThanAnyBufferAreReadWhole) {
  std::string big(300000, 'a');
  // A carriage return in the middle must not end the text; only the NUL does. The message after it
  // shows that the reader then stands at the right offset.
  big[150000] = '\r';
  auto c = read_bytes(packet_bytes(header_from(100, 2, 100, 1), {message(big), message("next")}));
  ASSERT_EQ(c.messages.size(), 2u);
  EXPECT_EQ(c.messages[0].text, big);
  EXPECT_EQ(c.messages[1].text, "next");
}

// A text over the reader's limit is not read into memory: the reader stops there.
TEST(PacketReader, TextOverTheLimitIsNotReadFurther) {
  scratch_dir tmp;
  for (size_t extra : {size_t{0}, size_t{1}}) {
    write_file(tmp / "X.PKT",
               packet_bytes(header_from(100, 2, 100, 1),
                            {message("before"), message(std::string(100000 + extra, 'a'))}));
    // The reader is driven step by step here because the limit is set on it before the first
    // message is read. Texts of 100000 and 100001 bytes are tried: the first is a message, the
    // second too_big.
    packet_reader r(system_disk(), tmp / "X.PKT");
    r.set_text_limit(100000);
    ASSERT_TRUE(r.read_header());
    packed_msg m;
    ASSERT_EQ(r.next(m), packet_outcome::message);
    EXPECT_EQ(r.next(m), extra ? packet_outcome::too_big : packet_outcome::message) << extra;
    // Holds for both outcomes: even when the text is refused, no more than the limit is left in
    // `m`.
    EXPECT_LE(m.text.size(), 100000u);
  }
}

// A header string over its limit keeps no more than a byte past the limit, and a packet
// that ends inside it is still a short packet.
TEST(PacketReader, OverlongStringCutByTheEndIsAShortPacket) {
  auto m = message("text");
  m.subject = std::string(200000, 's');
  std::string whole = packet_bytes(header_from(100, 2, 100, 1), {m});
  EXPECT_EQ(read_bytes(whole).outcome, packet_outcome::invalid_data);
  // Behind the subject come its NUL, the five bytes of the text with its NUL, and the terminator's
  // two. Cutting 1000 bytes therefore ends the file inside the subject. The reader has to look on
  // for the NUL before it decides: found, the string is invalid data; not found, the packet is
  // short.
  EXPECT_EQ(read_bytes(whole.substr(0, whole.size() - 1000)).outcome, packet_outcome::short_packet);
}

// Every cut of a small packet reads the complete messages before the cut and reports a
// short packet; only the whole packet ends regularly.
TEST(PacketReader, CutAtEveryOffset) {
  std::vector<packed_msg> msgs = {message("AREA:ONE\rhello\r"), message("netmail\r", "Re: x")};
  std::string whole = packet_bytes(header_from(100, 2, 100, 1), msgs);
  std::vector<size_t> ends;  // offset just after each message
  // With no messages and no terminator this is the header alone, so each size noted below is the
  // offset at which that message is complete.
  std::string prefix = packet_bytes(header_from(100, 2, 100, 1), {}, false);
  for (const auto& m : msgs) {
    append_packed_msg(m, prefix);
    ends.push_back(prefix.size());
  }
  scratch_dir tmp;
  // Runs from the empty file to the whole packet. A cut just after the second message gives both
  // messages but still a short packet, because the terminator is missing; so does a cut between
  // the terminator's two bytes.
  for (size_t cut = 0; cut <= whole.size(); ++cut) {
    write_file(tmp / "X.PKT", whole.substr(0, cut));
    auto c = read_packet_file(system_disk(), tmp / "X.PKT");
    size_t complete = 0;
    for (size_t e : ends)
      if (cut >= e) ++complete;
    EXPECT_EQ(c.header_complete, cut >= PKT_HEADER_SIZE) << cut;
    EXPECT_EQ(c.messages.size(), complete) << cut;
    EXPECT_EQ(c.outcome, cut == whole.size() ? packet_outcome::end : packet_outcome::short_packet)
        << cut;
  }
}

TEST(PacketReader, RandomBytesNeverCrash) {
  // The fixed seed gives the same bytes on every run, so a failing round can be repeated.
  std::mt19937 rng(12345);
  scratch_dir tmp;
  for (int round = 0; round < 300; ++round) {
    std::string bytes(rng() % 2000, '\0');
    for (auto& ch : bytes) ch = static_cast<char>(rng());
    // Half the rounds start like a real packet so that the message loop is reached.
    if (round % 2 == 0 && bytes.size() > 60) {
      // Offset 58 is the first byte after the header: message type 2, low byte first.
      bytes[58] = 2;
      bytes[59] = 0;
    }
    write_file(tmp / "X.PKT", bytes);
    auto c = read_packet_file(system_disk(), tmp / "X.PKT");
    // The outcome depends on the random bytes, so it is not tested; the point is that the reader
    // comes back at all.
    EXPECT_TRUE(c.opened);
  }
}

TEST(PacketReader, MissingFileIsNotOpened) {
  scratch_dir tmp;
  EXPECT_FALSE(read_packet_file(system_disk(), tmp / "NONE.PKT").opened);
}

TEST(PacketPassword, Cases) {
  mailer_config cfg;
  cfg.addresses = {{1, 100, 1, 0}, {1, 100, 9, 0}};
  area_table areas;
  // The second word fills the header's eight password bytes, leaving no room for a NUL: the
  // comparison must stop at the field's end by itself.
  areas.passwords = {{{1, 100, 2, 0}, "SECRET"}, {{1, 100, 3, 0}, "EIGHTCHR"}};
  struct pw_case {
    const char* what;
    int16_t orig_node, dest_net, dest_node;
    std::string password;
    int16_t orig_zone;
    bool ok;
  };
  // A wrong password is refused only if the packet is addressed to one of our addresses and its
  // sender has a password listed. That is why "WRONG" to 200/5 and "anything" from 100/4 pass,
  // while an empty field from 100/2 does not. The word must match in full, though not in case:
  // "SECRETS" fails against "SECRET".
  const pw_case cases[] = {
      {"same word", 2, 100, 1, "SECRET", 0, true},
      {"lower case in the packet", 2, 100, 1, "secret", 0, true},
      {"to our second address", 2, 100, 9, "secret", 0, true},
      {"one character more", 2, 100, 1, "SECRETS", 0, false},
      {"wrong word", 2, 100, 1, "OTHER", 0, false},
      {"empty field", 2, 100, 1, "", 0, false},
      {"eight characters, no NUL", 3, 100, 1, "eightchr", 77, true},
      {"not addressed to us", 2, 200, 5, "WRONG", 0, true},
      {"maker has no password", 4, 100, 1, "anything", 0, true},
  };
  for (const auto& c : cases) {
    auto h = header_from(100, c.orig_node, c.dest_net, c.dest_node, c.password);
    h.orig_zone = c.orig_zone;
    EXPECT_EQ(packet_password_ok(h, cfg, areas), c.ok) << c.what;
  }
}

// A point of ours listed by its fakenet address (-POINTNET=6000, 6000/5) that sends a
// type 2+ packet under its 4D name 1:100/1.5 is the same system: its password is
// checked. Points of other nodes, and the same setup without a point net, are not it.
TEST(PacketPassword, APointOfOursUnderEitherName) {
  mailer_config cfg;
  cfg.addresses = {{1, 100, 1, 0}};
  area_table areas;
  areas.point_net = 6000;
  // One point is listed by its fakenet address and the other by its 4D address, so that the match
  // is tested in both directions: 6000/5 is 1:100/1.5, and 1:100/1.7 is 6000/7.
  areas.passwords = {{{1, 6000, 5, 0}, "PTPASS"}, {{1, 100, 1, 7}, "FOURD"}};
  struct pw_case {
    const char* what;
    ftn_address from;
    const char* password;
    int16_t point_net;
    bool ok;
  };
  // A wrong word that passes means that no listed password was found for the sender. So 1:100/2.5
  // is not taken for 6000/5, since its node is not ours, and with point net 0 the name 1:100/1.5
  // no longer leads to the entry 6000/5.
  const pw_case cases[] = {
      {"4D name, right word", {1, 100, 1, 5}, "ptpass", 6000, true},
      {"4D name, wrong word", {1, 100, 1, 5}, "WRONG", 6000, false},
      {"fakenet name, wrong word", {1, 6000, 5, 0}, "WRONG", 6000, false},
      {"4D listing, fakenet sender", {1, 6000, 7, 0}, "WRONG", 6000, false},
      {"4D listing, 4D sender", {1, 100, 1, 7}, "fourd", 6000, true},
      {"a point of another node", {1, 100, 2, 5}, "WRONG", 6000, true},
      {"no point net", {1, 100, 1, 5}, "WRONG", 0, true},
  };
  for (const auto& c : cases) {
    areas.point_net = c.point_net;
    pkt_header h = header_from(c.from.net, c.from.node, 100, 1, c.password);
    std::array<uint8_t, PKT_HEADER_SIZE> raw{};
    encode_pkt_header(h, raw);
    // header_from knows only net and node, so the point has to be put into the encoded bytes as a
    // type 2+ address. This comes after encode_pkt_header, which fills the buffer, and before the
    // decoding that brings the point back into `h`.
    write_packet_ends(packet_ends{c.from, {1, 100, 1, 0}, true}, raw);
    decode_pkt_header(raw, h);
    EXPECT_EQ(packet_password_ok(h, cfg, areas), c.ok) << c.what;
  }
}

}  // namespace
}  // namespace zv
