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

TEST(WrittenKludges, TimeZoneCharsetAndProgram) {
  struct Case {
    int offset;       // seconds east of UTC
    std::string text;  // what the message already carries
    std::string want;
  };
  const std::string PID = "\x01PID: Zelvanor V3.31P\r";
  const Case cases[] = {
      {0, "", "\x01TZUTC: 0000\r\x01" "CHRS: UTF-8 4\r" + PID},
      {3600, "Hello\r", "\x01TZUTC: 0100\r\x01" "CHRS: UTF-8 4\r" + PID},
      {-5 * 3600, "", "\x01TZUTC: -0500\r\x01" "CHRS: UTF-8 4\r" + PID},
      {5 * 3600 + 1800, "", "\x01TZUTC: 0530\r\x01" "CHRS: UTF-8 4\r" + PID},
      {-(3 * 3600 + 1800), "", "\x01TZUTC: -0330\r\x01" "CHRS: UTF-8 4\r" + PID},
      {13 * 3600 + 45 * 60, "", "\x01TZUTC: 1345\r\x01" "CHRS: UTF-8 4\r" + PID},
      // A board's reply that names its own charset and program keeps them, alone.
      {3600, "\x01" "CHRS: LATIN-1 2\r\x01PID: Board 1\rText\r", "\x01TZUTC: 0100\r"},
      {3600, "\x01TZUTC: -0800\rText\r", "\x01" "CHRS: UTF-8 4\r" + PID},
  };
  for (const Case& c : cases)
    EXPECT_EQ(written_kludges(c.offset, CHARSET_UTF8, "Zelvanor V3.31P", c.text), c.want)
        << c.offset << " " << testing::PrintToString(c.text);
}

TEST(Charsets, FromTheLocaleAndAsTheSysopWritesThem) {
  const std::pair<const char*, std::string_view> locales[] = {
      {"C.UTF-8", CHARSET_UTF8},      {"de_DE.utf8", CHARSET_UTF8},
      {"en_US.UTF-8@euro", CHARSET_UTF8}, {"ru_RU.KOI8-R", CHARSET_CP437},
      {"C", CHARSET_CP437},           {"POSIX", CHARSET_CP437},
      {"", CHARSET_CP437},            {"xx.UTF-16", CHARSET_CP437},
  };
  for (const auto& [locale, want] : locales) EXPECT_EQ(charset_of_locale(locale), want) << locale;
  const std::pair<const char*, const char*> values[] = {
      {"UTF-8 4", "UTF-8 4"},   {"cp866 2", "CP866 2"}, {"  LATIN-1\t2 ", "LATIN-1 2"},
      {"+7_FIDO 2", "+7_FIDO 2"}, {"CP437", ""},        {"CP437 5", ""},
      {"CP437 22", ""},         {"TOOLONGID 2", ""},    {"", ""},
      {"CP\x01" "437 2", ""},   {"CP437 2 x", ""},
  };
  for (const auto& [value, want] : values) EXPECT_EQ(charset_value(value), want) << value;
}

}  // namespace
}  // namespace zv
