/*
 * Runs the renumbering on real files in a scratch area and checks what is left: file names, links,
 * LASTREAD, the user list and the console text. A test puts its files, scans them into the list,
 * sets the options and then renumbers. The scan has to come before the options, because it
 * replaces the whole state and carries over only the quiet switch. Lookup alone needs no files and
 * works on plain vectors.
 */
#include "renum/renumber_area.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "renum/kill_passes.h"
#include "renum/renum_test_support.h"

namespace zv {
namespace {

using renum_testing::msg_spec;
using renum_testing::renum_fixture;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testing_support::read_file;
using testing_support::write_file;

// Positions count from 1. The value 8 is not listed, so the exact lookup gives 0, while the
// nearest one gives 2 because 3 and 7 lie at or below it. Values under 3 have nothing below them
// and give 0.
TEST(Lookup, ExactAndNearestOnTheList3_7_9) {
  const std::vector<int32_t> list{3, 7, 9};
  const int nearest[][2] = {{2, 0}, {3, 1},  {5, 1}, {7, 2}, {8, 2},
                            {9, 3}, {12, 3}, {0, 0}, {-4, 0}};
  for (const auto& r : nearest) EXPECT_EQ(lookup_nearest(list, r[0]), r[1]) << r[0];
  const int exact[][2] = {{7, 2}, {8, 0}, {3, 1}, {9, 3}, {1, 0}, {12, 0}};
  for (const auto& r : exact) EXPECT_EQ(lookup_exact(list, r[0]), r[1]) << r[0];
  EXPECT_EQ(lookup_nearest(std::vector<int32_t>{}, 5), 0);
}

struct renum_run : renum_testing::area_run {
  // Pass 1 without its lines; the renumbering is then as loud as the test set it.
  void scan() {
    // scan_quietly returns a fresh state with quiet switched on, so the test's own setting is
    // saved here and put back afterwards.
    bool q = st.opts.quiet;
    st = fx.scan_quietly(dir);
    st.opts.quiet = q;
  }
  std::string renumber() {
    CaptureStdout();
    renumber_area(fx.ctx, st);
    return GetCapturedStdout();
  }
};

// With no 1.MSG the numbering starts at 2. The link to 7 names position 2 of the list and becomes
// 3; the link to 4 is not found and becomes 0.
TEST(RenumberArea, RenamesDenselyAndTranslatesReplies) {
  renum_run r;
  r.fx.put_all(r.dir, {{3, 0, 0, 7}, {7, 0, 3, 0}, {9, 0, 4, 0}});  // 9 replies to a lost 4
  r.scan();
  r.st.last_area_number = -1;
  std::string out = r.renumber();
  EXPECT_EQ(out,
            "Pass 2: Renumbering Messages and Translating Replies\n"
            "3 -> 2\r7 -> 3\r9 -> 4\rPass 3: Renumbering the user list\nNo area #\r");
  EXPECT_EQ(r.fx.numbers(r.dir), (std::vector<int>{2, 3, 4}));
  EXPECT_EQ(r.fx.origin(r.dir, 2), 3);
  EXPECT_EQ(r.fx.origin(r.dir, 3), 7);
  EXPECT_EQ(r.fx.origin(r.dir, 4), 9);
  EXPECT_EQ(r.fx.header(r.dir, 2).next_reply, 3);
  EXPECT_EQ(r.fx.header(r.dir, 3).reply_to, 2);
  EXPECT_EQ(r.fx.header(r.dir, 4).reply_to, 0);  // the message it named is gone
  // The list itself has to take the new numbers too, since a later action of the same command
  // works from it.
  EXPECT_EQ(std::vector<int32_t>(r.st.numbers), (std::vector<int32_t>{2, 3, 4}));
}

// 1.MSG is kept for the high water mark: a 1.MSG that holds it stays and the messages
// follow it; otherwise the messages start at 2, a real 1.MSG moving up with them, and
// replies, LASTREAD and the user list follow.
TEST(RenumberArea, NoMessageBecomesTheFirstUnlessItHoldsTheMark) {
  struct row {
    const char* what;
    bool marker;  // 1.MSG is a marker message
    std::vector<msg_spec> msgs;
    std::vector<int> origins;  // of 1, 2, ... afterwards; 0: the marker, -1: none
    const char* progress;
    int16_t lastread;  // of LASTREAD's first number 3 afterwards
  };
  // In the third row 1 and 2 lie below their targets 2 and 3, so they have to wait. 5 goes to 4
  // first, then 2 to 3 and 1 to 2, each into a name just left free. In the last row every message
  // rises, so the whole list is moved from the top down.
  const row rows[] = {
      {"no 1.MSG", false, {{3}, {7}}, {-1, 3, 7}, "3 -> 2\r7 -> 3\r", 2},
      {"a marker 1.MSG", true, {{3}, {7}}, {0, 3, 7}, "1 -> 1\r3 -> 2\r7 -> 3\r", 2},
      {"a real 1.MSG and 2.MSG", false, {{1, 0, 0, 2}, {2, 0, 1, 0}, {5}},
       {-1, 1, 2, 5}, "5 -> 4\r2 -> 3\r1 -> 2\r", 3},
      {"real 1..3", false, {{1}, {2}, {3}}, {-1, 1, 2, 3}, "3 -> 4\r2 -> 3\r1 -> 2\r", 4},
  };
  for (const row& w : rows) {
    renum_run r;
    r.fx.put_all(r.dir, w.msgs);
    if (w.marker) {
      msg_header h;
      set_field(h.subject, "Zelvanor High Water Mark Stored Here");
      // The net of -1 also serves the check below, which records 0 for a 1.MSG that still has it
      // and -2 for one that does not.
      h.orig_net = -1;
      uint8_t raw[MSG_HEADER_SIZE];
      encode_header(h, raw);
      write_file(r.dir + "/1.MSG", std::string(reinterpret_cast<char*>(raw), sizeof raw));
    }
    // One pointer with the value 3, low byte first. It follows the highest message at or below 3:
    // in the list 1, 2, 5 that is position 2, which becomes number 3.
    write_file(r.dir + "/LASTREAD", std::string("\x03\x00", 2));
    r.scan();
    r.st.last_area_number = -1;
    r.st.opts.fix_lastread = true;
    std::string out = r.renumber();
    EXPECT_NE(out.find(w.progress), std::string::npos) << w.what << "\n" << out;
    std::vector<int> origins;
    for (int n = 1; n <= static_cast<int>(w.origins.size()); ++n)
      origins.push_back(n == 1 && w.marker ? (r.fx.header(r.dir, 1).orig_net == -1 ? 0 : -2)
                                           : r.fx.origin(r.dir, n));
    EXPECT_EQ(origins, w.origins) << w.what;
    // The highest file number has to equal the number of expected entries, so no file is left over
    // beyond them.
    EXPECT_EQ(r.fx.numbers(r.dir).back(), static_cast<int>(w.origins.size())) << w.what;
    EXPECT_EQ(read_file(r.dir + "/LASTREAD"), std::string(1, static_cast<char>(w.lastread)) + '\0')
        << w.what;
    if (std::string(w.what) == "a real 1.MSG and 2.MSG") {
      EXPECT_EQ(r.fx.header(r.dir, 2).next_reply, 3);
      EXPECT_EQ(r.fx.header(r.dir, 3).reply_to, 2);
    }
    // Renumbered again, the area is in order.
    r.scan();
    EXPECT_EQ(r.renumber(), "All messages are already in order!\n") << w.what;
  }
}

TEST(RenumberArea, EarlyEnds) {
  struct row {
    const char* what;
    std::vector<msg_spec> msgs;
    bool empty_the_list;
    std::string out;
  } rows[] = {
      {"no message files", {}, false, "No messages in this area\n"},
      {"already 2..6", {{2}, {3}, {4}, {5}, {6}}, false, "All messages are already in order!\n"},
      {"emptied by a kill pass",
       {{4}, {6}},
       true,
       "Pass 2: Renumbering Messages and Translating Replies\nPass 3: Renumbering the user list\n"},
  };
  for (const auto& row : rows) {
    renum_run r;
    r.fx.put_all(r.dir, row.msgs);
    write_file(r.dir + "/LASTREAD", std::string("\x05\x00\x06\x00", 4));
    r.scan();
    // Only the list is emptied. The filled mark stays true, so the pass does not stop at "No
    // messages" but runs on with a count of 0, and every pointer finds position 0 and becomes 0.
    if (row.empty_the_list) r.st.numbers.clear();
    r.st.last_area_number = 5;
    r.st.opts.fix_lastread = true;
    r.st.opts.user_backup = false;
    // One slot: area 5, last read 6. The area number matches last_area_number, so the pass has a
    // slot to change when it gets that far.
    const std::string user = renum_testing::user_record({{5, 6}});
    write_file(r.fx.tmp / "USER.BBS", user);
    EXPECT_EQ(r.renumber(), row.out) << row.what;
    std::string lastread = read_file(r.dir + "/LASTREAD");
    std::string users = read_file(r.fx.tmp / "USER.BBS");
    if (row.empty_the_list) {  // pointers follow the area down to 0
      EXPECT_EQ(lastread, std::string(4, '\0')) << row.what;
      EXPECT_EQ(renum_testing::slot_value(users, 0, 0), 0) << row.what;
    } else {  // not touched
      EXPECT_EQ(lastread, std::string("\x05\x00\x06\x00", 4)) << row.what;
      EXPECT_EQ(users, user) << row.what;
    }
  }
}

TEST(RenumberArea, NeverRenamesOverAFileOutsideTheList) {
  renum_run r;
  r.fx.put_all(r.dir, {{5}, {9}});
  r.scan();
  // Written after the scan, so the list holds only 5 and 9 and the pass expects the name 2.MSG to
  // be free. 5 stays where it is, and 9 still moves to 3.
  write_file(r.dir + "/2.MSG", "appeared meanwhile");
  r.st.last_area_number = -1;
  std::string out = r.renumber();
  EXPECT_NE(out.find("Error -1 renaming '5.MSG' to '2.MSG', continuing\n"), std::string::npos)
      << out;
  EXPECT_EQ(read_file(r.dir + "/2.MSG"), "appeared meanwhile");
  EXPECT_EQ(r.fx.origin(r.dir, 5), 5);
  EXPECT_EQ(r.fx.origin(r.dir, 3), 9);
  EXPECT_TRUE(r.st.list_stale);
}

TEST(RenumberArea, FailedRenameLosesNothingAndTheNextRunFinishes) {
  renum_run r;
  r.fx.put_all(r.dir, {{3}, {4}, {5}});
  r.scan();
  r.st.last_area_number = -1;
  // The failure spreads: with 3.MSG still in place 4 cannot move, and then 5 finds 4.MSG in its
  // way.
  r.fx.faults.fail_rename_at = 1;  // 3 -> 2 fails, so 4 -> 3 finds 3.MSG still there
  std::string out = r.renumber();
  EXPECT_NE(out.find("Error -1 renaming '3.MSG' to '2.MSG', continuing\n"), std::string::npos);
  r.fx.faults.fail_rename_at = 0;
  std::vector<int> origins;
  for (int n : r.fx.numbers(r.dir)) origins.push_back(r.fx.origin(r.dir, n));
  // Only the set of surviving messages matters at this point, not which names they have.
  std::sort(origins.begin(), origins.end());
  EXPECT_EQ(origins, (std::vector<int>{3, 4, 5}));

  // The new scan builds a list that matches the directory again, from which the second run can
  // finish the job.
  r.scan();
  r.renumber();
  EXPECT_EQ(r.fx.numbers(r.dir), (std::vector<int>{2, 3, 4}));
  for (int n = 2; n <= 4; ++n) EXPECT_EQ(r.fx.origin(r.dir, n), n + 1);
}

// 4 and 6 are renamed to 3 and 4, but all links are 0 and stay 0, so no header is marked as
// changed and the pass makes no write at all.
TEST(RenumberArea, HeadersAlreadyRightAreNotWritten) {
  renum_run r;
  r.fx.put_all(r.dir, {{2, 0, 0, 0}, {4, 0, 0, 0}, {6, 0, 0, 0}});
  r.scan();
  r.st.last_area_number = -1;
  // The count is cleared after the scan, so it covers the renumbering alone.
  r.fx.faults.writes = 0;
  r.renumber();
  EXPECT_EQ(r.fx.faults.writes, 0);
}

// 6000 messages exceed the default space of 5000. They are numbered 3, 6, up to 18000, and each
// after the first replies to the one before it.
TEST(RenumberArea, AreaLargerThanTheMessageSpaceIsRenumberedWhole) {
  renum_run r;
  const int count = 6000;
  for (int k = 1; k <= count; ++k)
    r.fx.put(r.dir, {k * 3, 0, static_cast<int16_t>(k > 1 ? (k - 1) * 3 : 0), 0});
  r.scan();
  r.st.last_area_number = -1;
  r.st.opts.quiet = true;
  r.renumber();
  std::vector<int> want(count);
  for (int k = 0; k < count; ++k) want[static_cast<size_t>(k)] = k + 2;
  EXPECT_EQ(r.fx.numbers(r.dir), want);
  EXPECT_EQ(r.fx.origin(r.dir, count + 1), count * 3);
  // The last message replied to 17997, which is position 5999 and so becomes number 6000, equal to
  // count.
  EXPECT_EQ(r.fx.header(r.dir, count + 1).reply_to, count);
}

}  // namespace
}  // namespace zv
