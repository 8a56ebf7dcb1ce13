#include "export/rescan.h"

#include <gtest/gtest.h>

#include <string>

#include "export/export_test_support.h"

namespace zv {
namespace {

using export_testing::contains;
using export_testing::export_system;
using export_testing::msg_spec;
using export_testing::read_back_packet;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

// A message that came from 100/7 and went out to the area's links before.
std::string received(int n) {
  return "\x01MSGID: 1:100/7 " + std::to_string(n) + "\rText " + std::to_string(n) +
         "\r--- \r * Origin: Far (1:100/7)\rSEEN-BY: 100/1 2 3 7\r\x01PATH: 100/7 1\r";
}

// The last messages of an area go again to the link that asked, and to it alone, each
// with ^ARESCANNED after its AREA line; a paused link's rescan waits, one for an area the
// link is not linked to or that is not here is dropped with a line.
TEST(Rescan, TheLastMessagesGoToTheLinkAloneAndLeaveTheQueue) {
  for (bool arcmail : {false, true}) {
    export_system s;
    std::string d = s.area_dir("ECHO"), d2 = s.area_dir("OTHER"), out = s.area_dir("OUT");
    s.areas_file("-PAUSED=100/4\r\n" + d + " ECHO 100/2 3 4\r\n" + d2 + " OTHER 100/3\r\n");
    msg_spec mark{"Zelvanor", "Zelvanor", "Mark", 0x0009, -1, -1};
    mark.reply_to = 5;  // every message went out before
    s.put(d, 1, mark, "NOECHO\r\n");
    msg_spec from_far;
    from_far.attribute = 0;
    from_far.orig_node = 7;
    for (int n = 2; n <= 5; ++n) s.put(d, n, from_far, received(n));
    write_file(s.path("AREAS.BBS.rescan"),
               "ECHO 1:100/2 2\nECHO 1:100/4 3\nOTHER 1:100/2 1\nNOSUCH 1:100/2 1\n");
    std::vector<std::string> args = {"-o", out};
    if (arcmail) args = {"-o", out, "-i", "-a", "arc", "a"};
    ASSERT_EQ(s.run(args), 0) << s.out();
    for (const char* line :
         {"Rescan of ECHO for 1:100/2: 2 messages\n",
          "Rescan of ECHO for 1:100/4: waits until the link is resumed\n",
          "Rescan of OTHER for 1:100/2: the system is not linked to it, dropped\n",
          "Rescan of NOSUCH for 1:100/2: no such area is sent from here, dropped\n"})
      EXPECT_TRUE(contains(s.out(), line)) << line << s.out();
    EXPECT_EQ(read_file(s.path("AREAS.BBS.rescan")), "ECHO 1:100/4 3\n");
    if (arcmail) {
      // The packet went into 100/2's ARCmail like any other.
      ASSERT_EQ(s.archiver.calls.size(), 1u) << s.out();
      const auto& argv = s.archiver.calls[0].argv;
      EXPECT_TRUE(contains(argv[argv.size() - 2], "0000ffff")) << s.out();
      continue;
    }
    EXPECT_FALSE(file_exists(out + "/00640003.OUT"));
    auto p = read_back_packet(out + "/00640002.OUT");
    ASSERT_TRUE(p.valid) << p.error;
    ASSERT_EQ(p.messages.size(), 2u);
    for (int i = 0; i < 2; ++i) {
      const std::string& text = p.messages[static_cast<size_t>(i)].text;
      int n = 4 + i;
      EXPECT_EQ(text.rfind("AREA:ECHO\r\x01RESCANNED 1:100/1\r\x01MSGID: 1:100/7 " +
                               std::to_string(n) + "\rText " + std::to_string(n) + "\r",
                           0),
                0u)
          << text;
      EXPECT_TRUE(contains(text, "SEEN-BY: 100/1 2 3 7")) << text;
      EXPECT_TRUE(contains(text, "\x01PATH: 100/7 1")) << text;
    }
    // The stored messages are as they were.
    EXPECT_EQ(s.text_of(d, 4), received(4));
  }
}

// A rescan goes as the link's settings say, like its other mail: with attach messages a
// link of loose packets gets netmail copies, on Hold when it asked for Hold.
TEST(Rescan, ARescanGoesAsTheLinkAsked) {
  export_system s;
  std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
  s.areas_file("-PACKER=100/2 NONE\r\n-FLAVOUR=100/2 hold\r\n" + d + " ECHO 100/2\r\n");
  msg_spec mark{"Zelvanor", "Zelvanor", "Mark", 0x0009, -1, -1};
  mark.reply_to = 3;
  s.put(d, 1, mark, "NOECHO\r\n");
  msg_spec from_far;
  from_far.attribute = 0;
  from_far.orig_node = 7;
  for (int n = 2; n <= 3; ++n) s.put(d, n, from_far, received(n));
  write_file(s.path("AREAS.BBS.rescan"), "ECHO 1:100/2 2\n");
  ASSERT_EQ(s.run({"-p", out, "-d", out, "-a", "arc", "a"}), 0) << s.out();
  EXPECT_TRUE(s.archiver.calls.empty()) << s.out();
  ASSERT_EQ(s.netmail_numbers().size(), 2u) << s.out();
  for (int n : s.netmail_numbers()) {
    EXPECT_EQ(s.header_of(s.mail_dir, n).attribute & (MSG_HOLD | MSG_CRASH), MSG_HOLD) << n;
    EXPECT_TRUE(contains(s.text_of(s.mail_dir, n), "\x01RESCANNED 1:100/1\r")) << n;
  }
}

}  // namespace
}  // namespace zv
