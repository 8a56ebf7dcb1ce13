#include "pack/netmail_plan.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "ftn/packet_format.h"
#include "pack/pack_test_support.h"

namespace zv {
namespace {

TEST(NextHop, LinksPointsAndRoutes) {
  netmail_settings s;
  address_context ctx{1, ftn_address{1, 100, 1, 0}};
  ASSERT_EQ(read_route_value("1:100/2 *", ctx, s), "");
  ASSERT_EQ(read_route_value("2:250/1 2:*", ctx, s), "");
  ASSERT_EQ(read_route_value("1:100/1 1:300/*", ctx, s), "");  // misconfigured: to itself
  mailer_config own;
  own.addresses = {{1, 100, 1, 0}, {2, 250, 5, 0}};
  pack_view v;
  v.config = &own;
  v.links = {{1, 100, 2, 0}, {1, 100, 3, 0}, {1, 100, 1, 7}, {2, 250, 1, 0}};
  v.settings = &s;
  struct row {
    ftn_address dest;
    std::optional<ftn_address> hop;
  } rows[] = {
      {{1, 100, 3, 0}, ftn_address{1, 100, 3, 0}},  // a link
      {{1, 100, 3, 4}, ftn_address{1, 100, 3, 0}},  // a link's point: to the link
      {{1, 100, 1, 7}, ftn_address{1, 100, 1, 7}},  // our point that is a link
      {{1, 100, 1, 8}, std::nullopt},               // our point that is none: not up a route
      {{1, 200, 9, 0}, ftn_address{1, 100, 2, 0}},  // everything else
      {{2, 999, 9, 2}, ftn_address{2, 250, 1, 0}},  // zone 2
      {{1, 300, 1, 0}, std::nullopt},               // the route leads back here
  };
  for (const row& r : rows) EXPECT_EQ(next_hop(v, r.dest), r.hop) << format_address(r.dest);
  v.settings = nullptr;
  EXPECT_EQ(next_hop(v, ftn_address{1, 200, 9, 0}), std::nullopt);  // no routes at all

  // A point (2:5020/100.1) keeps its own netmail and sends the rest to its boss, with
  // or without a route or a link naming it.
  mailer_config point;
  point.addresses = {{2, 5020, 100, 1}};
  pack_view pv;
  pv.config = &point;
  struct point_row {
    std::vector<ftn_address> links;
    ftn_address dest;
    std::optional<ftn_address> hop;
  } point_rows[] = {
      {{{2, 5020, 100, 0}}, {2, 5020, 100, 1}, std::nullopt},  // ours
      {{{2, 5020, 100, 0}}, {2, 5020, 100, 0}, ftn_address{2, 5020, 100, 0}},
      {{{2, 5020, 100, 0}}, {2, 5020, 100, 2}, ftn_address{2, 5020, 100, 0}},  // a sibling
      {{{2, 5020, 100, 0}}, {1, 100, 2, 0}, ftn_address{2, 5020, 100, 0}},
      {{}, {2, 5030, 7, 0}, ftn_address{2, 5020, 100, 0}},  // no link listed
      {{{2, 5030, 7, 0}}, {2, 5030, 7, 0}, ftn_address{2, 5030, 7, 0}},  // a direct link
  };
  for (const point_row& r : point_rows) {
    pv.links = r.links;
    EXPECT_EQ(next_hop(pv, r.dest), r.hop) << format_address(r.dest);
  }
}

TEST(NetmailFlavour, FromBitsAndFlags) {
  struct row {
    uint16_t attribute;
    const char* text;
    bso_flavour want;
  } rows[] = {
      {0, "", bso_flavour::normal},
      {MSG_CRASH, "", bso_flavour::crash},
      {MSG_HOLD, "", bso_flavour::hold},
      {MSG_CRASH | MSG_HOLD, "", bso_flavour::hold},
      {0,
       "\x01"
       "FLAGS DIR\r",
       bso_flavour::direct},
      {0,
       "\x01"
       "FLAGS IMM\r",
       bso_flavour::direct},
      {MSG_CRASH,
       "\x01"
       "FLAGS DIR\r",
       bso_flavour::crash},
  };
  for (const row& r : rows)
    EXPECT_EQ(netmail_flavour(r.attribute, read_netmail_kludges(r.text)), r.want)
        << r.attribute << r.text;
}

using pack_testing::netmail_header;

TEST(ReadNetmailEnds, ZonesFromIntlPointsFromFmptAndTopt) {
  msg_header h = netmail_header("x", 0);
  netmail_ends e = read_netmail_ends(h, read_netmail_kludges(""), 1);
  EXPECT_EQ(e.dest, (ftn_address{1, 1, 2, 0}));  // the header's net and node
  e = read_netmail_ends(h,
                        read_netmail_kludges("\x01INTL 2:250/7 1:100/1\r\x01TOPT 3\r\x01"
                                             "FMPT 4\r"),
                        1);
  EXPECT_EQ(e.dest, (ftn_address{2, 250, 7, 3}));  // the zone gate's 1/2 gives way to INTL
  EXPECT_EQ(e.orig, (ftn_address{1, 100, 1, 4}));
}

// The five strings and the text of one packed message.
struct unpacked {
  uint16_t attribute = 0;
  int16_t dest_net = 0, dest_node = 0;
  std::string date, to, from, subject, text;
};
unpacked unpack(const std::string& bytes) {
  unpacked u;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  u.dest_node = get_i16(p + 4);
  u.dest_net = get_i16(p + 8);
  u.attribute = get_u16(p + 10);
  size_t pos = PACKED_FIXED_SIZE;
  std::string* fields[] = {&u.date, &u.to, &u.from, &u.subject, &u.text};
  for (std::string* f : fields) {
    size_t end = bytes.find('\0', pos);
    *f = bytes.substr(pos, end - pos);
    pos = end + 1;
  }
  EXPECT_EQ(pos, bytes.size());
  return u;
}

TEST(PackedNetmail, WhatTheNextSystemGets) {
  const netmail_ends ends{{1, 100, 1, 0}, {2, 250, 7, 0}};
  const ftn_address via{1, 100, 1, 0};
  const char* stamp = "@20260105.140709 Zelvanor V3.31P";
  // Netmail without INTL: one is added in front, a Via line at the end; local bits go.
  unpacked u = unpack(packed_netmail(
      netmail_header("Hi", MSG_PRIVATE | MSG_CRASH | MSG_LOCAL | MSG_KILL_SENT | MSG_IN_TRANSIT),
      "Hello\rBye", ends, via, stamp));
  EXPECT_EQ(
      u.text,
      "\x01INTL 2:250/7 1:100/1\rHello\rBye\r\x01Via 1:100/1 @20260105.140709 Zelvanor V3.31P\r");
  EXPECT_EQ(u.attribute, MSG_PRIVATE | MSG_CRASH);
  EXPECT_EQ(u.dest_net, 250);
  EXPECT_EQ(u.dest_node, 7);
  EXPECT_EQ(u.date, "05 Jan 26 14:07:09");
  EXPECT_EQ(u.to, "Bob");
  EXPECT_EQ(u.subject, "Hi");
  // An INTL of its own stays the only one; the text ends at a NUL.
  u = unpack(packed_netmail(netmail_header("Hi", 0),
                            std::string("\x01INTL 2:250/7 1:100/1\rA\r\0junk", 28), ends, via,
                            stamp));
  EXPECT_EQ(u.text,
            "\x01INTL 2:250/7 1:100/1\rA\r\x01Via 1:100/1 @20260105.140709 Zelvanor V3.31P\r");
  // Echomail (EXPORT's netmail output) goes as stored.
  u = unpack(packed_netmail(netmail_header("Echo", 0), "AREA:TECH\rHi\r", ends, via, stamp));
  EXPECT_EQ(u.text, "AREA:TECH\rHi\r");
  // A file attach names its files without their directories.
  u = unpack(packed_netmail(netmail_header("C:\\FILES\\A.ZIP /srv/b.zip c.txt", MSG_FILE_ATTACHED),
                            "x\r", ends, via, stamp));
  EXPECT_EQ(u.subject, "A.ZIP b.zip c.txt");
  EXPECT_EQ(u.attribute, MSG_FILE_ATTACHED);
  // A date that fills 19 bytes before the stamp marker loses the marker only.
  msg_header h = netmail_header("Hi", 0);
  set_field(h.date_time, "Tue  5 Jan 26 14:07");
  h.date_time[19] = static_cast<char>(STAMP_MARKER);
  EXPECT_EQ(unpack(packed_netmail(h, "x", ends, via, stamp)).date, "Tue  5 Jan 26 14:07");
}

TEST(NetmailKinds, ArcmailAttachAndFlowPrefix) {
  msg_header h = netmail_header("00000003.MO1", MSG_FILE_ATTACHED | MSG_LOCAL | MSG_KILL_SENT);
  set_field(h.from_user, "ARCmail");
  set_field(h.to_user, "SysOp");
  EXPECT_TRUE(is_arcmail_attach(h));
  set_field(h.to_user, "Bob");
  EXPECT_FALSE(is_arcmail_attach(h));
  EXPECT_EQ(flow_prefix(read_netmail_kludges("\x01"
                                             "FLAGS KFS\r")),
            "^");
  EXPECT_EQ(flow_prefix(read_netmail_kludges("\x01"
                                             "FLAGS TFS\r")),
            "#");
  EXPECT_EQ(flow_prefix(read_netmail_kludges("")), "");
}

}  // namespace
}  // namespace zv
