/*
 * Runs the netmail pass over a scratch system and checks which messages leave MAIL, which stay,
 * what is printed and what netmail_next becomes. Each test makes its areas, puts numbered messages
 * into MAIL and calls pass, which starts a new run, so two passes in one test share only what is
 * on disk.
 */
#include "import/netmail_echo.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "import/import_test_support.h"

namespace zv {
namespace {

using import_testing::console_of;
using import_testing::import_system;
using import_testing::read_stored;

class NetmailEcho : public import_testing::import_fixture {
 protected:
  // Writes n.MSG from 100/2; the default destination 100/1 is this system. Without a subject each
  // message gets one with its number, so messages meant as duplicates must be given the same
  // subject.
  void put(int n, const std::string& text, int16_t dest_node = 1, const std::string& subject = "") {
    msg_header h;
    set_field(h.from_user, "Writer");
    set_field(h.to_user, "All");
    set_field(h.subject, subject.empty() ? "Subject " + std::to_string(n) : subject);
    set_field(h.date_time, "05 Mar 89 14:22:07");
    h.orig_net = 100;
    h.orig_node = 2;
    h.dest_net = 100;
    h.dest_node = dest_node;
    h.times_read = 4;
    ASSERT_TRUE(create_message(system_disk(), at("MAIL/" + std::to_string(n) + ".MSG"), h, text));
  }
  // Runs the pass; returns netmail_next.
  int pass(std::string& out, bool skip = false) {
    import_system sys(home);
    sys.run.opts.skip_mail_area = skip;
    out = console_of([&] { import_netmail_echo(sys.run); });
    return sys.run.netmail_next;
  }
};

TEST_F(NetmailEcho, EchomailForUsIsMovedAndTheRestStays) {
  areas({"ECHO FIDO_SYSOP"});
  put(1, "plain netmail");
  put(2, "AREA:FIDO_SYSOP\rfor another system\r", 7);  // not ours: stays
  put(3, "    AREA:FIDO_SYSOP\r");                     // "AREA:" beyond the first 8 bytes
  put(4, "AREA:FIDO_SYSOP\rfour\r");
  // The control byte and the blank take two bytes, so the tag ends at byte 7, within the 8
  // examined. Four blanks, as in message 3, would make it end at 9.
  put(5, "\x01 AREA:FIDO_SYSOP\rfive\r");
  std::string out;
  EXPECT_EQ(pass(out), 3);  // the next netmail is 4.MSG
  // An empty area counts as having 1 as its highest number, so the first message filed is 2.MSG.
  // The area is scanned once, hence a single "Found" line for two messages.
  EXPECT_EQ(out,
            "Processing messages numbered 1-5 in MAIL area 'MAIL'\n"
            "Found 0 messages in area FIDO_SYSOP\n"
            "MAIL:4.MSG -=> FIDO_SYSOP:2.MSG\n"
            "MAIL:5.MSG -=> FIDO_SYSOP:3.MSG\n");
  EXPECT_EQ(names("MAIL"), (std::vector<std::string>{"1.MSG", "2.MSG", "3.MSG"}));
  auto m = read_stored(at("ECHO/3.MSG"));
  // The area line is not part of the stored text.
  EXPECT_EQ(m.text, "five\r");
  EXPECT_EQ(m.header.times_read, 4);  // comes unchanged from the source
}

// At a point (1:100/1.5) echomail for its boss node is EXPORT's copy for the boss,
// waiting for PACK: it stays.
TEST_F(NetmailEcho, APointLeavesItsCopiesForTheBoss) {
  write("CONFIG.DOG", "NET 100\r\nNODE 1:100/1.5\r\nMAIL MAIL\r\nFILES INBOUND\r\n");
  areas({"ECHO FIDO_SYSOP 100/1"});
  put(1, "AREA:FIDO_SYSOP\rfor the boss\r\x01" "FMPT 5\r\n");
  std::string out;
  EXPECT_EQ(pass(out), 1);
  EXPECT_EQ(names("MAIL"), std::vector<std::string>{"1.MSG"}) << out;
  EXPECT_EQ(names("ECHO"), std::vector<std::string>{}) << out;
}

TEST_F(NetmailEcho, AllMovedKeepsTheHighestListedNumber) {
  areas({"ECHO FIDO_SYSOP"});
  for (int n = 1; n <= 3; ++n) put(n, "AREA:FIDO_SYSOP\r" + std::to_string(n));
  std::string out;
  EXPECT_EQ(pass(out), 3);
  EXPECT_TRUE(names("MAIL").empty());
}

TEST_F(NetmailEcho, EmptyShortAndSkippedDirectories) {
  areas({"ECHO FIDO_SYSOP"});
  std::string out;
  EXPECT_EQ(pass(out), 0);
  EXPECT_EQ(out, "No messages to process\n");
  put(6, "AREA:FIDO_SYSOP\rx\r");
  // The highest number is found even though no message is examined, so new netmail does not take a
  // number in use.
  EXPECT_EQ(pass(out, true), 6);
  EXPECT_EQ(out, "Not processing MAIL area\n");
  EXPECT_TRUE(exists("MAIL/6.MSG"));
  // Fewer than 8 text bytes: not examined, stays.
  (void)system_disk().remove(at("MAIL/6.MSG"));
  put(2, "AREA:F");
  EXPECT_EQ(pass(out), 2);
  EXPECT_TRUE(exists("MAIL/2.MSG"));
}

TEST_F(NetmailEcho, DuplicatesGoToBadMsgsOrStay) {
  areas({"ECHO FIDO_SYSOP"});
  // One message by two routes: only the SEEN-BY lines differ.
  put(1, "AREA:FIDO_SYSOP\rSame text\rSEEN-BY: 100/1\r", 1, "Same");
  put(2, "AREA:FIDO_SYSOP\rSame text\rSEEN-BY: 200/1\r", 1, "Same");
  std::string out;
  EXPECT_EQ(pass(out), 2);
  EXPECT_NE(out.find("DUPLICATE MESSAGE in message 2\n"), std::string::npos);
  EXPECT_EQ(names("MAIL"), std::vector<std::string>{"2.MSG"});

  areas({"ECHO FIDO_SYSOP", "BAD BAD_MSGS"});
  // This second run starts with an empty ring in memory and still knows 2.MSG as a duplicate,
  // which works only because the first pass wrote its ring to disk.
  EXPECT_EQ(pass(out), 2);  // nothing stays: the highest listed number
  EXPECT_NE(out.find("DUPLICATE MESSAGE in message 2\nFound 0 messages in area BAD_MSGS\n"
                     "MAIL:2.MSG -=> BAD_MSGS:2.MSG\n"),
            std::string::npos);
  // Unlike a filed message, one in BAD_MSGS keeps its area line, which tells where it was meant to
  // go.
  EXPECT_EQ(read_stored(at("BAD/2.MSG")).text, "AREA:FIDO_SYSOP\rSame text\rSEEN-BY: 200/1\r");
  EXPECT_TRUE(names("MAIL").empty());
}

TEST_F(NetmailEcho, LongMessagesMoveWhole) {
  areas({"ECHO FIDO_SYSOP"});
  // Longer than the 16384-byte block of read_stored_message, so the text has to be joined from
  // more than one read.
  std::string body(20000, 'y');
  put(1, "AREA:FIDO_SYSOP\r\n" + body);
  std::string out;
  pass(out);
  EXPECT_EQ(read_stored(at("ECHO/2.MSG")).text, body);
}

}  // namespace
}  // namespace zv
