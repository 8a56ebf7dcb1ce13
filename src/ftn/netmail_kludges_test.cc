#include "ftn/netmail_kludges.h"

#include <gtest/gtest.h>

#include <string>

#include "ftn/message_text.h"

namespace zv {
namespace {

TEST(NetmailKludges, WhatEachLineGives) {
  struct row {
    std::string text;
    std::optional<ftn_address> dest, orig;
    int16_t fmpt, topt;
    std::vector<std::string> flags;
  } rows[] = {
      {"\x01INTL 2:250/7 1:100/1\rHello\r",
       ftn_address{2, 250, 7, 0},
       ftn_address{1, 100, 1, 0},
       0,
       0,
       {}},
      {"\x01INTL 2:250/7 1:100/1\n\x01TOPT 3\n\x01"
       "FMPT 5\n",
       ftn_address{2, 250, 7, 0},
       ftn_address{1, 100, 1, 0},
       5,
       3,
       {}},
      {"\x01"
       "FLAGS kfs DIR\r\x01"
       "FLAGS IMM\r",
       {},
       {},
       0,
       0,
       {"KFS", "DIR", "IMM"}},
      // Only the first INTL counts; a second one changes nothing.
      {"\x01INTL 2:250/7 1:100/1\r\x01INTL 3:1/1 1:1/1\r",
       ftn_address{2, 250, 7, 0},
       ftn_address{1, 100, 1, 0},
       0,
       0,
       {}},
      // Not full addresses, a missing word, a point in INTL: as if there were none.
      {"\x01INTL 250/7 100/1\r", {}, {}, 0, 0, {}},
      {"\x01INTL 2:250/7\r", {}, {}, 0, 0, {}},
      {"\x01INTL 2:250/7.1 1:100/1\r", {}, {}, 0, 0, {}},
      {"\x01TOPT x\r\x01"
       "FMPT 99999\r",
       {},
       {},
       0,
       0,
       {}},
      // A kludge keyword in the body (no ^A at the line start) is text.
      {"INTL 2:250/7 1:100/1\rTOPT 3\r", {}, {}, 0, 0, {}},
      // Keyword without its space, and a text cut in the middle of a line.
      {"\x01INTL\r\x01TOPT", {}, {}, 0, 0, {}},
      {"", {}, {}, 0, 0, {}},
  };
  for (const row& r : rows) {
    netmail_kludges k = read_netmail_kludges(r.text);
    EXPECT_EQ(k.intl_dest, r.dest) << r.text;
    EXPECT_EQ(k.intl_orig, r.orig) << r.text;
    EXPECT_EQ(k.fmpt, r.fmpt) << r.text;
    EXPECT_EQ(k.topt, r.topt) << r.text;
    EXPECT_EQ(k.flags, r.flags) << r.text;
  }
}

TEST(MessageText, EchomailBeginsWithItsAreaLine) {
  EXPECT_TRUE(text_is_echomail("AREA:TECH\rHi\r"));
  EXPECT_TRUE(
      text_is_echomail("\x01 \r\x8d"
                       "AREA:TECH\r"));
  EXPECT_FALSE(text_is_echomail("\x01INTL 1:1/1 1:1/2\rAREA:TECH\r"));
  EXPECT_FALSE(text_is_echomail("area:TECH\r"));
  EXPECT_FALSE(text_is_echomail(""));
}

}  // namespace
}  // namespace zv
