/*
 * Checks the request parser and the file splitter on tables of input, then runs the whole command
 * against a scratch directory. The fixture lays out a small mail system afresh for each test, runs
 * the command with captured output, and reads message headers back to compare attributes. Expected
 * attributes build on 0x0191, with 0x0002 added for Crash and 0x0200 for Hold.
 */
#include "arcmail/chngbits_command.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::file_exists;
using testing_support::list_names;
using testing_support::make_dirs;
using testing_support::scratch_dir;
using testing_support::write_file;

// Rows cover both letter cases, letters joined to the node or set apart, ignored letters, negative
// numbers, missing parts and numbers beyond 16 bits.
TEST(ChangeRequest, Parsing) {
  struct row {
    const char* text;
    bool ok;
    int net, node;
    uint16_t bits;
  } rows[] = {
      {"107/2C", true, 107, 2, 0x0002},
      {"107/2 ch", true, 107, 2, 0x0202},
      {"107/2", true, 107, 2, 0},
      {"107/2h", true, 107, 2, 0x0200},
      {"107/2xq", true, 107, 2, 0},
      {" 107/2\tH", true, 107, 2, 0x0200},
      {"107/2 c h", true, 107, 2, 0x0002},  // only the word after the node counts
      {"-1/-2c", true, -1, -2, 0x0002},
      {"ch", false, 0, 0, 0},
      {"107", false, 0, 0, 0},
      {"107/", false, 0, 0, 0},
      {"/2c", false, 0, 0, 0},
      {"107 /2", false, 0, 0, 0},
      {"99999/1", false, 0, 0, 0},
      {"1/40000", false, 0, 0, 0},
      {"", false, 0, 0, 0},
  };
  for (const row& r : rows) {
    auto got = parse_change_request(r.text);
    // ASSERT leaves the test on a mismatch, so the fields below are read only from a request that
    // was really parsed.
    ASSERT_EQ(got.has_value(), r.ok) << r.text;
    if (!got) continue;
    EXPECT_EQ(got->net, r.net) << r.text;
    EXPECT_EQ(got->node, r.node) << r.text;
    EXPECT_EQ(got->bits, r.bits) << r.text;
    // The short form leaves the zone at 0, which stands for the primary zone.
    EXPECT_EQ(got->zone, 0) << r.text;
  }
  // Zones and points in the address.
  struct full_row {
    // A slash is required even with a zone, an explicit zone 0 is refused, and so is a point
    // without digits.
    const char* text;
    bool ok;
    ftn_address to;
    uint16_t bits;
  } full[] = {
      {"2:250/1c", true, {2, 250, 1, 0}, 0x0002},
      {" 1:107/2.5 h", true, {1, 107, 2, 5}, 0x0200},
      {"107/2.5", true, {0, 107, 2, 5}, 0},
      {"2:250", false, {}, 0},
      {"0:1/2c", false, {}, 0},
      {"2:250/1.x", false, {}, 0},
  };
  for (const full_row& r : full) {
    auto got = parse_change_request(r.text);
    ASSERT_EQ(got.has_value(), r.ok) << r.text;
    if (!got) continue;
    EXPECT_EQ((ftn_address{got->zone, got->net, got->node, got->point}), r.to) << r.text;
    EXPECT_EQ(got->bits, r.bits) << r.text;
  }
}

TEST(ChangeRequest, FileLines) {
  using v = std::vector<std::string>;
  // The blank lines and the lone Ctrl-Z at the end are cut to nothing and so give no entry.
  EXPECT_EQ(request_file_lines("107/2C\r\n\r\n\n107/3h\r\n\x1a"), (v{"107/2C", "107/3h"}));
  EXPECT_EQ(request_file_lines("107/2\n107/3"), (v{"107/2", "107/3"}));
  // The length 12 counts the NUL and the text after it; without it the string would end at
  // "107/2c" and the cut would go untested.
  EXPECT_EQ(request_file_lines(std::string("107/2c\0junk\n", 12)), (v{"107/2c"}));
  EXPECT_EQ(request_file_lines("107/4\x1a"
                               "107/5\n"),
            (v{"107/4"}));
  // A read takes at most 127 characters; the rest of a longer line is the next read.
  EXPECT_EQ(request_file_lines(std::string(127, 'x') + "107/6\n"),
            (v{std::string(127, 'x'), "107/6"}));
}

// A system 107/5 whose netmail directory holds the attach messages of waiting archives
// for 107/2 (5.MSG) and 107/3 (9.MSG); the archives lie in the command's current
// directory.
class Chngbits : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs(tmp / "MAIL");
    write_file(tmp / "CONFIG.DOG", "NET 107\r\nNODE 1:107/5\r\nMAIL MAIL\\\r\n");
    // 5.MSG starts with Hold set (0x0391) and 9.MSG without it, so clearing a bit can be seen as
    // well as setting one.
    attach(5, 2, 0x0191 | MSG_HOLD);
    attach(9, 3, 0x0191);
    // The name holds the differences of net and node, sender minus destination: from 107/5 to
    // 107/2 that is 0 and 3, hence 00000003; 107/3 gives 00000002.
    write_file(tmp / "00000003.MO1", "ARC");
    write_file(tmp / "00000002.MO1", "ARC");
  }
  // Writes a message that is a header and nothing more. The subject is a dummy, so a rewritten
  // message can be told by the archive name in its place.
  void attach(int n, int16_t node, uint16_t attr) {
    msg_header h;
    set_field(h.from_user, "ARCmail");
    set_field(h.to_user, "SysOp");
    set_field(h.subject, "OLD SUBJECT");
    h.dest_net = 107;
    h.dest_node = node;
    h.orig_net = 107;
    h.orig_node = 5;
    h.attribute = attr;
    uint8_t raw[MSG_HEADER_SIZE];
    encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(raw, MSG_HEADER_SIZE));
    write_file(tmp / ("MAIL/" + std::to_string(n) + ".MSG"),
               std::string(reinterpret_cast<char*>(raw), sizeof raw));
  }
  msg_header header(int n) {
    msg_header h;
    read_header(system_disk(), tmp / ("MAIL/" + std::to_string(n) + ".MSG"), h);
    return h;
  }
  std::string run(std::vector<std::string> args) {
    // The command takes its requests from index 1 on, so the command name has to fill index 0.
    args.insert(args.begin(), "CHNGBITS");
    command_context ctx(here, session);
    ::testing::internal::CaptureStdout();
    try {
      result = chngbits_command(ctx, args);
    } catch (const fatal_exit& e) {
      // A fatal exit is stored negated to tell it from a returned code. Output printed before the
      // exit is still captured and returned.
      result = -static_cast<int>(e.code);
    }
    return ::testing::internal::GetCapturedStdout();
  }

  scratch_dir tmp;
  // Must stay below tmp: members are initialised in order of declaration, and this one uses tmp's
  // path.
  rooted_disk here{tmp.path()};  // the disk the command sees, in tmp
  session_state session;
  int result = 0;
};

// The rows share one disk and build on each other. The last two expect 0x0193 because "1:107/2c"
// left that value and they must not touch it.
TEST_F(Chngbits, RewritesTheWaitingAttachMessageWithTheBitsAskedFor) {
  struct row {
    const char* request;
    uint16_t attribute;
    const char* line;
  } rows[] = {
      {"107/2C", 0x0193, "Changing ARCmailing to 107/2 to Crash/NoHold\n"},
      {"107/2 ch", 0x0393, "Changing ARCmailing to 107/2 to Crash/Hold\n"},
      {"107/2", 0x0191, "Changing ARCmailing to 107/2 to NoCrash/NoHold\n"},
      {"1:107/2c", 0x0193, "Changing ARCmailing to 107/2 to Crash/NoHold\n"},
      // Attach messages name no other zone and no point: 2:107/2 is another system.
      {"2:107/2h", 0x0193, "No archive found for 2:107/2\n"},
      {"107/2.1h", 0x0193, "No archive found for 1:107/2.1\n"},
  };
  for (const row& r : rows) {
    std::string out = run({r.request});
    EXPECT_EQ(result, 0) << out;
    EXPECT_NE(out.find(r.line), std::string::npos) << out;
    msg_header h = header(5);
    EXPECT_EQ(h.attribute, r.attribute) << r.request;
    EXPECT_EQ(field_text(h.subject), "00000003.MO1");
    EXPECT_EQ(field_text(h.from_user), "ARCmail");
    EXPECT_EQ(h.dest_node, 2);
  }
  EXPECT_EQ(header(9).attribute, 0x0191) << "another destination's message is untouched";
  // The rewriting reuses 5.MSG; no new message file may appear.
  EXPECT_EQ(list_names(tmp / "MAIL"), (std::vector<std::string>{"5.MSG", "9.MSG"}));
}

TEST_F(Chngbits, CommandLineRequestsComeFirstThenTheFile) {
  write_file(tmp / "REQ.TXT", "107/3h\r\n\r\n107/9c\r\n\x1a");
  // The file word stands first, yet the output must show 107/2 before the file's 107/3 and 107/9.
  std::string out = run({"=REQ.TXT", "107/2c"});
  EXPECT_EQ(result, 0) << out;
  size_t first = out.find("to 107/2 to Crash/NoHold");
  size_t second = out.find("to 107/3 to NoCrash/Hold");
  size_t third = out.find("to 107/9 to Crash/NoHold");
  ASSERT_NE(first, std::string::npos) << out;
  ASSERT_NE(second, std::string::npos) << out;
  ASSERT_NE(third, std::string::npos) << out;
  EXPECT_LT(first, second);
  EXPECT_LT(second, third);
  EXPECT_EQ(header(5).attribute, 0x0193);
  // 9.MSG began as 0x0191, and Hold adds 0x0200.
  EXPECT_EQ(header(9).attribute, 0x0391);
  EXPECT_NE(out.find("No archive found for 107/9\n"), std::string::npos) << out;
}

TEST_F(Chngbits, NoWaitingArchiveUsesUpNoMessageNumber) {
  // 107/4 has no archive; 107/1 has one (00000004.MO1) but no attach message: sent.
  write_file(tmp / "00000004.MO1", "SENT");
  // 107/4 is asked for twice: the first miss must leave nothing that the second could take for a
  // waiting message. 107/3 comes last to show that real messages are still found after three
  // misses.
  std::string out = run({"107/4c", "107/1c", "107/4h", "107/3c"});
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("No archive found for 107/4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("No archive found for 107/1\n"), std::string::npos) << out;
  EXPECT_EQ(list_names(tmp / "MAIL"), (std::vector<std::string>{"5.MSG", "9.MSG"}));
  EXPECT_EQ(header(9).attribute, 0x0193);
  EXPECT_TRUE(file_exists(tmp / "00000004.MO1")) << "CHNGBITS deletes no archive";
}

TEST_F(Chngbits, GarbageRequestsAreReportedAndChangeNothing) {
  // The 300 z's have no line feed, so they are read as pieces of 127, 127 and 46 characters, each
  // a bad request of its own.
  write_file(tmp / "REQ.TXT",
             std::string("\x01\x02\xff garbage\r\nhc\r\n107/2c\r\n") + std::string(300, 'z'));
  std::string out = run({"=REQ.TXT", "ch"});
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Request 'ch' does not begin with net/node - ignored\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Request '??? garbage' does not begin with net/node - ignored\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Request 'hc' does not begin with net/node - ignored\n"), std::string::npos)
      << out;
  // The good line between the bad ones is still carried out.
  EXPECT_EQ(header(5).attribute, 0x0193);
  EXPECT_EQ(header(9).attribute, 0x0191);
}

TEST_F(Chngbits, RequestFileThatCannotBeOpened) {
  std::string out = run({"=NOFILE.TXT", "107/2c"});
  // The code for failure is 2, negated by run().
  EXPECT_EQ(result, -2);
  EXPECT_NE(out.find("Cannot open 'NOFILE.TXT': No such file or directory - exiting\n"), std::string::npos) << out;
  // 0x0391 is the value from SetUp, so the valid 107/2c after the file word was not carried out.
  EXPECT_EQ(header(5).attribute, 0x0391) << "nothing changed before the file was opened";
}

}  // namespace
}  // namespace zv
