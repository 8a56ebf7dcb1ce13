/*
 * Checks convert_date against a fixed run start: a table of received texts with the text each must
 * become, the stamp values of new mode, the equality of old mode and none, and numbers far out of
 * range. Each test converts a header in place and reads its fields back.
 */
#include "import/convert_date.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "import/import_test_support.h"

namespace zv {
namespace {

msg_header with_date(const std::string& text) {
  msg_header h;
  set_field(h.date_time, text);
  h.written_date = h.arrived_date = 0x1111;  // must be overwritten either way
  return h;
}

// One row: `stored` is the expected text without byte 19, and `marked` tells whether the header
// must end up with valid stamps.
struct date_case {
  const char* received;
  int mode;
  const char* stored;
  bool marked;
};

TEST(ConvertDate, RewritesEveryFormIntoOne) {
  const date_case cases[] = {
      {"05 Mar 89  14:22:07", DATE_MODE_NONE, "05 Mar 89  14:22:07", false},
      {"05 Mar 89 14:22:07", DATE_MODE_NONE, "05 Mar 89  14:22:07", false},  // one space
      {"5 MARCH 89 14:22:07", DATE_MODE_OLD, "05 Mar 89  14:22:07", false},
      {"Sun  5 Mar 89 14:22", DATE_MODE_NONE, "05 Mar 89  14:22:00", false},
      {"Sun 5 Mar 89 14", DATE_MODE_NONE, "05 Mar 89  14:00:00", false},     // minute not read
      {"05 XYZ 89 14:22:07", DATE_MODE_NONE, "05 Dec 89  14:22:07", false},  // start's month
      {"05 Mar 89 14:22", DATE_MODE_NONE, "05 Mar 89  14:22:00", false},     // no seconds
      {"05 Mar 89  14:22", DATE_MODE_NEW, "05 Mar 89  14:22:00", true},
      {"05 Mar 89 14:22:", DATE_MODE_NONE, "22 Dec 26  14:05:09", false},    // neither form
      {"", DATE_MODE_NONE, "22 Dec 26  14:05:09", false},
      {"", DATE_MODE_OLD, "22 Dec 26  14:05:09", false},
      {"garbage", DATE_MODE_NEW, "22 Dec 26  14:05:09", true},
      {"05 Mar 1989 14:22:07", DATE_MODE_NONE, "05 Mar 89  14:22:07", false},  // last two digits
      {"05 Mar 89 14:22:07", DATE_MODE_NEW, "05 Mar 89  14:22:07", true},
  };
  for (const auto& c : cases) {
    msg_header h = with_date(c.received);
    convert_date(h, c.mode, import_testing::fixed_start());
    // In new mode byte 19 holds the marker, not a NUL, so the length is bounded at 19 to compare
    // the text alone.
    EXPECT_EQ(std::string(h.date_time, strnlen(h.date_time, 19)), c.stored) << c.received;
    EXPECT_EQ(h.has_stamps(), c.marked) << c.received;
    // The OR of the four words is zero only when each of them is; the values of filled stamps are
    // left to the next test.
    if (!c.marked) {
      EXPECT_EQ(h.written_date | h.written_time | h.arrived_date | h.arrived_time, 0) << c.received;
    }
    // The 19 characters end with the NUL or the stamp marker.
    EXPECT_EQ(static_cast<uint8_t>(h.date_time[19]), c.marked ? STAMP_MARKER : 0) << c.received;
  }
}

TEST(ConvertDate, NewModeFillsTheStamps) {
  local_time start = import_testing::fixed_start();
  msg_header h = with_date("05 Mar 89 14:22:07");
  convert_date(h, DATE_MODE_NEW, start);
  // 1989 is 9 years after 1980: 9 * 512 + 3 * 32 + 5 = 4709.
  EXPECT_EQ(h.written_date, 4709);
  EXPECT_EQ(h.written_time, 29379);
  EXPECT_EQ(h.arrived_date, dos_date_word(start));
  EXPECT_EQ(h.arrived_time, dos_time_word(start));

  // A two-digit year below 80 is 2000 and later: 26 is 2026, 46 years after 1980.
  h = with_date("22 Dec 26 14:05:08");
  convert_date(h, DATE_MODE_NEW, start);
  EXPECT_EQ(h.written_date, 46 * 512 + 12 * 32 + 22);
  // The 8 seconds are stored as 4 units of two.
  EXPECT_EQ(h.written_time, 14 * 2048 + 5 * 32 + 4);

  // No date: both stamps are the start of the run.
  h = with_date("");
  convert_date(h, DATE_MODE_NEW, start);
  EXPECT_EQ(h.written_date, dos_date_word(start));
  EXPECT_EQ(h.arrived_time, dos_time_word(start));
}

TEST(ConvertDate, OldModeIsTheSameAsNone) {
  for (const char* d : {"05 Mar 89 14:22:07", "Sun  5 Mar 89 14:22", "", "05 Mar 89 14:22"}) {
    msg_header a = with_date(d), b = with_date(d);
    convert_date(a, DATE_MODE_NONE, import_testing::fixed_start());
    convert_date(b, DATE_MODE_OLD, import_testing::fixed_start());
    // Twenty bytes take in the marker position as well as the text; the stamps are not compared
    // here.
    EXPECT_EQ(std::memcmp(&a.date_time, &b.date_time, 20), 0) << d;
  }
}

TEST(ConvertDate, AbsurdFieldsStayDigitsAndInTheField) {
  // A full 20-character field with no NUL, huge and negative numbers.
  for (const char* d : {"99999999999 Mar 9999", "-5 Mar -89 -1:-1:-1", "12345678901234567890"}) {
    msg_header h;
    // No terminator is copied: the first and third strings fill all 20 bytes, the second has 19
    // characters.
    std::memcpy(h.date_time, d, std::min<size_t>(20, std::strlen(d)));
    convert_date(h, DATE_MODE_NEW, import_testing::fixed_start());
    // With no NUL among the first 19 bytes the text still has its full width; the digits
    // themselves are not checked.
    EXPECT_EQ(strnlen(h.date_time, 19), 19u) << d;
  }
}

}  // namespace
}  // namespace zv
