/*
 * Exercises HIMARK and SETMARK twice over: in process through a fixture that calls
 * high_water_command on a scratch tree, and as the real binary with its own command line. The
 * fixture captures the console text and exit code, and the tests then read the mark straight from
 * the files on disk, so a correct message with a wrong file still fails. A mark sits in one of two
 * 16-bit slots of the header of 1.MSG, at offsets 184 and 188, or beside the base in a JAM area.
 * Disks that fail a chosen create or write cover the error paths.
 */
#include "marks/marks_command.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "msgstore/message_base.h"
#include "testing/fake_clock.h"
#include "testing/fault_disk.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::file_exists;
using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

// The marker's text as stored, with its mixed line ends. The byte comparison below expects the
// file to end right after it, with no terminating NUL.
constexpr std::string_view MARKER_TEXT =
    "NOECHO\r\n\r\nIgnore this message!\r\rIt is only used by the Zelvanor System.\r\r";

// A system directory that is also the commands' current directory (SYSTEM*.BBS are
// looked up there), with two areas TECHTALK and ECHO2 and the areas file naming them.
class HighWater : public ::testing::Test {
 protected:
  // The two areas are written differently on purpose: one path with and one without a closing
  // slash, one line with an address and one without. Both must come out as the same plain spelling
  // that area_dir gives. Neither directory has messages yet, so a first mark is reported as coming
  // from 0.
  void SetUp() override {
    make_dirs(tmp / "tech");
    make_dirs(tmp / "echo2");
    write_file(tmp / "AREAS.BBS", "Test Board ! Sysop\r\n" + tmp.path() + "/tech TECHTALK 1/1\r\n" +
                                      tmp.path() + "/echo2/ ECHO2\r\n");
  }

  // Runs the command with the words after the function name; returns its output.
  std::string run(bool set, std::vector<std::string> args, disk* fs = nullptr) {
    // high_water_command starts reading at word 1, so word 0 only has to be present.
    std::vector<std::string> words{set ? "SETMARK" : "HIMARK"};
    words.insert(words.end(), args.begin(), args.end());
    // The context is new for each call while the session and clock belong to the fixture, so two
    // runs in one test share those two.
    command_context c(fs ? *fs : here, session, system_processes(), clock);
    ::testing::internal::CaptureStdout();
    // The exception is caught inside the capture. If it got past, the capture would stay open and
    // the next CaptureStdout would abort the test program.
    try {
      result = high_water_command(c, words, set);
    } catch (const fatal_exit& e) {
      // Negated to tell a thrown code from a returned one: an aborted run gives -3, a plain return
      // of 3 would stay 3.
      result = -static_cast<int>(e.code);
    }
    return ::testing::internal::GetCapturedStdout();
  }
  // Reads through the system disk, so a fault_disk given to run() does not affect the check. The
  // result of read_header is not looked at; a test that expects 1.MSG to be absent asks
  // file_exists instead.
  msg_header header_of(const std::string& dir) {
    msg_header h;
    read_header(system_disk(), tmp / (dir + "/1.MSG"), h);
    return h;
  }
  // The directory as the areas file names it once read: spelt as it is on disk.
  std::string area_dir(const std::string& dir) { return tmp / dir; }
  // For *.MSG directories, which name messages by file. JAM lines use "#n" and have their own
  // helper in their test.
  std::string changing(const std::string& dir, int from, int to) {
    return "Changing High Water Mark in '" + dir + "' from " + std::to_string(from) + ".MSG to " +
           std::to_string(to) + ".MSG\n";
  }

  // Must stay ahead of `here`, which is built from its path. Members are destroyed in reverse
  // order, so the directory also outlives the disk rooted in it.
  scratch_dir tmp;
  rooted_disk here{tmp.path()};  // the disk the commands see, in tmp
  session_state session;
  fake_clock clock;  // the marker message's date
  int result = 0;
};

constexpr const char* HEADING = "Setting High Water Marks for Zelvanor System:\n\n";

// The highest number is taken from 2, 57 and 10 by value, giving 57 whatever order the files are
// found in. The empty area gets max(0, 2 - 1) = 1, because messages of a *.MSG directory start at
// 2.
TEST_F(HighWater, HimarkStoresTheHighestNumberAndOneForAnEmptyArea) {
  for (int n : {2, 57, 10})
    write_file(tmp / ("tech/" + std::to_string(n) + ".MSG"), std::string(200, 'x'));
  // "/" binds tighter than "+", so the path is joined first and the plus sign put before it. The
  // word echo2 is also a directory right here, yet the full path is expected in the output: the
  // tag of the areas file wins over the directory name.
  std::string out = run(false, {"+" + tmp / "AREAS.BBS", "TECHTALK", "echo2"});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, std::string(HEADING) + changing(area_dir("tech"), 0, 57) +
                     changing(area_dir("echo2"), 0, 1));
  EXPECT_EQ(header_of("tech").reply_to, 57);
  EXPECT_EQ(header_of("echo2").reply_to, 1);
  // A second run reports the stored mark as the current one.
  write_file(tmp / "tech/58.MSG", std::string(200, 'x'));
  out = run(false, {"+" + tmp / "AREAS.BBS", "TECHTALK"});
  EXPECT_EQ(out, std::string(HEADING) + changing(area_dir("tech"), 57, 58));
}

// In a JAM area the mark lives beside the base and messages start at 1: an empty base's
// mark is 0, SETMARK 0 sends everything again, and the lines name messages by number.
TEST_F(HighWater, JamAreasKeepTheirMarkBesideTheBase) {
  // Just the parent is made: the "!" path ends in the name of a base, not of a directory.
  make_dirs(tmp / "jam");
  write_file(tmp / "AREAS.BBS", "Test Board ! Sysop\r\n!" + tmp.path() + "/jam/tech TECHTALK 1/1\r\n");
  std::string areas = "+" + tmp / "AREAS.BBS";
  const std::string where = "!" + tmp / "jam/tech";
  auto changing_jam = [&](int from, int to) {
    return "Changing High Water Mark in '" + where + "' from #" + std::to_string(from) + " to #" +
           std::to_string(to) + "\n";
  };
  // No base has been created yet. It counts as empty, and the floor is 1 - 1 = 0, so the mark goes
  // from 0 to 0.
  EXPECT_EQ(run(false, {areas, "TECHTALK"}), std::string(HEADING) + changing_jam(0, 0));
  std::unique_ptr<message_base> base = open_message_base(system_disk(), where);
  msg_header h;
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(base->create(n, h, std::string_view("t\r")));
  // Removing the last message must not lower the highest number: the next HIMARK still stores 3,
  // not 2.
  ASSERT_TRUE(base->remove(3));
  EXPECT_EQ(run(false, {areas, "TECHTALK"}), std::string(HEADING) + changing_jam(0, 3));
  EXPECT_EQ(run(true, {areas, "TECHTALK", "0"}), std::string(HEADING) + changing_jam(3, 0));
  // `base` was opened before the command stored its mark through an object of its own, so this
  // also shows that the mark is read afresh.
  EXPECT_EQ(base->read_mark(MARK_IN_REPLY_TO), 0);
  EXPECT_FALSE(file_exists(tmp / "jam/tech/1.MSG"));
}

// No 1.MSG exists, so SETMARK has to create the whole marker. The expected bytes are built by
// offset and not with encode_header, so an error in the encoder cannot cancel itself out. Bytes
// not set below must be zero, among them the first slot at 184, which -1 leaves alone.
TEST_F(HighWater, MarkerMessageIsWrittenByteForByte) {
  run(true, {"+" + tmp / "AREAS.BBS", "-1", "TECHTALK", "33"});
  std::string bytes = read_file(tmp / "tech/1.MSG");
  ASSERT_EQ(bytes.size(), MSG_HEADER_SIZE + MARKER_TEXT.size());

  std::string expect(MSG_HEADER_SIZE, '\0');
  auto* p = reinterpret_cast<uint8_t*>(expect.data());
  // The copies leave out the NUL; the zero fill of `expect` supplies it.
  std::memcpy(p + 0, "Zelvanor V3.31P", 15);
  std::memcpy(p + 36, "Zelvanor V3.31P", 15);
  std::memcpy(p + 72, "Zelvanor High Water Mark Stored Here", 36);
  // Taken from the same fake clock the command used. The 19 characters fill 144 to 162, and byte
  // 163 stays zero as the terminator.
  std::string date = fido_date_text(clock.now_local());
  std::memcpy(p + 144, date.data(), date.size());
  for (size_t off : {166, 168, 172, 174}) put_i16(p + off, -1);
  put_u16(p + 186, 0x0009);
  put_i16(p + 188, 33);  // -1: the second slot
  expect += MARKER_TEXT;
  EXPECT_EQ(bytes, expect);
  EXPECT_EQ(date.size(), 19u);
}

// A 1.MSG holds the mark when it is a marker message (this system's, crashmail's, one
// without names and subject); a real message there is never read as the mark nor
// written into: SETMARK says so and leaves it byte for byte.
TEST_F(HighWater, OnlyAMarkerFirstMessageHoldsTheMark) {
  struct row {
    const char* what;
    const char *from, *to, *subject;
    int16_t orig_net;
    bool mark;
  };
  // The last row has an empty subject like the marker before it, but it has a sender and a net
  // number, so an empty subject alone must not turn a message into a marker.
  const row rows[] = {
      {"this system's marker", "Zelvanor V3.31P", "Zelvanor V3.31P",
       "Zelvanor High Water Mark Stored Here", -1, true},
      {"crashmail's marker", "CrashMail II", "All", "HighWater mark", 0, true},
      {"an older marker of this system", "Zelvanor", "Zelvanor", "Mark", -1, true},
      {"no names, no subject", "", "", "", 0, true},
      {"a real message", "Somebody", "All", "A real message", 107, false},
      {"a real message without a subject", "Somebody", "", "", 107, false},
  };
  for (const row& r : rows) {
    msg_header h;
    set_field(h.from_user, r.from);
    set_field(h.to_user, r.to);
    set_field(h.subject, r.subject);
    std::memcpy(h.date_time, "05 Jan 88 14:07:09", 18);
    // Gives the header its binary stamps. The checks at the end of the loop need them there
    // beforehand to show that storing a mark clears them.
    h.date_time[19] = static_cast<char>(STAMP_MARKER);
    h.written_date = 0x1025;
    h.written_time = 0x70E4;
    h.arrived_date = 0x1026;
    h.arrived_time = 1;
    // Each row carries 5 and 9 in the two slots, so a real message wrongly taken for a marker
    // would be read as 5 instead of 0.
    h.reply_to = 5;
    h.next_reply = 9;
    h.attribute = MSG_RECEIVED;
    h.orig_net = r.orig_net;
    uint8_t raw[MSG_HEADER_SIZE];
    encode_header(h, raw);
    std::string original(reinterpret_cast<char*>(raw), sizeof raw);
    original += "Hello there\r";
    write_file(tmp / "tech/1.MSG", original);

    EXPECT_EQ(msg_dir_base(system_disk(), tmp / "tech").read_mark(MARK_IN_REPLY_TO),
              r.mark ? 5 : 0)
        << r.what;
    std::string out = run(true, {"+" + tmp / "AREAS.BBS", "TECHTALK", "40"});
    std::string now = read_file(tmp / "tech/1.MSG");
    const std::string dir = area_dir("tech");
    // Searched for, not compared whole, because the heading and the "Changing" line come first:
    // that line is printed before the store is tried, even when it is then refused.
    bool refused = out.find("Could not store High Water Mark for area '" + dir + "': " + dir +
                            "/1.MSG is a message, not a mark (RENUM -R moves it)") !=
                   std::string::npos;
    EXPECT_EQ(refused, !r.mark) << r.what << out;
    if (!r.mark) {
      EXPECT_EQ(now, original) << r.what;
      continue;
    }
    // A marker keeps everything but the slot, the stamps and the date.
    ASSERT_EQ(now.size(), original.size());
    // The header in ranges: 0 to 143 names and subject, kept; 144 to 163 the date, rewritten; 164
    // to 175 kept; 176 to 183 the stamps, zeroed; 184 and 185 the new mark 40; from 186 on the
    // attribute, the second slot with its 9, and the text, kept.
    EXPECT_EQ(now.substr(0, 144), original.substr(0, 144));
    EXPECT_EQ(now.substr(164, 12), original.substr(164, 12));
    EXPECT_EQ(now.substr(176, 8), std::string(8, '\0'));
    EXPECT_EQ(get_i16(reinterpret_cast<const uint8_t*>(now.data()) + 184), 40);
    EXPECT_EQ(now.substr(186), original.substr(186));
    msg_header after = header_of("tech");
    EXPECT_FALSE(after.has_stamps());
    EXPECT_EQ(field_text(after.date_time).size(), 19u);
  }
}

TEST_F(HighWater, SetmarkNumbersAndTheirFaults) {
  const std::string tech = area_dir("tech"), echo2 = area_dir("echo2");
  // The area is fixed because the rows give a bad number to TECHTALK alone.
  auto cannot_use = [](const std::string& word) {
    return "Cannot use '" + word + "' as a high water number for area 'TECHTALK'\n";
  };
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::string output;  // after the heading
    int tech, echo2;     // marks afterwards; -1: no 1.MSG
  };
  // A word after an area is used up as its number even when it is bad, so "abc" is dropped and
  // ECHO2 is read as the next area. "-5" is no option there, since options are taken before the
  // first area, and it fails for not starting with a digit. 40000 is above 32767, the largest
  // number a slot can hold. After an unknown area a word is skipped if it starts with a digit: "5"
  // goes, "ECHO2" stays an area.
  const row rows[] = {
      {"zero becomes one", {"TECHTALK", "0"}, changing(tech, 0, 1), 1, -1},
      {"leading number", {"TECHTALK", "12abc"}, changing(tech, 0, 12), 12, -1},
      {"bad number, then a good pair",
       {"TECHTALK", "abc", "ECHO2", "40"},
       cannot_use("abc") + changing(echo2, 0, 40),
       -1,
       40},
      {"missing number", {"TECHTALK"}, "No high water number given for area 'TECHTALK'\n", -1, -1},
      {"too large for a message number",
       {"TECHTALK", "40000", "ECHO2", "32767"},
       cannot_use("40000") + changing(echo2, 0, 32767),
       -1,
       32767},
      {"negative", {"TECHTALK", "-5"}, cannot_use("-5"), -1, -1},
      {"unknown area takes its number along",
       {"NOPE", "5", "ECHO2", "7"},
       "Unknown area name 'NOPE'\n" + changing(echo2, 0, 7),
       -1,
       7},
      {"unknown area right before another area",
       {"NOPE", "ECHO2", "8"},
       "Unknown area name 'NOPE'\n" + changing(echo2, 0, 8),
       -1,
       8},
      {"tags in any case",
       {"techtalk", "3", "Echo2", "4"},
       changing(tech, 0, 3) + changing(echo2, 0, 4),
       3,
       4},
  };
  // Rows share one tree, so both markers are removed to let each row start from mark 0. The result
  // is ignored because there is nothing to remove the first time.
  for (const auto& r : rows) {
    (void)system_disk().remove(tmp / "tech/1.MSG");
    (void)system_disk().remove(tmp / "echo2/1.MSG");
    std::vector<std::string> args{"+" + tmp / "AREAS.BBS"};
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::string out = run(true, args);
    // Bad words are reported on the console but leave the exit code at 0.
    EXPECT_EQ(result, 0) << r.what;
    EXPECT_EQ(out, HEADING + r.output) << r.what;
    EXPECT_EQ(file_exists(tmp / "tech/1.MSG") ? header_of("tech").reply_to : -1, r.tech) << r.what;
    EXPECT_EQ(file_exists(tmp / "echo2/1.MSG") ? header_of("echo2").reply_to : -1, r.echo2)
        << r.what;
  }
}

TEST_F(HighWater, SecondSlotLeavesTheFirstAlone) {
  const std::string areas = "+" + tmp / "AREAS.BBS";
  run(true, {areas, "TECHTALK", "20"});
  // An empty file is enough: the highest number comes from the file name.
  write_file(tmp / "tech/30.MSG", "");
  std::string out = run(false, {areas, "-1", "TECHTALK"});
  // The old mark is 0 although 20 is stored, because the line reports the chosen slot.
  EXPECT_EQ(out, std::string(HEADING) + changing(area_dir("tech"), 0, 30));
  EXPECT_EQ(header_of("tech").reply_to, 20);
  EXPECT_EQ(header_of("tech").next_reply, 30);
  EXPECT_EQ(msg_dir_base(system_disk(), tmp / "tech").read_mark(0), 20);
  EXPECT_EQ(msg_dir_base(system_disk(), tmp / "tech").read_mark(1), 30);
  // "-0" picks the first slot, any other character after "-" the second.
  out = run(true, {areas, "-0", "TECHTALK", "21", "ECHO2", "5"});
  EXPECT_EQ(header_of("tech").reply_to, 21);
  run(true, {areas, "-x", "TECHTALK", "22"});
  EXPECT_EQ(header_of("tech").next_reply, 22);
  EXPECT_EQ(header_of("tech").reply_to, 21);
}

TEST_F(HighWater, DirectoriesAndTheDefaultAreasFile) {
  // Without "+name" the areas file is AREAS.BBS of the current directory.
  make_dirs(tmp / "Other/Place");
  write_file(tmp / "Other/Place/9.msg", "");
  // Words that are no tag are tried as directories. The typed case and backslashes differ from the
  // disk, and the line shows the typed spelling with forward slashes and no closing one, while the
  // mark lands in the real Other/Place.
  std::string out = run(false, {"other\\place\\", "TECHTALK", "missing"});
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, std::string(HEADING) + changing("other/place", 0, 9) +
                     changing(area_dir("tech"), 0, 1) + "Unknown area name 'missing'\n");
  EXPECT_EQ(header_of("Other/Place").reply_to, 9);
  // A file is no directory.
  write_file(tmp / "plain", "");
  EXPECT_EQ(run(false, {"plain"}), std::string(HEADING) + "Unknown area name 'plain'\n");
}

TEST_F(HighWater, AreaNumbersResolveThroughSystemFiles) {
  make_dirs(tmp / "twelve");
  write_file(tmp / "twelve/4.MSG", "");
  // The area's path starts at offset 4 of the record and the zeros after it end it. 12 leads to
  // SYSTEM12.BBS; 99 has no such file and is unknown.
  std::string record(206, '\0');
  std::string path = tmp.path() + "/twelve/";
  record.replace(4, path.size(), path);
  write_file(tmp / "SYSTEM12.BBS", record);
  std::string out = run(false, {"12", "99"});
  EXPECT_EQ(out,
            std::string(HEADING) + changing(tmp / "twelve", 0, 4) + "Unknown area name '99'\n");
  EXPECT_EQ(header_of("twelve").reply_to, 4);
}

TEST_F(HighWater, AreasFileThatCannotBeReadEndsWithCodeThree) {
  std::string out = run(false, {"+" + tmp / "NOSUCH.BBS", "TECHTALK"});
  // The areas file is read after the heading but before the first area, so the run ends by
  // exception with the heading printed and no mark touched.
  EXPECT_EQ(result, -3);
  EXPECT_EQ(out, std::string(HEADING) + "Could not process AREAS file '" + tmp / "NOSUCH.BBS" +
                     "': No such file or directory\n");
  EXPECT_FALSE(file_exists(tmp / "tech/1.MSG"));
}

TEST_F(HighWater, ReadMarkOfMissingShortAndFullFiles) {
  struct row {
    size_t size;
    int slot;
    int mark;
  };
  // A slot is read if both its bytes are there: 186 bytes for the first, 190 for the second, so
  // 189 is still one short. A shorter file gives 1, while a missing file gives 0. Bytes 1, 2 read
  // as 0x0201, low byte first. The zeros elsewhere leave names and subject empty, which lets the
  // full-sized files pass as markers.
  const row rows[] = {
      {0, 0, 1},   {100, 0, 1}, {185, 0, 1},      {186, 0, 0x0201},
      {186, 1, 1}, {189, 1, 1}, {190, 1, 0x0403}, {250, 0, 0x0201},
  };
  EXPECT_EQ(msg_dir_base(system_disk(), tmp / "tech").read_mark(0), 0);
  for (const auto& r : rows) {
    std::string bytes(r.size, '\0');
    if (r.size >= 186) bytes[184] = 1, bytes[185] = 2;
    if (r.size >= 190) bytes[188] = 3, bytes[189] = 4;
    write_file(tmp / "tech/1.MSG", bytes);
    EXPECT_EQ(msg_dir_base(system_disk(), tmp / "tech").read_mark(r.slot), r.mark) << r.size << " " << r.slot;
  }
}

TEST_F(HighWater, ShortFirstMessageIsCompletedToAHeader) {
  // The sender field is not empty here, yet the file is not refused as a message, being shorter
  // than a header. It is filled up to header size around the 100 old bytes, and no marker text is
  // added.
  write_file(tmp / "tech/1.MSG", std::string(100, 'A'));
  run(true, {"+" + tmp / "AREAS.BBS", "TECHTALK", "6"});
  std::string now = read_file(tmp / "tech/1.MSG");
  ASSERT_EQ(now.size(), MSG_HEADER_SIZE);
  EXPECT_EQ(now.substr(0, 100), std::string(100, 'A'));
  EXPECT_EQ(header_of("tech").reply_to, 6);
}

TEST_F(HighWater, FailureToCreateIsReportedAndLeavesTheAreaAlone) {
  fault_disk fs(here);
  // Creating fails for both areas, which shows that the loop goes on after a failed store. The
  // error line starts with a line break and ends without one, so the next "Changing" line follows
  // it directly.
  fs.fail_create_at = 1;
  std::string out = run(true, {"+" + tmp / "AREAS.BBS", "TECHTALK", "6", "ECHO2", "7"}, &fs);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(out, std::string(HEADING) + changing(area_dir("tech"), 0, 6) +
                     "\nCould not store High Water Mark for area '" + area_dir("tech") +
                     "': Input/output error" +
                     changing(area_dir("echo2"), 0, 7) +
                     "\nCould not store High Water Mark for area '" + area_dir("echo2") +
                     "': Input/output error");
  EXPECT_FALSE(file_exists(tmp / "tech/1.MSG"));
  fault_disk full(here);
  // Here the file can be created but not filled, so it has to be removed again.
  full.fail_write_at = 1;
  run(true, {"+" + tmp / "AREAS.BBS", "TECHTALK", "6"}, &full);
  EXPECT_FALSE(file_exists(tmp / "tech/1.MSG"));  // no half marker left behind
}

// The mark of an existing 1.MSG is written through the handle it was read with: a
// failed write is reported like any other, and the file keeps its old mark.
TEST_F(HighWater, FailureToRewriteAnExistingMarkIsReported) {
  // Run on the working disk to put a marker in place; the failing run then reads 6 without trouble
  // and stumbles at the write.
  run(true, {"+" + tmp / "AREAS.BBS", "TECHTALK", "6"});
  const std::string before = read_file(tmp / "tech/1.MSG");
  fault_disk full(here);
  full.fail_write_at = 1;
  std::string out = run(true, {"+" + tmp / "AREAS.BBS", "TECHTALK", "9"}, &full);
  EXPECT_EQ(out, std::string(HEADING) + changing(area_dir("tech"), 6, 9) +
                     "\nCould not store High Water Mark for area '" + area_dir("tech") +
                     "': No space left on device");
  EXPECT_EQ(read_file(tmp / "tech/1.MSG"), before);
}

// The binary prints its banner once per start, so a script with two commands shows one banner and
// two headings.
constexpr const char* BANNER_AND_HEADING =
    "Zelvanor - Revision: 3.31P\n\nSetting High Water Marks for Zelvanor System:\n\n";

// -999 is a value no check here expects, so a file too short for the slot fails the comparison
// instead of being read past its end.
int16_t slot_of(const std::string& bytes, size_t offset) {
  return bytes.size() < offset + 2
             ? int16_t{-999}
             : get_i16(reinterpret_cast<const uint8_t*>(bytes.data()) + offset);
}

// The real binary on a small system tree: an areas file with DOS paths, a Fido area
// number on drive E:, and a command script.
TEST(HighWaterBinary, HimarkAndSetmarkOnASystemTree) {
  scratch_dir tmp;
  make_dirs(tmp / "msgs/tech");
  make_dirs(tmp / "msgs/echo2");
  make_dirs(tmp / "twelve");
  write_file(tmp / "AREAS.BBS",
             "Board ! Sysop\r\nmsgs\\tech\\ TECHTALK 107/1 2\r\nmsgs\\echo2 ECHO2\r\n");
  for (int n : {3, 17, 9})
    write_file(tmp / ("msgs/tech/" + std::to_string(n) + ".msg"), std::string(200, 'x'));
  write_file(tmp / "twelve/4.MSG", std::string(190, '\0'));
  std::string record(206, '\0');
  // Ten characters, the closing backslash included. Drive E: is mapped to the scratch directory
  // through the environment below, so the path is printed as TWELVE, as in the record, while the
  // directory on disk is twelve.
  record.replace(4, 10, "E:\\TWELVE\\");
  write_file(tmp / "SYSTEM12.BBS", record);
  const std::vector<std::string> env{"ZV_DRIVE_E=" + tmp.path()};

  std::string out;
  EXPECT_EQ(
      testing_support::run_zv_binary({"himark", "techtalk", "12", "nowhere"}, tmp.path(), out, env),
      0);
  EXPECT_EQ(out, std::string(BANNER_AND_HEADING) +
                     "Changing High Water Mark in 'msgs/tech' from 0.MSG to 17.MSG\n"
                     "Changing High Water Mark in '" +
                     tmp.path() +
                     "/TWELVE' from 0.MSG to 4.MSG\n"
                     "Unknown area name 'nowhere'\n");
  std::string marker = read_file(tmp / "msgs/tech/1.MSG");
  ASSERT_EQ(marker.size(), MSG_HEADER_SIZE + MARKER_TEXT.size());
  // The explicit length of 16 takes the NUL into the comparison, so the name must be terminated
  // and not merely start right.
  EXPECT_EQ(marker.substr(0, 16), std::string("Zelvanor V3.31P\0", 16));
  EXPECT_EQ(marker.substr(36, 16), std::string("Zelvanor V3.31P\0", 16));
  EXPECT_EQ(marker.substr(72, 37), std::string("Zelvanor High Water Mark Stored Here\0", 37));
  EXPECT_EQ(slot_of(marker, 172), -1);
  EXPECT_EQ(slot_of(marker, 184), 17);
  EXPECT_EQ(slot_of(marker, 186), 0x0009);
  EXPECT_EQ(slot_of(marker, 188), 0);
  EXPECT_EQ(marker.substr(190), MARKER_TEXT);
  EXPECT_EQ(slot_of(read_file(tmp / "twelve/1.MSG"), 184), 4);

  // The last area has no number: it is reported, the mark already stored for ECHO2 stands, and the
  // exit code is still 0.
  EXPECT_EQ(testing_support::run_zv_binary({"SETMARK", "-1", "ECHO2", "25", "TECHTALK"}, tmp.path(),
                                           out, env),
            0);
  EXPECT_EQ(out, std::string(BANNER_AND_HEADING) +
                     "Changing High Water Mark in 'msgs/echo2' from 0.MSG to 25.MSG\n"
                     "No high water number given for area 'TECHTALK'\n");
  std::string echo2 = read_file(tmp / "msgs/echo2/1.MSG");
  EXPECT_EQ(slot_of(echo2, 184), 0);
  EXPECT_EQ(slot_of(echo2, 188), 25);

  // A script: the slot chosen on one line does not reach the next.
  write_file(tmp / "NIGHTLY.LST", "setmark -1 %1 30\r\nsetmark %1 31\r\n");
  EXPECT_EQ(testing_support::run_zv_binary({"FILE", "NIGHTLY.LST", "echo2"}, tmp.path(), out, env),
            0);
  EXPECT_EQ(out, std::string(BANNER_AND_HEADING) +
                     "Changing High Water Mark in 'msgs/echo2' from 25.MSG to 30.MSG\n"
                     "\nSetting High Water Marks for Zelvanor System:\n\n"
                     "Changing High Water Mark in 'msgs/echo2' from 0.MSG to 31.MSG\n");
  echo2 = read_file(tmp / "msgs/echo2/1.MSG");
  // Both marks survive side by side: 30 from the script's first line in the second slot, 31 from
  // its second line in the first.
  EXPECT_EQ(slot_of(echo2, 184), 31);
  EXPECT_EQ(slot_of(echo2, 188), 30);

  // The same failure the fixture sees as -3 leaves the process as exit code 3.
  EXPECT_EQ(
      testing_support::run_zv_binary({"HIMARK", "+NOSUCH.BBS", "TECHTALK"}, tmp.path(), out, env),
      3);
  EXPECT_EQ(out, std::string(BANNER_AND_HEADING) +
                     "Could not process AREAS file 'NOSUCH.BBS': No such file or directory\n");
  EXPECT_FALSE(file_exists(tmp / "msgs/echo2/2.MSG"));
}

}  // namespace
}  // namespace zv
