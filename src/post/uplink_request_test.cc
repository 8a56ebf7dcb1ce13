#include "post/uplink_request.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "base/bytes.h"
#include "ftn/msg_header.h"
#include "testing/memory_base.h"
#include "testing/memory_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

// A request to an uplink's robot: netmail to the robot's name at the uplink, our AreaFix
// password there as its subject (from -w, else the -FORWARD= line), one request per line;
// nothing is written without a password or a request line.
TEST(UplinkRequest, WritesOneNetmailToTheRobotWithThePasswordAsSubject) {
  struct example {
    const char* name;
    const char* options;             // areas-file lines after the board line
    std::vector<std::string> words;  // after "AREAFIX"
    const char* input;               // the file REQ
    int code;
    const char* console;  // a part of what AREAFIX prints
    const char* to;       // the written message's addressee and subject, "" for none
    const char* subject;
    const char* lines;  // its text after the kludges
  };
  const example table[] = {
      {"requests from the command line", "-FORWARD=1:100/9 Secret\r\n",
       {"1:100/9", "+TECH", "-LINUX.TALK", "%QUERY"}, "", 0,
       "Request to AreaFix at 1:100/9 written as MAIL:1.MSG, 3 lines; PACK sends it\n",
       "AreaFix", "Secret", "+TECH\r-LINUX.TALK\r%QUERY\r"},
      {"another robot and password", "-FORWARD=1:100/9 Secret\r\n",
       {"-t", "AreaMgr", "-w", "other", "100/9", "%LIST"}, "", 0,
       "Request to AreaMgr at 1:100/9 written as MAIL:1.MSG, 1 line;", "AreaMgr", "other",
       "%LIST\r"},
      {"lines from a file", "-FORWARD=1:100/9 Secret\r\n", {"-i", "REQ", "1:100/9"},
       "+TECH\n%RESCAN\n", 0, "2 lines;", "AreaFix", "Secret", "+TECH\r%RESCAN\r"},
      {"no password for that uplink", "-FORWARD=1:100/8 Secret\r\n", {"1:100/9", "+TECH"}, "", 2,
       "No AreaFix password for 1:100/9: give -w password, or a line -FORWARD=1:100/9 password "
       "in AREAS.BBS\n",
       "", "", ""},
      {"an empty request", "-FORWARD=1:100/9 Secret\r\n", {"-i", "REQ", "1:100/9"}, "", 2,
       "The request has no line - nothing sent\n", "", "", ""},
      {"no address", "", {"-w", "pw"}, "", 2,
       "Give the address of the uplink whose robot gets the request\n", "", "", ""},
      {"a control character in a request", "", {"-w", "pw", "1:100/9", "+TE\x1b[2JCH"}, "", 2,
       "The request (-r) holds a control character - nothing posted\n", "", "", ""},
  };
  for (const example& ex : table) {
    memory_disk d;
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 1:100/1\r\nMAIL /MAIL\r\n");
    d.put("/AREAS.BBS", std::string("Board ! Sysop\r\n") + ex.options + "/ECHO ECHO 100/9\r\n");
    d.put("/REQ", ex.input);
    EXPECT_TRUE(d.make_directory("/ECHO"));
    EXPECT_TRUE(d.make_directory("/MAIL"));
    memory_bases bases;
    session_state session;
    command_context ctx(d, session);
    ctx.bases = &bases;
    std::vector<std::string> words{"AREAFIX"};
    words.insert(words.end(), ex.words.begin(), ex.words.end());
    ::testing::internal::CaptureStdout();
    int code = -1;
    try {
      code = uplink_request_command(ctx, words);
    } catch (const fatal_exit& e) {
      code = static_cast<int>(e.code);
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(code, ex.code) << ex.name << ": " << out;
    EXPECT_NE(out.find(ex.console), std::string::npos) << ex.name << ": " << out;
    std::vector<int> written = bases.area("/MAIL").numbers();
    if (*ex.to == '\0') {
      EXPECT_TRUE(written.empty()) << ex.name;
      continue;
    }
    ASSERT_EQ(written, std::vector<int>{1}) << ex.name;
    msg_header h = bases.area("/MAIL").header(1);
    EXPECT_EQ(field_text(h.to_user), ex.to) << ex.name;
    EXPECT_EQ(field_text(h.subject), ex.subject) << ex.name;
    EXPECT_EQ(h.dest_net, 100);
    EXPECT_EQ(h.dest_node, 9);
    EXPECT_NE(h.attribute & MSG_PRIVATE, 0);
    std::string text = *bases.area("/MAIL").text(1);
    EXPECT_TRUE(text.starts_with("\x01INTL 1:100/9 1:100/1\r\x01MSGID: 1:100/1 ")) << text;
    EXPECT_TRUE(text.ends_with(std::string("\r") + ex.lines)) << ex.name << ": " << text;
  }
}

}  // namespace
}  // namespace zv
