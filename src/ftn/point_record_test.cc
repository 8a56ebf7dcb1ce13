#include "ftn/point_record.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(PointRecord, WrittenAfterTheTextAndReadBackFromTheLastLine) {
  const ftn_address point{1, 100, 1, 5};
  struct row {
    const char* text;
    const char* want;
    const char* stripped;  // what a received text of `want` is filed as
  } rows[] = {
      {"Hi\rSEEN-BY: 100/1\r",
       "Hi\rSEEN-BY: 100/1\r\x01"
       "FROMPOINT: 1:100/1.5\r",
       "Hi\rSEEN-BY: 100/1\r"},
      {"Hi\rSEEN-BY: 100/1",
       "Hi\rSEEN-BY: 100/1\r\x01"
       "FROMPOINT: 1:100/1.5\r",
       "Hi\rSEEN-BY: 100/1\r"},
      {"",
       "\x01"
       "FROMPOINT: 1:100/1.5\r",
       ""},
  };
  for (const row& r : rows) {
    std::string s = with_point_record(r.text, point);
    EXPECT_EQ(s, r.want);
    EXPECT_EQ(read_point_record(s), point);
    EXPECT_EQ(read_point_record(s + "\r\n"), point);  // line ends after it do not matter
    EXPECT_EQ(without_point_record(s), r.stripped);
  }
}

TEST(PointRecord, OnlyARecordAsTheLastLineCounts) {
  struct row {
    const char* text;
    bool found;
  } rows[] = {
      {"\x01"
       "FROMPOINT: 1:100/1.5\rSEEN-BY: 100/1\r",
       false},  // not the last line
      {"Hi\r\x01"
       "FROMPOINT: 1:100/1\r",
       false},  // a node, not a point
      {"Hi\r\x01"
       "FROMPOINT: junk\r",
       false},
      {"Hi\rFROMPOINT: 1:100/1.5\r", false},  // no kludge mark
      {"Hi\r\x01"
       "FROMPOINT: 2:250/1.7\r",
       true},
      // A line feed ends a line as a CR does, before or after one.
      {"Hi\r\x01"
       "FROMPOINT: 2:250/1.7\nSEEN-BY: 100/1\r",
       false},
      {"SEEN-BY: 100/1\r\n\x01"
       "FROMPOINT: 2:250/1.7\r",
       true},
  };
  for (const row& r : rows) EXPECT_EQ(read_point_record(r.text).has_value(), r.found) << r.text;
  // A received text that ends in a record loses it; others stay as they are.
  EXPECT_EQ(without_point_record("Hi\r\x01"
                                 "FROMPOINT: 1:100/1.5\r"),
            "Hi\r");
  EXPECT_EQ(without_point_record("Hi\rSEEN-BY: 100/1\r"), "Hi\rSEEN-BY: 100/1\r");
}

}  // namespace
}  // namespace zv
