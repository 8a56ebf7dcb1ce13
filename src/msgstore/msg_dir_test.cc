/*
 * Runs the message directory functions against real files made in scratch directories and read
 * through system_disk(). The number tests create names, then expect the sorted list and the
 * highest and lowest values to follow from those names alone, as file contents are not read. The
 * last test covers the listing calls beneath them, where the attribute filter decides whether
 * directories appear.
 */
#include "msgstore/msg_dir.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::make_dirs;
using testing_support::scratch_dir;
using testing_support::write_file;

TEST(MessagePattern, OneSeparatorWhetherOrNotTheDirectoryEndsInOne) {
  EXPECT_EQ(message_pattern("C:/MSGS/"), "C:/MSGS/*.MSG");
  EXPECT_EQ(message_pattern("C:/MSGS"), "C:/MSGS/*.MSG");
  EXPECT_EQ(message_pattern(""), "*.MSG");
}

// Each case: the files of an area, the numbers listed and the range.
TEST(MessageNumbers, ListAndRangeReadTheLeadingNumber) {
  struct row {
    const char* what;
    std::vector<std::string> files;
    std::vector<int16_t> listed;
    int highest, lowest;
  };
  // With 32001 and 32010 both are listed, yet lowest stays 32000: the range starts there and only
  // takes smaller numbers. 40000 is dropped because it exceeds 32767, the int16_t limit.
  const row rows[] = {
      {"plain", {"1.MSG", "10.MSG", "2.MSG", "README.MSG"}, {1, 2, 10}, 10, 1},
      {"zero and negative", {"0.MSG", "-3.MSG", "5.MSG"}, {5}, 5, 5},
      {"number before letters", {"12ABC.MSG", "3.MSG"}, {3, 12}, 12, 3},
      {"one number, two names", {"12ABC.MSG", "12.MSG"}, {12}, 12, 12},
      {"case of the extension", {"7.msg", "8.Msg", "9.txt"}, {7, 8}, 8, 7},
      {"empty area", {}, {}, 0, 32000},
      {"only non-messages", {"README.MSG", "1.TXT"}, {}, 0, 32000},
      {"all above 32000", {"32001.MSG", "32010.MSG"}, {32001, 32010}, 32010, 32000},
      {"beyond 16 bits", {"40000.MSG", "99999999999.MSG", "4.MSG"}, {4}, 4, 4},
      {"hidden", {".5.MSG", "6.MSG"}, {6}, 6, 6},
  };
  for (const auto& r : rows) {
    // A new directory for each row keeps one row's files out of the next row's listing.
    scratch_dir tmp;
    for (const auto& f : r.files) write_file(tmp / f, "x");
    EXPECT_EQ(list_message_numbers(system_disk(), tmp.path()), r.listed) << r.what;
    number_range range = message_number_range(system_disk(), tmp.path());
    EXPECT_EQ(range.highest, r.highest) << r.what;
    EXPECT_EQ(range.lowest, r.lowest) << r.what;
  }
}

TEST(MessageNumbers, DirectoriesAndMissingAreasAreEmpty) {
  scratch_dir tmp;
  // The name matches *.MSG and reads as 5, so only the ATTR_NORMAL filter keeps it out of the
  // list.
  make_dirs(tmp / "AREA/5.MSG");  // a directory is no message
  write_file(tmp / "AREA/3.MSG", "x");
  EXPECT_EQ(list_message_numbers(system_disk(), tmp / "AREA"), std::vector<int16_t>{3});
  EXPECT_EQ(message_number_range(system_disk(), tmp / "AREA").highest, 3);
  EXPECT_TRUE(list_message_numbers(system_disk(), tmp / "MISSING").empty());
  number_range none = message_number_range(system_disk(), tmp / "MISSING");
  EXPECT_EQ(none.highest, 0);
  EXPECT_EQ(none.lowest, 32000);
  // The directory's own name is matched without regard to case, with or without a
  // trailing separator.
  EXPECT_EQ(list_message_numbers(system_disk(), tmp / "area/"), std::vector<int16_t>{3});
}

TEST(MessageNumbers, ListGrowsPastTheHistoricalRoom) {
  scratch_dir tmp;
  const int count = 2100;
  // Files are created from 2100 down to 1, so a listing in creation order would fail without the
  // sort.
  for (int n = count; n >= 1; --n) write_file(tmp / (std::to_string(n) + ".MSG"), "");
  auto numbers = list_message_numbers(system_disk(), tmp.path());
  ASSERT_EQ(numbers.size(), static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) ASSERT_EQ(numbers[static_cast<size_t>(i)], i + 1);
}

TEST(FindEntry, FiltersDirectoriesAndReportsSizes) {
  scratch_dir tmp;
  write_file(tmp / "1.MSG", std::string(190, 'a'));
  write_file(tmp / "2.MSG", std::string(200, 'b'));
  make_dirs(tmp / "SUB");
  auto files = find_entry(system_disk(), tmp / "*.*", ATTR_NORMAL);
  ASSERT_EQ(files.size(), 2u);
  // ATTR_DIRECTORY adds directories to the files rather than selecting them alone: two files plus
  // SUB give three.
  auto all = find_entry(system_disk(), tmp / "*", ATTR_DIRECTORY);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].name, "SUB");
  EXPECT_EQ(all[2].attribute, ATTR_DIRECTORY);
  auto sized = find_entry_size(system_disk(), message_pattern(tmp.path()));
  ASSERT_EQ(sized.size(), 2u);
  EXPECT_EQ(sized[0].size, 190u);
  EXPECT_EQ(sized[1].size, 200u);
  // The directory test: listing the path itself with the directory filter.
  auto self = find_entry(system_disk(), tmp / "sub", ATTR_DIRECTORY);
  ASSERT_EQ(self.size(), 1u);
  EXPECT_EQ(self[0].attribute, ATTR_DIRECTORY);
  // A file also passes the directory filter, so a caller testing for a directory must check the
  // attribute, not just that an entry came back.
  auto a_file = find_entry(system_disk(), tmp / "1.MSG", ATTR_DIRECTORY);
  ASSERT_EQ(a_file.size(), 1u);
  EXPECT_EQ(a_file[0].attribute, ATTR_NORMAL);
  EXPECT_FALSE(system_disk().is_directory(tmp / "1.MSG"));
  EXPECT_TRUE(find_entry(system_disk(), tmp / "NONE/*.MSG", ATTR_NORMAL).empty());
}

}  // namespace
}  // namespace zv
