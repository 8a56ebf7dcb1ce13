#include "export/private_reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/export_test_support.h"
#include "ftn/msg_header.h"
#include "testing/fault_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using export_testing::contains;
using export_testing::export_system;
using export_testing::msg_spec;
using testing_support::read_file;

constexpr uint16_t PRIVATE_LOCAL = MSG_PRIVATE | MSG_LOCAL;

// The default origin 100/1 is the system's own address, which a reply needs to be forwarded;
// another net and node make it a foreign one.
msg_spec reply_to(int number, int16_t orig_net = 100, int16_t orig_node = 1) {
  msg_spec m{"Local User", "Far User", "Re: Question", PRIVATE_LOCAL, orig_net, orig_node};
  m.reply_to = static_cast<int16_t>(number);
  return m;
}

// With `answers` at 0 the message starts its chain, so a climb ends there. Passing MSG_SENT keeps
// the scan from exporting it while the climb can still read it.
msg_spec written_by(const char* from, int answers = 0, uint16_t attribute = 0) {
  msg_spec m{from, "All", "Question", attribute, 100, 5};
  m.reply_to = static_cast<int16_t>(answers);
  return m;
}

// The address goes in verbatim, parentheses included, so a case can leave them out or nest them.
std::string with_origin(const std::string& address) {
  return "Question\r--- X\r * Origin: Far board " + address + "\r";
}

struct reply_system {
  export_system s;
  // Initialised from `s`, so it must stay declared after it; the constructor body then uses both
  // to write the area line.
  std::string d = s.area_dir("ECHO");
  reply_system() { s.areas_file(d + " ECHO 100/7\r\n"); }
  std::string netmail(int n) const {
    return read_file(s.mail_dir + "/" + std::to_string(n) + ".MSG");
  }
};

const std::string HEADING = "Forwarded privately in response to a message in AREA:ECHO\r\r";
// Expected after a reply without an Origin line of its own. It follows the text directly because
// trailing line ends are trimmed from the reply first.
const std::string DEFAULT_ORIGIN = "\r\n\r\n--- Zelvanor V3.31P\r\n * Origin: Test Board (1:100/1)";

TEST(PrivateReply, ForwardedToTheAuthorsAddress) {
  struct c {
    const char* origin;
    int16_t dest_net, dest_node;
    std::string kludges;  // between the closing empty line and the NUL
  };
  const std::vector<c> cases = {
      {"(1:100/5)", 100, 5, ""},
      {"(2:250/7)", 1, 2, "\r\x01INTL 2:250/7 1:100/1\r\n"},
      {"(1:100/5.3)", 100, 5, "\r\x01TOPT 3\r\n"},
      {"(2:250/7.4)", 1, 2, "\r\x01INTL 2:250/7 1:100/1\r\x01TOPT 4\r\n"},
      {"(250/7)", 250, 7, ""},
      {"(Board (nested) 1:100/5)", 100, 5, ""},
      // 2^64 + 5: numbers of any length are kept to 16 bits like the header fields.
      {"(1:100/18446744073709551621)", 100, 5, ""},
  };
  for (const auto& k : cases) {
    reply_system r;
    r.s.put(r.d, 10, written_by("Far User"), with_origin(k.origin));
    r.s.put(r.d, 11, reply_to(10), "My private answer\r");
    EXPECT_EQ(r.s.run({"-r"}), 0) << k.origin;
    EXPECT_TRUE(contains(r.s.out(), "\rECHO:11.MSG -=>  MAIL:0002.MSG Forwarded to Far User\n"))
        << k.origin << r.s.out();
    // Message 10 went out as echomail (1.MSG), the reply only as netmail (2.MSG).
    ASSERT_EQ(r.s.netmail_numbers(), (std::vector<int>{1, 2})) << k.origin;
    msg_header h = r.s.header_of(r.s.mail_dir, 2);
    EXPECT_EQ(h.dest_net, k.dest_net) << k.origin;
    EXPECT_EQ(h.dest_node, k.dest_node) << k.origin;
    EXPECT_EQ(h.reply_to, 0) << k.origin;
    EXPECT_EQ(h.next_reply, 0) << k.origin;
    EXPECT_EQ(h.attribute, MSG_PRIVATE | MSG_KILL_SENT | MSG_LOCAL) << k.origin;
    EXPECT_EQ(testing_support::after_written_kludges(r.netmail(2).substr(MSG_HEADER_SIZE)),
              HEADING + "My private answer" + DEFAULT_ORIGIN +
                                                        "\r\n\r\n" + k.kludges +
                                                        std::string(1, '\0'))
        << k.origin;
    EXPECT_EQ(r.s.header_of(r.d, 11).attribute, PRIVATE_LOCAL | MSG_SENT) << k.origin;
  }
}

// The addressee's name came from the network: it reaches the console without its
// control characters, and the netmail keeps it whole.
TEST(PrivateReply, AddresseeShownWithoutControlCharacters) {
  reply_system r;
  r.s.put(r.d, 10, written_by("Far\x1B]0;x\x07User"), with_origin("(1:100/5)"));
  msg_spec reply = reply_to(10);
  // Must match the sender of message 10 byte for byte, because the climb compares the raw names;
  // only the console text is filtered.
  reply.to = "Far\x1B]0;x\x07User";
  r.s.put(r.d, 11, reply, "My private answer\r");
  EXPECT_EQ(r.s.run({"-r"}), 0);
  EXPECT_TRUE(contains(r.s.out(), "MAIL:0002.MSG Forwarded to Far?]0;x?User\n")) << r.s.out();
  EXPECT_STREQ(r.s.header_of(r.s.mail_dir, 2).to_user, "Far\x1B]0;x\x07User");
}

TEST(PrivateReply, ClimbsTheChainToTheAddressee) {
  reply_system r;
  r.s.put(r.d, 10, written_by("Far User"), with_origin("(1:100/5)"));
  r.s.put(r.d, 12, written_by("Someone Else", 10), with_origin("(1:300/3)"));
  r.s.put(r.d, 13, reply_to(12), "Answer\r * Origin: My own line (1:100/1)\r");
  EXPECT_EQ(r.s.run({"-r", "-q"}), 0);
  std::vector<int> numbers = r.s.netmail_numbers();
  ASSERT_EQ(numbers.size(), 3u);  // 10 and 12 as echomail, 13 forwarded
  msg_header h = r.s.header_of(r.s.mail_dir, numbers[2]);
  EXPECT_EQ(h.dest_net, 100);
  EXPECT_EQ(h.dest_node, 5);
  // The reply's own Origin line travels instead of the default one.
  EXPECT_EQ(
      testing_support::after_written_kludges(r.netmail(numbers[2]).substr(MSG_HEADER_SIZE)),
      HEADING + "Answer\r * Origin: My own line (1:100/1)" + "\r\n\r\n" + std::string(1, '\0'));
}

TEST(PrivateReply, GivingUpSendsTheReplyAsEchomail) {
  struct c {
    const char* name;
    // Message number, then header and body, of what exists besides reply 13, which always answers
    // 12. In the loop case the climb reads 12, then 11, and stops because 11 points back to the
    // visited 12.
    std::vector<std::pair<int, std::pair<msg_spec, std::string>>> others;
    std::string expected;
  };
  // The messages of the chain are Sent, so that the scan itself passes them by.
  const std::vector<c> cases = {
      {"chain ends with someone else",
       {{12, {written_by("Someone Else", 0, MSG_SENT), with_origin("(1:300/3)")}}},
       "\rECHO:13.MSG No valid recipient message for private reply - sent regular echomail\n"},
      {"chain loops",
       {{12, {written_by("Someone Else", 11, MSG_SENT), with_origin("(1:300/3)")}},
        {11, {written_by("Third Person", 12, MSG_SENT), with_origin("(1:300/4)")}}},
       "No valid recipient message for private reply - sent regular echomail\n"},
      {"answered message deleted", {}, "/12.MSG could not open: No such file or directory - continuing\n"},
      {"answered message empty",
       {{12, {written_by("Far User", 0, MSG_SENT), ""}}},
       "/12.MSG is a null message - continuing\n"},
      {"answered message without Origin",
       {{12, {written_by("Far User", 0, MSG_SENT), "Question\rNo origin here\r"}}},
       "\rECHO:13.MSG No Origin for private reply - continuing\n"},
      {"Origin without address",
       {{12, {written_by("Far User", 0, MSG_SENT), with_origin("(somewhere)")}}},
       "\rECHO:13.MSG Cannot find original node for private reply - sent regular echomail\n"},
      {"Origin without parenthesis",
       {{12, {written_by("Far User", 0, MSG_SENT), with_origin("1:100/5")}}},
       "\rECHO:13.MSG Cannot find original node for private reply - sent regular echomail\n"},
  };
  for (const auto& k : cases) {
    reply_system r;
    for (const auto& [n, m] : k.others) r.s.put(r.d, n, m.first, m.second);
    r.s.put(r.d, 13, reply_to(12), "Answer\r");
    // With -np too: a reply given back goes out as echomail all the same.
    fault_disk counting(system_disk());
    EXPECT_EQ(r.s.run({"-r", "-np", "-q"}, &counting), 0) << k.name;
    EXPECT_TRUE(contains(r.s.out(), k.expected)) << k.name << r.s.out();
    EXPECT_FALSE(contains(r.s.out(), "Forwarded to")) << k.name << r.s.out();
    // The addressee is looked for before any netmail is written: none is made and
    // deleted again, and the echomail copy is the first netmail.
    EXPECT_EQ(counting.removes, 0) << k.name;
    ASSERT_EQ(r.s.netmail_numbers(), std::vector<int>{1}) << k.name;
    std::string copy = r.netmail(1).substr(MSG_HEADER_SIZE);
    // The first 17 characters are the 10 of the area line and the 7 of the answer, each with its
    // CR.
    EXPECT_EQ(copy.substr(0, 17), "AREA:ECHO\rAnswer\r") << k.name;
    EXPECT_EQ(r.s.header_of(r.s.mail_dir, 1).dest_node, 7) << k.name;
    // Sent is written before the climb begins, so giving up does not take it back.
    EXPECT_TRUE(r.s.header_of(r.d, 13).attribute & MSG_SENT) << k.name;
  }
}

TEST(PrivateReply, OnlyLocalRepliesFromOwnAddressesAreForwarded) {
  struct c {
    const char* name;
    msg_spec reply;
    std::vector<std::string> args;
    // Message 10 always contributes one as echomail, so 2 means the reply went out as echomail too
    // and 1 means it was held back.
    size_t netmail;  // messages in the netmail directory afterwards
  };
  msg_spec elsewhere = reply_to(10, 300, 3);
  msg_spec not_local = reply_to(10);
  not_local.attribute = MSG_PRIVATE;
  msg_spec no_parent = reply_to(0);
  const std::vector<c> cases = {
      {"origin not an own address: echomail even with -np", elsewhere, {"-r", "-np"}, 2},
      {"without -r: private echomail", reply_to(10), {}, 2},
      {"without -r but -np: not sent", reply_to(10), {"-np"}, 1},
      {"not Local, -r -np: not sent", not_local, {"-r", "-np"}, 1},
      {"answers nothing, -r: echomail", no_parent, {"-r"}, 2},
  };
  for (const auto& k : cases) {
    reply_system r;
    r.s.put(r.d, 10, written_by("Far User"), with_origin("(1:100/5)"));
    r.s.put(r.d, 11, k.reply, "Answer\r");
    EXPECT_EQ(r.s.run(k.args), 0) << k.name;
    EXPECT_EQ(r.s.netmail_numbers().size(), k.netmail) << k.name << r.s.out();
    EXPECT_FALSE(contains(r.s.out(), "Forwarded to")) << k.name;
  }
}

TEST(PrivateReply, NetmailThatCannotBeWrittenGivesUp) {
  // The reply's Sent header fits on the disk, the netmail after it does not: it is
  // deleted, and the reply goes the echomail way (whose copy finds the disk full as
  // well).
  reply_system r;
  r.s.put(r.d, 10, written_by("Far User", 0, MSG_SENT), with_origin("(1:100/5)"));
  r.s.put(r.d, 11, reply_to(10), "Answer\r");
  fault_disk fd(system_disk());
  // Too little for the netmail even if none of it were used up before: after its header comes a
  // heading of 59 characters, against the 10 bytes allowed here.
  fd.space_left = MSG_HEADER_SIZE + 10;
  EXPECT_EQ(r.s.run({"-r", "-q"}, &fd), 2);
  EXPECT_TRUE(contains(r.s.out(), "/1.MSG Could not write - No space left on device\n")) << r.s.out();
  EXPECT_FALSE(contains(r.s.out(), "Forwarded to")) << r.s.out();
  EXPECT_TRUE(r.s.netmail_numbers().empty());
  EXPECT_TRUE(r.s.header_of(r.d, 11).attribute & MSG_SENT);
}

TEST(PrivateReply, EmptyReplyIsSkipped) {
  reply_system r;
  r.s.put(r.d, 10, written_by("Far User"), with_origin("(1:100/5)"));
  // Only line ends, so the trimmed length equals the bare header and the reply is dropped before
  // it is marked Sent or its chain is read. The one netmail counted below is the echomail copy of
  // message 10.
  r.s.put(r.d, 11, reply_to(10), "\r\n\r\n");
  EXPECT_EQ(r.s.run({"-r", "-q"}), 0);
  EXPECT_TRUE(contains(r.s.out(), "/11.MSG is a null message - continuing\n"));
  EXPECT_EQ(r.s.netmail_numbers().size(), 1u);
}

}  // namespace
}  // namespace zv
