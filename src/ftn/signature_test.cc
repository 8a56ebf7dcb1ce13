#include "ftn/signature.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"

namespace zv {
namespace {

// A header dated by its text; the text may fill all 20 bytes without a terminator.
msg_header dated(std::string_view text) {
  msg_header h;
  std::memcpy(h.date_time, text.data(), std::min(text.size(), sizeof h.date_time));
  return h;
}

// A header dated by its DOS stamp.
msg_header stamped(int year, int month, int day, int hour, int minute, int second) {
  msg_header h;
  h.date_time[19] = static_cast<char>(STAMP_MARKER);
  h.written_date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  h.written_time = static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
  return h;
}

constexpr int32_t JAN_5_88_1407 = 252770820;  // ((88 - 80) * 365 + 5) * 86400 + 14:07

TEST(TextCrc, Xmodem16OverTheUpperCasedFirst41Characters) {
  struct row {
    std::string text;
    uint16_t crc;
  };
  const row rows[] = {
      {"123456789", 0x31C3},
      {"abc", 0x3994},
      {"ABC", 0x3994},
      {"", 0x0000},
  };
  for (const auto& r : rows) EXPECT_EQ(text_crc(r.text), r.crc) << r.text;

  std::string fifty(50, 'x');
  for (size_t i = 0; i < fifty.size(); ++i) fifty[i] = static_cast<char>('A' + i % 26);
  EXPECT_EQ(text_crc(fifty), text_crc(fifty.substr(0, 41)));
  EXPECT_NE(text_crc(fifty.substr(0, 41)), text_crc(fifty.substr(0, 40)));
  // The text ends at its terminator.
  EXPECT_EQ(text_crc(std::string_view("abc\0def", 7)), 0x3994);
  // Bytes above 0x7F are taken as they are, not sign-extended into the high byte.
  EXPECT_NE(text_crc("\xE9"), text_crc("\x69"));
}

TEST(DateToSeconds, FidoAndSeadogTexts) {
  struct row {
    const char* text;
    int32_t seconds;
  };
  const int32_t jan5_88_1400 = ((8 * 365 + 5) * 86400) + 14 * 3600;
  const row rows[] = {
      {"05 Jan 88 14:07:09", JAN_5_88_1407},
      {"05 Jan 88 14:07:55", JAN_5_88_1407},  // seconds are not used
      {"Tue  5 Jan 88 14:07", JAN_5_88_1407},
      {"Sun 5 Jan 88 14:07", JAN_5_88_1407},    // the weekday is not examined
      {"5 jan 88 14:07:09", JAN_5_88_1407},     // month in any case
      {"5 JANUARY 88 14:07:9", JAN_5_88_1407},  // all 20 bytes
      {"05 Jan 88  14:07:09", JAN_5_88_1407},   // any run of white space
      {"Tue 5 Jan 88 14", jan5_88_1400},        // five fields: minute 0
      {"29 Feb 88 10:00:00", ((8 * 365 + 29 + 31) * 86400) + 36000},
      {"01 Mar 88 10:00:00", ((8 * 365 + 1 + 59) * 86400) + 36000},
      // Two-digit years below 80 are in the next century: 26 is 2026.
      {"22 Dec 26 01:45:39", ((46 * 365 + 22 + 334) * 86400) + 3600 + 45 * 60},
      {"Tue 22 Dec 26 01:45", ((46 * 365 + 22 + 334) * 86400) + 3600 + 45 * 60},
      {"01 Jan 47 00:00:00", (67 * 365 + 1) * 86400},
      {"01 Jan 80 00:00:00", 86400},
      {"01 Jan 99 00:00:00", (19 * 365 + 1) * 86400},
      // Not dates.
      {"", NO_DATE},
      {"no date at all", NO_DATE},
      {"05 Foo 88 14:07:09", NO_DATE},
      {"05 Jan 88 14:07", 252770820},  // Fido form without seconds: the minute it names
      {"05 Ja 88 14:07:09", NO_DATE},  // a month word of two letters
      {"Tue 5 Jan 88", NO_DATE},       // four fields
      {"Tue 5 Jan 88 :07", NO_DATE},
      {"05 Jan 88 14 :07:09", NO_DATE},  // no space may stand before the colon: 5 fields
  };
  for (const auto& r : rows) EXPECT_EQ(date_to_seconds(dated(r.text)), r.seconds) << r.text;
}

TEST(DateToSeconds, FullFieldsAndGarbageStayInsideTheField) {
  // 20 bytes and no terminator: the reading stops at the field's end.
  msg_header full = dated("05 Jan 88 14:07:0912");
  full.times_read = 0x3939;  // "99" right behind the field must not be read
  EXPECT_EQ(date_to_seconds(full), JAN_5_88_1407);
  EXPECT_EQ(date_to_seconds(dated("XXXXXXXXXXXXXXXXXXXX")), NO_DATE);
  EXPECT_EQ(date_to_seconds(dated("99999999999999999999")), NO_DATE);
  EXPECT_EQ(date_to_seconds(dated("Mon 99999999999999 ")), NO_DATE);
  // Absurd numbers give some date, computed without overflow.
  EXPECT_NE(date_to_seconds(dated("1 Jan 99999999 0:0:0")), NO_DATE);
  EXPECT_NE(date_to_seconds(dated("99999999 Jan 1 0:0:0")), NO_DATE);
  EXPECT_NE(date_to_seconds(dated("-9999999 Jan 1 0:0:0")), NO_DATE);
  msg_header bytes;
  for (size_t i = 0; i < sizeof bytes.date_time - 1; ++i)
    bytes.date_time[i] = static_cast<char>(0x80 + i);
  EXPECT_EQ(date_to_seconds(bytes), NO_DATE);
}

TEST(DateToSeconds, StampMarkerSelectsTheDosStamp) {
  // The stamp of a moment gives the same seconds as the text of that moment.
  EXPECT_EQ(date_to_seconds(stamped(1988, 1, 5, 14, 7, 9)), JAN_5_88_1407);
  EXPECT_EQ(date_to_seconds(stamped(2026, 12, 22, 1, 45, 39)),
            date_to_seconds(dated("22 Dec 26 01:45:39")));
  EXPECT_EQ(date_to_seconds(stamped(1980, 1, 1, 0, 0, 0)), 86400);
  // The marker wins over the text; without it the text counts.
  msg_header h = stamped(1988, 1, 5, 14, 7, 9);
  std::memcpy(h.date_time, "01 Feb 90 00:00:00", 18);
  EXPECT_EQ(date_to_seconds(h), JAN_5_88_1407);
  h.date_time[19] = 0;
  EXPECT_EQ(date_to_seconds(h), date_to_seconds(dated("01 Feb 90 00:00:00")));
  // A stamp that is no date (month outside 1..12, day 0, zero stamps under the marker as
  // crashmail leaves them) leaves the text to go by.
  for (int month : {0, 13, 15}) {
    msg_header bad = stamped(1988, 1, 5, 14, 7, 9);
    bad.written_date = static_cast<uint16_t>((bad.written_date & ~0x01E0) | (month << 5));
    EXPECT_EQ(date_to_seconds(bad), NO_DATE) << month;
    std::memcpy(bad.date_time, "01 Feb 90 00:00:00", 18);
    EXPECT_EQ(date_to_seconds(bad), date_to_seconds(dated("01 Feb 90 00:00:00"))) << month;
  }
  msg_header zero = dated("01 Feb 90 00:00:00");
  zero.date_time[19] = static_cast<char>(STAMP_MARKER);
  EXPECT_EQ(date_to_seconds(zero), date_to_seconds(dated("01 Feb 90 00:00:00")));
  zero.written_date = static_cast<uint16_t>((8 << 9) | (1 << 5));  // day 0
  EXPECT_EQ(date_to_seconds(zero), date_to_seconds(dated("01 Feb 90 00:00:00")));
}

msg_header named(const char* from, const char* to, const char* subject) {
  msg_header h = dated("05 Jan 88 14:07:09");
  set_field(h.from_user, from);
  set_field(h.to_user, to);
  set_field(h.subject, subject);
  return h;
}

// Without a MSGID the header's CRCs and the text before the SEEN-BY lines count.
TEST(MakeSignature, WithoutMsgidHeaderAndText) {
  const std::string_view hello = "Hello\r";
  const msg_signature base = make_signature(named("Joe Sysop", "All", "Meeting"), hello);
  EXPECT_EQ(base.date_seconds, JAN_5_88_1407);

  struct row {
    const char* subject;
    bool same_as_meeting;
  };
  const row rows[] = {
      {"Re: Meeting", true},
      {"RE: Meeting", true},
      {"re: meeting", true},
      {"RE:Meeting", false},
      {"Re: Re: Meeting", false},
      {"Re:  Meeting", false},
      {"Re: ", false},
      {"Re", false},
  };
  for (const auto& r : rows) {
    msg_signature s = make_signature(named("Joe Sysop", "All", r.subject), hello);
    EXPECT_EQ(s == base, r.same_as_meeting) << r.subject;
  }
  EXPECT_NE(make_signature(named("Joe Sysop", "All", "Re: Re: Meeting"), hello),
            make_signature(named("Joe Sysop", "All", "Re: Meeting"), hello));
  EXPECT_EQ(make_signature(named("JOE SYSOP", "all", "MEETING"), hello), base);
  EXPECT_NE(make_signature(named("Joe Sysop", "Ann", "Meeting"), hello), base);
  EXPECT_NE(make_signature(named("Jim Sysop", "All", "Meeting"), hello), base);

  // What each route writes anew or may change does not count; what the message says does.
  struct text_row {
    std::string text;
    bool same_as_hello;
  };
  const text_row texts[] = {
      {"Hello\rSEEN-BY: 100/1 2\r\x01PATH: 100/1\r", true},
      {"\x01TID: Tosser 1.0\rHello\r\x01Via 1:1/1\r", true},
      {"Hello\r\n\r\n", true},
      {"Hello  \r", true},
      {"Hello", true},
      {"Goodbye\r", false},
      {"Hello\rworld\r", false},
      {"", false},
  };
  for (const auto& t : texts)
    EXPECT_EQ(make_signature(named("Joe Sysop", "All", "Meeting"), t.text) == base, t.same_as_hello)
        << testing::PrintToString(t.text);

  // Names that agree in their first 41 characters; the 36-byte fields hold no more, and
  // a field filled to its end has no terminator.
  std::string subj_a(72, 'S'), subj_b(72, 'S');
  subj_b[60] = 'T';
  msg_header sb = named("x", "y", "");
  msg_header sc = named("x", "y", "");
  std::memcpy(sb.subject, subj_a.data(), 72);
  std::memcpy(sc.subject, subj_b.data(), 72);
  EXPECT_EQ(make_signature(sb, hello), make_signature(sc, hello));
  EXPECT_EQ(subject_crc(sb), text_crc(subj_a));

  EXPECT_EQ(make_signature(dated("garbage"), hello).date_seconds, NO_DATE);
}

// With a MSGID the line, the date, the addressee and the subject decide: copies whose
// routes renamed the sender or dropped the reply prefix are one message, two MSGIDs are
// two messages, and so are two messages to which a careless writer gave one MSGID.
TEST(MakeSignature, WithMsgidTheMsgidAndTheDate) {
  const std::string with_id = "\x01MSGID: 1:100/1 6a0b0001\rHello\r";
  const msg_signature base = make_signature(named("Sysop", "All", "Re: Meeting"), with_id);
  struct row {
    const char* what;
    msg_header h;
    std::string text;
    bool same;
  };
  const row rows[] = {
      {"sender renamed, prefix dropped, other text",
       named("Sysop (Apparently From 100/1)", "All", "Meeting"),
       "\x01MSGID: 1:100/1 6a0b0001\rHello again\rSEEN-BY: 1/1\r", true},
      {"another MSGID", named("Sysop", "All", "Re: Meeting"),
       "\x01MSGID: 1:100/1 6a0b0002\rHello\r", false},
      {"no MSGID", named("Sysop", "All", "Re: Meeting"), "Hello\r", false},
      {"one MSGID given twice", named("Sysop", "All", "Agenda"), with_id, false},
      {"one MSGID given twice, to another", named("Sysop", "Ann", "Re: Meeting"), with_id, false},
      {"another minute",
       [] {
         msg_header h = named("Sysop", "All", "Re: Meeting");
         set_field(h.date_time, "05 Jan 88 14:08:09");
         return h;
       }(),
       with_id, false},
  };
  for (const auto& r : rows) EXPECT_EQ(make_signature(r.h, r.text) == base, r.same) << r.what;
}

// ZELVDUPS.DAT keeps the signatures of earlier runs: their bytes never change.
TEST(MakeSignature, RecordsStayTheSameFromRunToRun) {
  msg_signature with_id = make_signature(named("Sysop", "All", "Meeting"), "\x01MSGID: 1:1/1 1\r");
  msg_signature without = make_signature(named("Sysop", "All", "Meeting"), "Hello\r");
  EXPECT_EQ(with_id.key, (std::array<uint8_t, 6>{0x11, 0x39, 0x05, 0x52, 0x15, 0x80}));
  EXPECT_EQ(without.key, (std::array<uint8_t, 6>{0x9F, 0x38, 0x95, 0x88, 0x66, 0x8D}));
}

}  // namespace
}  // namespace zv
