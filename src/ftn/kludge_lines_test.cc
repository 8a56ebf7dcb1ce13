#include "ftn/kludge_lines.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

using namespace std::string_literals;

TEST(KludgeValue, WhereTheLineIsAndWhatItHolds) {
  struct Case {
    std::string text;
    const char* msgid;
  };
  const Case cases[] = {
      {"\x01MSGID: 1:100/1 6a0b0001\rHello\r", "1:100/1 6a0b0001"},
      // Among other kludges, after LF-ended lines, with blanks around the value.
      {"\x01"
       "CHRS: LATIN-1 2\r\n\x01MSGID:  2:5020/1 abc \r\nText\r",
       "2:5020/1 abc"},
      {"Text first\r\x01MSGID: 1:1/1 1\r", "1:1/1 1"},
      {"\x01MSGID: 1:1/1 1\nmore\r", "1:1/1 1"},  // a line feed inside the line ends it
      {"\x01MSGID: 1:1/1 1"s + '\0' + "junk\r", "1:1/1 1"},
      {"\x01MSGID: first\r\x01MSGID: second\r", "first"},
      // Not a MSGID line: no 0x01, not at a line start, another kludge, empty value.
      {"MSGID: 1:1/1 1\r", ""},
      {"x\x01MSGID: 1:1/1 1\r", ""},
      {"\x01MSGIDX: 1\r\x01MSGI\r", ""},
      {"\x01MSGID:\r", ""},
      {"\x01msgid: 1:1/1 1\r", ""},
      // After the SEEN-BY lines nothing counts: each route writes those anew.
      {"Text\rSEEN-BY: 100/1\r\x01MSGID: 1:1/1 1\r", ""},
      {"", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kludge_value(c.text, MSGID_KLUDGE), c.msgid) << testing::PrintToString(c.text);
}

TEST(KludgeValue, ReplyLineBesideMsgid) {
  std::string text = "\x01MSGID: 1:100/3 0c0ffee1\r\x01REPLY: 1:100/1 6a0b0001\rText\r";
  EXPECT_EQ(kludge_value(text, MSGID_KLUDGE), "1:100/3 0c0ffee1");
  EXPECT_EQ(kludge_value(text, REPLY_KLUDGE), "1:100/1 6a0b0001");
}

}  // namespace
}  // namespace zv
