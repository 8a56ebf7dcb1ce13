/*
 * Checks how the last-read numbers stored in USER.BBS and LASTREAD follow a renumbered area, using
 * files in a fixture's directory. Each case sets the files up, calls the renumbering code, then
 * compares whole files or single slots and, where a report matters, the captured console text. The
 * fixture's fault counters make the n-th create, write or rename fail, so these cases depend on
 * the order of disk calls in the code under test: an added rename or another USER_CHUNK_SIZE
 * shifts which step fails.
 */
#include "renum/user_list.h"

#include <gtest/gtest.h>

#include "renum/renum_test_support.h"

namespace zv {
namespace {

using renum_testing::renum_fixture;
using renum_testing::slot_value;
using renum_testing::user_record;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

// A number's place in this list, counted from 1, is its new number: 3 becomes 1, 7 becomes 2 and 9
// becomes 3.
const std::vector<int32_t> OLD_LIST{3, 7, 9};  // area 5 before renumbering

TEST(UserList, TranslatesTheFirstSlotOfTheArea) {
  struct row {
    const char* what;
    std::vector<std::pair<int16_t, int16_t>> slots;
    // One value for each entry of slots, in the same order; the check indexes both with k.
    std::vector<int16_t> want;  // last-read values of those slots afterwards
  } rows[] = {
      {"last read 9 -> 3", {{5, 9}}, {3}},
      {"8 is gone: nearest earlier 7 -> 2", {{4, 1}, {5, 8}}, {1, 2}},
      {"beyond the last message", {{5, 12}}, {3}},
      {"before the first message", {{5, 2}}, {0}},
      {"other areas unchanged", {{4, 9}, {6, 9}}, {9, 9}},
      {"only the first slot of the area", {{5, 9}, {5, 9}}, {3, 9}},
  };
  // Both modes share translate_user_chunk but write by different paths, so each row must give the
  // same USER.BBS either way.
  for (bool backup : {true, false}) {
    for (const auto& r : rows) {
      renum_fixture fx;
      // The second record shows that the break after a matching slot ends the search in that
      // record only: its 7 must still become 2.
      std::string before = user_record(r.slots) + user_record({{5, 7}});
      write_file(fx.tmp / "USER.BBS", before);
      renumber_user_list(fx.ctx, OLD_LIST, 5, backup);
      std::string after = read_file(fx.tmp / "USER.BBS");
      // Nothing but the last-read values changes.
      std::vector<std::pair<int16_t, int16_t>> want_slots = r.slots;
      for (size_t k = 0; k < want_slots.size(); ++k) want_slots[k].second = r.want[k];
      EXPECT_EQ(after, user_record(want_slots) + user_record({{5, 2}}))
          << r.what << " backup " << backup;
      if (backup)
        EXPECT_EQ(read_file(fx.tmp / "USER.BAK"), before) << r.what;
      else
        EXPECT_FALSE(file_exists(fx.tmp / "USER.BAK")) << r.what;
    }
  }
}

// 300 records make three reads: 128, 128, then 44 with the tail.
TEST(UserList, ManyChunksAndATrailingPartStayWhole) {
  for (bool backup : {true, false}) {
    renum_fixture fx;
    std::string before;
    for (int u = 0; u < 300; ++u) before += user_record({{5, 9}}, static_cast<char>('a' + u % 26));
    // These 16 bytes are shorter than USER_RECORD_SIZE, so the record loop stops before them, yet
    // they are still written out with their chunk.
    before += "TAIL-OF-77-BYTES";  // not a whole record
    write_file(fx.tmp / "USER.BBS", before);
    renumber_user_list(fx.ctx, OLD_LIST, 5, backup);
    std::string after = read_file(fx.tmp / "USER.BBS");
    ASSERT_EQ(after.size(), before.size());
    for (size_t u = 0; u < 300; ++u) EXPECT_EQ(slot_value(after, u, 0), 3) << u;
    EXPECT_EQ(after.substr(300 * USER_RECORD_SIZE), "TAIL-OF-77-BYTES");
  }
}

// Every failure with backup on leaves USER.BBS as it was.
TEST(UserList, FailuresWithBackupLeaveTheListAsItWas) {
  struct row {
    const char* what;
    // Each number says which call of that kind fails, counted from 1; 0 lets them pass. With
    // space, -1 marks the rows where disk room plays no part.
    int fail_create, fail_write, fail_rename;
    int64_t space;
    const char* report;
  } rows[] = {
      {"new USER.BBS cannot be created", 1, 0, 0, -1,
       "Cannot create backup user list: Input/output error\n"},
      {"first write fails", 0, 1, 0, -1,
       "Cannot write the user list (No space left on device), USER.BBS left as it was\n"},
      {"a later chunk fails", 0, 2, 0, -1,
       "Cannot write the user list (No space left on device), USER.BBS left as it was\n"},
      {"disk full mid-way", 0, 0, 0, 30000,
       "Cannot write the user list (No space left on device), USER.BBS left as it was\n"},
      {"USER.BBS cannot become USER.BAK", 0, 0, 1, -1,
       "Cannot create backup user list: Input/output error\n"},
  };
  for (const auto& r : rows) {
    renum_fixture fx;
    std::string before;
    // 200 records are 36000 bytes, written as 23040 and then 12960. That gives the second write to
    // fail, and a limit of 30000 bytes runs out inside the second chunk.
    for (int u = 0; u < 200; ++u) before += user_record({{5, 9}});
    write_file(fx.tmp / "USER.BBS", before);
    write_file(fx.tmp / "USER.BAK", "older backup");
    fx.faults.fail_create_at = r.fail_create;
    fx.faults.fail_write_at = r.fail_write;
    // Without a USER.$$$ at the start finish_swap renames nothing, so rename 1 is USER.BBS to
    // USER.BAK.
    fx.faults.fail_rename_at = r.fail_rename;
    fx.faults.space_left = r.space;
    CaptureStdout();
    renumber_user_list(fx.ctx, OLD_LIST, 5, true);
    EXPECT_EQ(GetCapturedStdout(), r.report) << r.what;
    EXPECT_EQ(read_file(fx.tmp / "USER.BBS"), before) << r.what;
    EXPECT_FALSE(file_exists(fx.tmp / "USER.$$$")) << r.what;
  }
}

// A run killed between putting USER.BBS aside and putting the new list in its place
// leaves no USER.BBS; the next run puts the whole new list there before anything else,
// instead of deleting USER.BAK, the only copy left.
TEST(UserList, InterruptedSwapIsFinishedByTheNextRun) {
  renum_fixture fx;
  std::string old_list, new_list;
  for (int u = 0; u < 150; ++u) old_list += user_record({{5, 9}});
  // Differs from old_list in the last-read value, so the checks can tell which of the two files
  // ended up where.
  for (int u = 0; u < 150; ++u) new_list += user_record({{5, 3}});
  write_file(fx.tmp / "USER.BAK", old_list);
  write_file(fx.tmp / "USER.$$$", new_list);
  CaptureStdout();
  // The list 1, 2, 3 maps 3 to itself, so the run's own translation leaves the recovered list
  // unchanged and it can be compared whole. The same run then makes its backup from that list,
  // replacing the older USER.BAK.
  renumber_user_list(fx.ctx, std::vector<int32_t>{1, 2, 3}, 5, true);
  EXPECT_EQ(GetCapturedStdout(),
            "The user list of an interrupted run is put in place from USER.$$$\n");
  EXPECT_EQ(read_file(fx.tmp / "USER.BBS"), new_list);
  EXPECT_EQ(read_file(fx.tmp / "USER.BAK"), new_list);  // this run's own backup
  EXPECT_FALSE(file_exists(fx.tmp / "USER.$$$"));

  // When neither the new list nor the old one can be renamed to USER.BBS, both stay for
  // the next run, which puts the new one in place.
  renum_fixture fz;
  write_file(fz.tmp / "USER.BBS", old_list);
  // Rename 2 puts USER.$$$ in place. The report expected below is printed only when the rename
  // back from USER.BAK fails as well, so the fault has to last beyond one call.
  fz.faults.fail_rename_at = 2;
  CaptureStdout();
  renumber_user_list(fz.ctx, OLD_LIST, 5, true);
  EXPECT_EQ(GetCapturedStdout(),
            "Cannot put the user list back (Input/output error): the old list is in USER.BAK\n");
  EXPECT_EQ(read_file(fz.tmp / "USER.BAK"), old_list);
  fz.faults.fail_rename_at = 0;
  CaptureStdout();
  // Only the swap is finished here. Running renumber_user_list with OLD_LIST again would translate
  // a second time and turn the 3 into 1.
  finish_user_list_swap(fz.ctx.fs);
  // Ends the capture, since gtest allows one at a time; the message itself is checked earlier in
  // this test.
  GetCapturedStdout();
  EXPECT_EQ(slot_value(read_file(fz.tmp / "USER.BBS"), 149, 0), 3);

  // A USER.$$$ left beside USER.BBS was being written when the run stopped: not used.
  renum_fixture fy;
  write_file(fy.tmp / "USER.BBS", old_list);
  write_file(fy.tmp / "USER.$$$", "half a list");
  renumber_user_list(fy.ctx, OLD_LIST, 5, true);
  // The 3 comes from translating USER.BBS afresh, after finish_swap has removed the partial file.
  EXPECT_EQ(slot_value(read_file(fy.tmp / "USER.BBS"), 149, 0), 3);
  EXPECT_EQ(read_file(fy.tmp / "USER.BAK"), old_list);
  EXPECT_FALSE(file_exists(fy.tmp / "USER.$$$"));
}

TEST(UserList, MissingListAndFailuresInPlace) {
  {
    renum_fixture fx;
    CaptureStdout();
    // With no USER.$$$ to recover from, write_new_list fails to open USER.BBS and returns before
    // creating anything. The in-place path below opens the file itself and has its own wording.
    renumber_user_list(fx.ctx, OLD_LIST, 5, true);
    EXPECT_EQ(GetCapturedStdout(), "No USERLIST (USER.BBS)\n");
    CaptureStdout();
    renumber_user_list(fx.ctx, OLD_LIST, 5, false);
    EXPECT_EQ(GetCapturedStdout(), "Cannot find user list: No such file or directory\n");
  }
  {
    renum_fixture fx;
    std::string before;
    // Every record holds a 9 that changes to 3. Chunks without a change are not written back, so
    // the write count would otherwise not match the chunk number.
    for (int u = 0; u < 300; ++u) before += user_record({{5, 9}});
    write_file(fx.tmp / "USER.BBS", before);
    fx.faults.fail_write_at = 2;  // the second chunk (records 128 on) cannot be written
    CaptureStdout();
    renumber_user_list(fx.ctx, OLD_LIST, 5, false);
    // The first chunk is already on disk, so pos is 23040, and 23040 / 180 gives record 128.
    EXPECT_EQ(GetCapturedStdout(),
              "Cannot write the user list (No space left on device), USER.BBS may be damaged "
              "from record 128 on\n");
  }
}

// Numbers are two bytes, low byte first: 07 00 is 7 and becomes 02 00. Only the whole numbers read
// are written back, over the start of the file, so an odd third byte or anything after the fourth
// survives.
TEST(Lastread, TranslatesOneOrTwoNumbers) {
  struct row {
    const char* what;
    std::string before;
    std::string after;  // "" when the file must be missing
    const char* report;
  } rows[] = {
      {"two numbers", std::string("\x07\x00\x09\x00", 4), std::string("\x02\x00\x03\x00", 4), ""},
      {"one number stays two bytes", std::string("\x08\x00", 2), std::string("\x02\x00", 2), ""},
      {"bytes after the fourth stay", std::string("\x07\x00\x09\x00XYZ", 7),
       std::string("\x02\x00\x03\x00XYZ", 7), ""},
      {"half a second number stays", std::string("\x09\x00\x07", 3), std::string("\x03\x00\x07", 3),
       ""},
      {"one byte", std::string("\x07", 1), std::string("\x07", 1),
       "The LASTREAD file holds only one byte, left as it is\n"},
      {"empty", std::string(), std::string(), "It seems that the LASTREAD file is empty!\n"},
  };
  for (const auto& r : rows) {
    // The area's LASTREAD, named by the area's path from the board directory; the
    // board directory's own is not touched.
    renum_fixture fx;
    std::string dir = fx.area();
    write_file(dir + "/LASTREAD", r.before);
    write_file(fx.tmp / "LASTREAD", "board");
    CaptureStdout();
    renumber_lastread(fx.ctx, "AREA", OLD_LIST);
    EXPECT_EQ(GetCapturedStdout(), r.report) << r.what;
    EXPECT_EQ(read_file(dir + "/LASTREAD"), r.after) << r.what;
    EXPECT_EQ(read_file(fx.tmp / "LASTREAD"), "board") << r.what;
  }
  // An area without a LASTREAD is normal: nothing is printed and no file is created.
  renum_fixture fx;
  std::string dir = fx.area();
  CaptureStdout();
  renumber_lastread(fx.ctx, "AREA", OLD_LIST);
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_FALSE(file_exists(dir + "/LASTREAD"));
}

}  // namespace
}  // namespace zv
