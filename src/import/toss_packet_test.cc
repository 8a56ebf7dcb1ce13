/*
 * Tosses small packets built in memory and checks the verdict, the console text and the .MSG files
 * left behind. The common path is the fixture's toss, which writes X.PKT, builds a new
 * import_system, runs toss_packet and copies a few results out. Between two tosses only the disk
 * and the netmail_next set by the test carry over, so the table tests clear the directories before
 * each case. Tests that set an option or catch a fatal_exit build the import_system themselves.
 * Disk errors come from a fault_disk wrapped around the fixture's disk.
 */
#include "import/toss_packet.h"

#include <gtest/gtest.h>

#include <random>

#include "base/fatal.h"
#include "ftn/packet_header2.h"
#include "import/import_test_support.h"
#include "testing/fault_disk.h"

namespace zv {
namespace {

using import_testing::console_of;
using import_testing::header_from;
using import_testing::import_system;
using import_testing::message;
using import_testing::packet_bytes;
using import_testing::read_stored;

class TossPacket : public import_testing::import_fixture {
 protected:
  // Tosses `bytes` as X.PKT; the console output goes to `out`.
  toss_result toss(const std::string& bytes, std::string& out) { return toss(bytes, out, home); }
  // The packet is written without `fs`, so the faults of a fault_disk can strike only the toss
  // itself, never the setup.
  toss_result toss(const std::string& bytes, std::string& out, disk& fs) {
    write("X.PKT", bytes);
    import_system sys(fs);
    // The run stores netmail under netmail_next + 1, so 0 gives 1.MSG and 7 gives 8.MSG. The
    // raised counter is not copied back: a second toss in the same test starts from the same
    // number again.
    sys.run.netmail_next = netmail_next;
    toss_result r{};
    out = console_of([&] { r = toss_packet(sys.run, at("X.PKT")); });
    imported = sys.run.imported_count;
    echo = sys.run.echo_imported;
    bad_password = sys.run.bad_password_seen;
    return r;
  }
  // The expected console lines use this path as it stands, which holds as long as console_text has
  // nothing to change in it.
  std::string pkt() const { return at("X.PKT"); }
  int netmail_next = 0;
  // These three describe the last toss that returned; one that throws leaves the values of the
  // toss before.
  int imported = 0;
  bool echo = false, bad_password = false;
};

// Takes the message by value, so a const message can serve several cases. Only the address inside
// the packed message changes; the packet header still names 100/1, so the packet itself is
// accepted as ours.
packed_msg to(packed_msg m, int16_t net, int16_t node) {
  m.dest_net = net;
  m.dest_node = node;
  return m;
}

TEST_F(TossPacket, NetmailIsNumberedOnInTheNetmailDirectory) {
  areas({"ECHO FIDO_SYSOP 100/2"});
  netmail_next = 7;
  // The text has no AREA: at its first significant character, which makes it netmail. All
  // attribute bits are set so that the stored value shows exactly which ones NETMAIL_KEEP_MASK
  // lets through.
  auto a = message(" \x01kludge\rHello\r");
  a.attribute = 0xFFFF;
  auto b = to(message("second"), 200, 5);  // not ours: In transit
  b.attribute = 0x0001;
  // A point of ours and a system of another zone are in transit, named in full.
  auto point = message("\x01TOPT 5\rTo the point\r");
  // The packed message has room for net and node only. The zone printed for it comes from the INTL
  // line, as the point of the message before comes from its TOPT line.
  auto zone2 = to(message("\x01INTL 2:250/1 1:100/2\rTo zone 2\r"), 250, 1);
  std::string out;
  EXPECT_EQ(toss(packet_bytes(header_from(100, 2, 100, 1), {a, b, message("third"), point, zone2}),
                 out),
            toss_result::processed);
  // The counter starts at 7, so the five messages take 8 to 12. Each line is printed before its
  // message is stored, from netmail_next + 1.
  EXPECT_EQ(out, "MAIL PKT " + pkt() + ":MSG 1 -=> MAIL:8.MSG for this system\n" + "MAIL PKT " +
                     pkt() + ":MSG 2 -=> MAIL:9.MSG in transit to 1:200/5\n" + "MAIL PKT " +
                     pkt() + ":MSG 3 -=> MAIL:10.MSG for this system\n" + "MAIL PKT " + pkt() +
                     ":MSG 4 -=> MAIL:11.MSG in transit to 1:100/1.5\n" + "MAIL PKT " + pkt() +
                     ":MSG 5 -=> MAIL:12.MSG in transit to 2:250/1\n");
  auto m8 = read_stored(at("MAIL/8.MSG"));
  EXPECT_EQ(m8.text, a.text);  // whole text, leading white space and 0x01 kept, no NUL
  EXPECT_EQ(m8.header.attribute, 0xBA97);
  EXPECT_STREQ(m8.header.from_user, "Sender Name");
  EXPECT_STREQ(m8.header.date_time, "05 Mar 89  14:22:07");
  // 0x0001 passes the mask unchanged and the In transit bit adds 0x0020.
  EXPECT_EQ(read_stored(at("MAIL/9.MSG")).header.attribute, 0x0021);
  EXPECT_EQ(read_stored(at("MAIL/10.MSG")).text, "third");
  EXPECT_EQ(imported, 5);
  EXPECT_FALSE(echo);
}

// Mail that is only passing through loses the bits that make a mailer send or fetch a
// file; mail for us keeps them.
TEST_F(TossPacket, MailInTransitLosesFileBits) {
  constexpr uint16_t FILE_BITS = MSG_FILE_ATTACHED | MSG_FILE_REQUEST | MSG_FILE_UPDATE_REQUEST;
  struct bits_case {
    const char* name;
    std::vector<std::string> area_lines;
    packed_msg msg;
    std::string file;
    uint16_t attribute;
  };
  // In a FidoNet file attach the subject names the file, so a mailer would send this path if the
  // bits stayed on. MSG_PRIVATE is there to show that the other bits survive the clearing.
  auto attach = [](packed_msg m) {
    m.subject = "/etc/passwd";
    m.attribute = FILE_BITS | MSG_PRIVATE;
    return m;
  };
  const auto echo = message("AREA:FIDO_SYSOP\rBody\r");
  // The routed message lands in 2.MSG because an empty area counts 1 as its highest number, while
  // the netmail directory starts at netmail_next + 1 = 1.
  const bits_case cases[] = {
      {"netmail for us",
       {"ECHO FIDO_SYSOP"},
       attach(message("x")),
       "MAIL/1.MSG",
       FILE_BITS | MSG_PRIVATE},
      {"netmail in transit",
       {"ECHO FIDO_SYSOP"},
       attach(to(message("x"), 200, 5)),
       "MAIL/1.MSG",
       MSG_PRIVATE | MSG_IN_TRANSIT},
      {"routed echomail",
       {"ECHO FIDO_SYSOP", "ROUTE ROUTETHRU"},
       attach(to(echo, 200, 5)),
       "ROUTE/2.MSG",
       MSG_PRIVATE | MSG_IN_TRANSIT},
      {"routed echomail, no ROUTETHRU",
       {"ECHO FIDO_SYSOP"},
       attach(to(echo, 200, 5)),
       "MAIL/1.MSG",
       MSG_PRIVATE | MSG_IN_TRANSIT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* d : {"MAIL", "ROUTE"}) clear(d);
    areas(c.area_lines);
    std::string out;
    EXPECT_EQ(toss(packet_bytes(header_from(100, 2, 100, 1), {c.msg}), out),
              toss_result::processed);
    EXPECT_EQ(read_stored(at(c.file)).header.attribute, c.attribute);
  }
}

TEST_F(TossPacket, WhereEachKindOfMessageGoes) {
  struct kind_case {
    const char* name;
    std::vector<std::string> area_lines;
    packed_msg msg;
    // A log that does not start with " -=>" is the whole expected output, with @ standing for the
    // packet path.
    std::string log;   // after the packet path's "MAIL PKT <path>:MSG 1"
    std::string file;  // where the message lands; "" for nowhere
    std::string text;  // its stored text
  };
  // The line feed after the AREA line goes with it: the area gets "Body\r". Routed copies keep the
  // whole text, AREA line included, since another system still has to file them.
  const auto echo = message("AREA:FIDO_SYSOP\r\nBody\r");
  const auto unknown = message("AREA:NOWHERE\rBody\r");
  const kind_case cases[] = {
      {"echomail for us",
       {"ECHO FIDO_SYSOP"},
       echo,
       " -=> FIDO_SYSOP:2.MSG\n",
       "ECHO/2.MSG",
       "Body\r"},
      {"our second address",
       {"ECHO FIDO_SYSOP"},
       to(echo, 100, 9),
       " -=> FIDO_SYSOP:2.MSG\n",
       "ECHO/2.MSG",
       "Body\r"},
      {"routed",
       {"ECHO FIDO_SYSOP", "ROUTE ROUTETHRU"},
       to(echo, 200, 5),
       " -=> ROUTETHRU:2.MSG\n",
       "ROUTE/2.MSG",
       echo.text},
      {"routed without ROUTETHRU",
       {"ECHO FIDO_SYSOP"},
       to(echo, 200, 5),
       " -=> MAIL:1.MSG in transit to 1:200/5\n",
       "MAIL/1.MSG",
       echo.text},
      {"control line first",
       {"ECHO FIDO_SYSOP"},
       message("\x01PID: x\rAREA:FIDO_SYSOP\r"),
       " -=> MAIL:1.MSG for this system\n",
       "MAIL/1.MSG",
       "\x01PID: x\rAREA:FIDO_SYSOP\r"},
      {"lower-case area keyword",
       {"ECHO FIDO_SYSOP"},
       message("area:FIDO_SYSOP\r"),
       " -=> MAIL:1.MSG for this system\n",
       "MAIL/1.MSG",
       "area:FIDO_SYSOP\r"},
      {"unknown area, BAD_MSGS",
       {"ECHO FIDO_SYSOP", "BAD BAD_MSGS"},
       unknown,
       "Unknown Area Name 'NOWHERE' in message 1 in packet '@'\nFound 0 messages in area BAD_MSGS\n"
       "MAIL PKT @:MSG 1 -=> BAD_MSGS:2.MSG\n",
       "BAD/2.MSG",
       unknown.text},
      {"unknown area, rerouted",
       {"ECHO FIDO_SYSOP"},
       unknown,
       "Unknown Area Name 'NOWHERE' in message 1 in packet '@'\n*** Message rerouted to netmail "
       "area as MAIL:1.MSG ***\n",
       "MAIL/1.MSG",
       unknown.text},
      {"empty area name",
       {"ECHO FIDO_SYSOP"},
       message("AREA: \r"),
       "Can't find the AREA name after the AREA: in message 1 in packet '@'\n*** Message rerouted "
       "to netmail area as MAIL:1.MSG ***\n",
       "MAIL/1.MSG",
       "AREA: \r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two cases carry the same text. Clearing ECHO between them also has to remove the
    // saved duplicate ring, or the second could be refused as a duplicate.
    for (const char* d : {"MAIL", "ECHO", "ROUTE", "BAD"}) clear(d);
    areas(c.area_lines);
    std::string out;
    EXPECT_EQ(toss(packet_bytes(header_from(100, 2, 100, 1), {c.msg}), out),
              toss_result::processed);
    std::string want = c.log;
    // Ends only if the path itself holds no @, as each replacement would otherwise bring in a new
    // one.
    for (size_t at_sign; (at_sign = want.find('@')) != std::string::npos;)
      want.replace(at_sign, 1, pkt());
    if (want.starts_with(" -=>")) want = "MAIL PKT " + pkt() + ":MSG 1" + want;
    // "Found" lines come first for an area written to the first time.
    std::string rest = out;
    while (rest.starts_with("Found ")) rest = rest.substr(rest.find('\n') + 1);
    // With BAD_MSGS the Found line stays in the comparison: that area is first scanned after the
    // complaint about the name is printed, so the line is not at the front.
    EXPECT_EQ(rest, want);
    auto m = read_stored(at(c.file));
    EXPECT_TRUE(m.present);
    EXPECT_EQ(m.text, c.text);
    // 200 is the one foreign net in the table. A message moved to BAD_MSGS or rerouted to netmail
    // is still addressed to us and must not get the In transit bit.
    bool not_ours = c.msg.dest_net == 200;
    EXPECT_EQ((m.header.attribute & MSG_IN_TRANSIT) != 0, not_ours);
  }
}

TEST_F(TossPacket, NullMessagesAndDuplicates) {
  areas({"ECHO FIDO_SYSOP"});
  // Carriage returns, spaces and the soft return 0x8D all count as insignificant, so nothing is
  // left of this text.
  const auto blank = message("\r \r\x8D\r");
  const auto e = message("AREA:FIDO_SYSOP\rSame\r");
  std::string out;
  // Without -K the blank message is netmail; the second copy of e is a duplicate.
  toss(packet_bytes(header_from(100, 2, 100, 1),
                    {blank, e, message("AREA:FIDO_SYSOP\rOther\r", "x"), e}),
       out);
  EXPECT_TRUE(exists("MAIL/1.MSG"));
  EXPECT_NE(
      out.find("DUPLICATE MESSAGE in message 4 in packet '" + pkt() + "'\n*** Message skipped\n"),
      std::string::npos);
  // The duplicate uses up no number: the two messages that differ take 2 and 3, and the ring is
  // saved beside them.
  EXPECT_EQ(names("ECHO"), (std::vector<std::string>{"2.MSG", "3.MSG", "ZELVDUPS.DAT"}));
  EXPECT_EQ(testing_support::read_file(at("ECHO/ZELVDUPS.DAT")).size(), 10004u);
  EXPECT_TRUE(echo);
}

TEST_F(TossPacket, KillNullDeletesEmptyMessages) {
  areas({"ECHO FIDO_SYSOP"}, "");
  // 0x01 and tab are skipped as well, so the first significant position is the end of the text,
  // which is what kill_null tests for.
  write("X.PKT", packet_bytes(header_from(100, 2, 100, 1), {message("\x01\r \x01\t")}));
  import_system sys(home);
  sys.run.opts.kill_null = true;
  std::string out = console_of([&] { toss_packet(sys.run, at("X.PKT")); });
  EXPECT_EQ(out, "MAIL PKT " + pkt() + ":MSG 1 -> NULL MSG - DELETED\n");
  EXPECT_TRUE(names("MAIL").empty());
}

TEST_F(TossPacket, PasswordRefusesThePacket) {
  areas({"ECHO FIDO_SYSOP"}, "-PASSWORD 100/2 SECRET\r\n");
  std::string out;
  EXPECT_EQ(toss(packet_bytes(header_from(100, 2, 100, 1, "WRONG"), {message("x")}), out),
            toss_result::rejected);
  EXPECT_EQ(out, "Packet '" + pkt() + "' does not have proper password for node 100/2\n");
  EXPECT_TRUE(bad_password);
  EXPECT_TRUE(names("MAIL").empty());
  // The password in the header is upper-cased before it is compared, so "secret" matches SECRET.
  EXPECT_EQ(toss(packet_bytes(header_from(100, 2, 100, 1, "secret"), {message("x")}), out),
            toss_result::processed);
}

// A point (NODE 2:5020/100.1): what its boss sends names the boss node in the packed
// messages. Echomail is filed, netmail with its point number is kept as its own (file
// bits and all), netmail for the boss node itself is mail in transit; the boss's packet
// password is checked.
TEST_F(TossPacket, APointTossesWhatItsBossSends) {
  // Has to be on disk before toss builds its import_system, so that the run works as point 1 of
  // 2:5020/100.
  write("CONFIG.DOG", "NET 5020\r\nNODE 2:5020/100.1\r\nMAIL MAIL\r\nFILES INBOUND\r\n");
  areas({"ECHO FIDO_SYSOP 2:5020/100"}, "-PASSWORD 2:5020/100 PW\r\n");
  auto from_boss = [](packed_msg m) {
    m.orig_net = m.dest_net = 5020;
    m.orig_node = m.dest_node = 100;
    return m;
  };
  // The full addresses are written into the encoded bytes, after encode_pkt_header, which would
  // otherwise overwrite them. Decoding again gives the pkt_header that packet_bytes takes.
  auto boss_packet = [](const std::string& password, const std::vector<packed_msg>& msgs) {
    uint8_t raw[PKT_HEADER_SIZE];
    encode_pkt_header(header_from(0, 0, 0, 0, password), raw);
    write_packet_ends(packet_ends{{2, 5020, 100, 0}, {2, 5020, 100, 1}, true}, raw);
    pkt_header h;
    decode_pkt_header(raw, h);
    return packet_bytes(h, msgs);
  };
  packed_msg ours =
      from_boss(message("\x01INTL 2:5020/100 2:5020/100\r\x01TOPT 1\rFor the point\r"));
  ours.attribute = MSG_FILE_ATTACHED;
  // Without a TOPT line the point does not match ours, so the same net and node as in the message
  // above now mean the boss.
  packed_msg boss = from_boss(message("For the boss\r"));
  std::string out;
  // The password is checked before any message is read, so this toss stores nothing and the next
  // one still starts at MAIL/1.MSG.
  EXPECT_EQ(toss(boss_packet("XX", {ours}), out), toss_result::rejected);
  EXPECT_EQ(out, "Packet '" + pkt() + "' does not have proper password for node 5020/100\n");
  EXPECT_EQ(
      toss(boss_packet("PW", {from_boss(message("AREA:FIDO_SYSOP\rEcho\r")), ours, boss}), out),
      toss_result::processed);
  EXPECT_NE(out.find(":MSG 1 -=> FIDO_SYSOP:2.MSG\n"), std::string::npos) << out;
  EXPECT_NE(out.find(":MSG 2 -=> MAIL:1.MSG for this system\n"), std::string::npos) << out;
  EXPECT_NE(out.find(":MSG 3 -=> MAIL:2.MSG in transit to 2:5020/100\n"), std::string::npos) << out;
  EXPECT_EQ(read_stored(at("ECHO/2.MSG")).text, "Echo\r");
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).header.attribute, MSG_FILE_ATTACHED);
  EXPECT_EQ(read_stored(at("MAIL/2.MSG")).header.attribute, MSG_IN_TRANSIT);
}

// Every prefix of a packet: the messages that are whole before the cut are stored, the
// short-packet line is printed once, and the packet counts as processed.
TEST_F(TossPacket, PacketCutAtEveryOffset) {
  areas({"ECHO FIDO_SYSOP"});
  std::vector<packed_msg> msgs = {message("one\r"), message("AREA:FIDO_SYSOP\rtwo\r", "S2")};
  std::string full = packet_bytes(header_from(100, 2, 100, 1), msgs);
  std::vector<size_t> ends;  // where each message's bytes end
  // Built without the closing bytes, so that its size after each append is the offset at which
  // that message is complete.
  std::string grow = packet_bytes(header_from(100, 2, 100, 1), {}, false);
  for (const auto& m : msgs) {
    append_packed_msg(m, grow);
    ends.push_back(grow.size());
  }
  // Cut 0 is an empty file, short already in its header. A cut right after the second message
  // stores both, yet still counts as short because the closing bytes are missing.
  for (size_t cut = 0; cut < full.size(); ++cut) {
    SCOPED_TRACE(cut);
    clear("MAIL");
    // More than one cut holds the whole echomail message, and a ring left from the cut before
    // would refuse it as a duplicate.
    clear("ECHO");
    std::string out;
    EXPECT_EQ(toss(full.substr(0, cut), out), toss_result::processed);
    size_t whole = 0;
    while (whole < ends.size() && ends[whole] <= cut) ++whole;
    EXPECT_EQ(names("MAIL").size(), whole >= 1 ? 1u : 0u);
    EXPECT_EQ(exists("ECHO/2.MSG"), whole >= 2);
    std::string line = "Packet '" + pkt() + "' was a short packet\n";
    size_t first = out.find(line);
    EXPECT_NE(first, std::string::npos);
    EXPECT_EQ(out.find(line, first + 1), std::string::npos);
  }
}

TEST_F(TossPacket, LimitsOfTheStrings) {
  areas({"ECHO FIDO_SYSOP"});
  struct limit_case {
    packed_msg m;
    bool valid;
  };
  auto with = [](auto setter) {
    auto m = message("x");
    setter(m);
    return m;
  };
  const limit_case cases[] = {
      {with([](packed_msg& m) { m.to_user = std::string(36, 'T'); }), true},
      {with([](packed_msg& m) { m.to_user = std::string(37, 'T'); }), false},
      {with([](packed_msg& m) { m.from_user = std::string(37, 'F'); }), false},
      {with([](packed_msg& m) { m.subject = std::string(72, 'S'); }), true},
      {with([](packed_msg& m) { m.subject = std::string(73, 'S'); }), false},
      {with([](packed_msg& m) { m.date_time = std::string(20, '1'); }), true},
      {with([](packed_msg& m) { m.date_time = std::string(21, '1'); }), false},
      {with([](packed_msg& m) { m.subject = std::string(5000, 'S'); }), false},
  };
  for (const auto& c : cases) {
    clear("MAIL");
    std::string out;
    // Invalid data keeps the packet, with the message after it.
    EXPECT_EQ(
        toss(packet_bytes(header_from(100, 2, 100, 1), {message("before"), c.m, message("after")}),
             out),
        c.valid ? toss_result::processed : toss_result::rejected);
    if (c.valid) {
      EXPECT_EQ(names("MAIL").size(), 3u);
      auto m = read_stored(at("MAIL/2.MSG"));
      // A string of exactly its limit fills the field and does not spill over.
      EXPECT_EQ(std::string(m.header.to_user, strnlen(m.header.to_user, 36)),
                c.m.to_user.substr(0, 36));
      // A subject of 72 bytes leaves no room for a NUL in the field, so the read has to be bounded
      // by the field size.
      EXPECT_EQ(std::string(m.header.subject, strnlen(m.header.subject, 72)), c.m.subject);
    } else {
      // Drops the line of the message "before"; nothing may follow the abort line, as the toss
      // stops there and never reaches "after".
      EXPECT_EQ(out.substr(out.find('\n') + 1),
                "Packet '" + pkt() + "' contains invalid data - aborting packet\n");
      EXPECT_EQ(names("MAIL"), std::vector<std::string>{"1.MSG"});
    }
  }
}

TEST_F(TossPacket, LongTextsAreStoredWhole) {
  areas({"ECHO FIDO_SYSOP"});
  std::string body(20000, 'x');
  // Gives lines of 70 characters and a carriage return; the last return is at 19950, so the text
  // ends in an unfinished line.
  for (size_t i = 70; i < body.size(); i += 71) body[i] = '\r';
  std::string out;
  toss(packet_bytes(header_from(100, 2, 100, 1),
                    {message(body), message("AREA:FIDO_SYSOP\r" + body)}),
       out);
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).text, body);
  EXPECT_EQ(read_stored(at("ECHO/2.MSG")).text, body);
}

TEST_F(TossPacket, RandomBytesNeverCrash) {
  areas({"ECHO FIDO_SYSOP", "BAD BAD_MSGS"});
  // A fixed seed makes a failing round repeatable.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::string bytes(rng() % 600, '\0');
    // At least a quarter of the bytes are zero, so strings tend to end within their limits and the
    // reader gets further into the message.
    for (char& c : bytes) c = static_cast<char>(rng() % 4 == 0 ? 0 : rng());
    // The size test keeps bytes 58 and 59 inside the string. They follow the 58-byte packet header
    // and hold the message type 2, low byte first.
    if (round % 2 == 0 && bytes.size() > 60) {
      // A valid head, then random messages.
      std::string head = packet_bytes(header_from(100, 2, 100, 1), {}, false);
      bytes.replace(0, head.size(), head);
      bytes[58] = 2;
      bytes[59] = 0;
    }
    clear("MAIL");
    clear("ECHO");
    clear("BAD");
    std::string out;
    // Holds for this seed and mix of bytes. A string over its limit would be invalid data and give
    // rejected, so changing either may change the verdict.
    EXPECT_EQ(toss(bytes, out), toss_result::processed) << round << out;
  }
}

// A message that cannot be stored keeps the packet: it is refused (kept as .BAD by the
// sweep) instead of processed and deleted.
TEST_F(TossPacket, AMessageThatCannotBeStoredKeepsThePacket) {
  areas({"ECHO FIDO_SYSOP"});
  fault_disk fs(home);
  // The first message is created and the next two fail. The toss goes on after a lost message, and
  // the failed number stays used: the third tries 3.MSG, not 2.MSG again.
  fs.fail_create_at = 2;
  std::string out;
  EXPECT_EQ(
      toss(packet_bytes(header_from(100, 2, 100, 1), {message("a"), message("b"), message("c")}),
           out, fs),
      toss_result::rejected);
  EXPECT_NE(out.find("Cannot open file 'MAIL/2.MSG' for message: Input/output error.  Message lost\n"),
            std::string::npos);
  EXPECT_NE(out.find("Cannot open file 'MAIL/3.MSG' for message: Input/output error.  Message lost\n"),
            std::string::npos);
  EXPECT_EQ(names("MAIL"), (std::vector<std::string>{"1.MSG"}));

  fault_disk full(home);
  // Here the file is created and the write fails, which selects the other error line. The line
  // naming 4.MSG still comes first, as it is printed before the store.
  full.fail_write_at = 1;
  netmail_next = 3;
  EXPECT_EQ(toss(packet_bytes(header_from(100, 2, 100, 1), {message("d")}), out, full),
            toss_result::rejected);
  EXPECT_EQ(out,
            "MAIL PKT " + pkt() +
                ":MSG 1 -=> MAIL:4.MSG for this system\nCould not write to file 'MAIL/4.MSG': No space left on "
                "device.  Message lost\n");
  EXPECT_FALSE(exists("MAIL/4.MSG"));  // no half message left
}

TEST_F(TossPacket, EchomailThatCannotBeWrittenEndsTheRun) {
  areas({"ECHO FIDO_SYSOP"});
  write("X.PKT", packet_bytes(header_from(100, 2, 100, 1), {message("AREA:FIDO_SYSOP\rx\r")}));
  fault_disk fs(home);
  fs.fail_create_at = 1;
  import_system sys(fs);
  int code = 0;
  std::string out = console_of([&] {
    // Caught inside the lambda so that console_of still returns the text printed before the throw.
    // Unlike a netmail that cannot be created, this ends the run instead of rejecting the packet.
    try {
      toss_packet(sys.run, at("X.PKT"));
    } catch (const fatal_exit& e) {
      code = static_cast<int>(e.code);
    }
  });
  EXPECT_EQ(code, 2);
  EXPECT_NE(out.find("\nECHO/2.MSG could not be opened: Input/output error - exiting\n"), std::string::npos);
}

// A number that another writer took (here a directory the number scan does not count)
// is passed over: the message takes the next free one, nothing is replaced.
TEST_F(TossPacket, ATakenNumberMovesOnToTheNext) {
  areas({"ECHO FIDO_SYSOP"});
  // The scan takes the area as empty and offers 2, which the directory already holds. The first
  // message moves on to 3, and the second continues from there with 4.
  testing_support::make_dirs(at("ECHO/2.MSG"));
  write("X.PKT", packet_bytes(header_from(100, 2, 100, 1),
                              {message("AREA:FIDO_SYSOP\rx\r"), message("AREA:FIDO_SYSOP\ry\r")}));
  import_system sys(home);
  console_of([&] { EXPECT_EQ(toss_packet(sys.run, at("X.PKT")), toss_result::processed); });
  EXPECT_TRUE(system_disk().is_directory(at("ECHO/2.MSG")));
  EXPECT_TRUE(testing_support::file_exists(at("ECHO/3.MSG")));
  EXPECT_TRUE(testing_support::file_exists(at("ECHO/4.MSG")));
}

}  // namespace
}  // namespace zv
