/*
 * Runs the RENUM command in-process against small message areas built in a temporary directory,
 * and checks what it prints, what it returns and which message numbers remain on disk. A board
 * sets up two areas and the SYSTEM files that name them, then passes a word list to renum_command
 * while standard output is captured. Table-driven tests build a new board per row, because a run
 * deletes and renames the messages it works on. Other tests make several runs on one board, so
 * there the order of the runs matters.
 */
#include "renum/renum_command.h"

#include <gtest/gtest.h>

#include <set>

#include "base/fatal.h"
#include "renum/renum_test_support.h"

namespace zv {
namespace {

using renum_testing::msg_spec;
using renum_testing::renum_fixture;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

// Expected area words go through this because a directory or tag word is upper-cased in place
// before a title or failure line prints it.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// Searches again from one character after the last match, so overlapping matches count too.
size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
  return n;
}

// A board: area 5 holds 3, 7 (Received) and 9; area 6 holds 2 and 4 (7 and 9 in -N
// rows are made by the row itself).
struct board {
  // Members are initialised in the order they are declared: fx must come before the areas it
  // creates, and those before the paths built from them.
  renum_fixture fx;
  std::string a5 = fx.area("A5"), a6 = fx.area("A6");
  std::string p5 = a5 + "/", p6 = a6 + "/";  // as the SYSTEM files name them, spelt on disk
  board() {
    // Each entry gives number, attributes, the message it replies to and the next reply, so the
    // chain runs 3 -> 7 -> 9. Killing 7 therefore leaves links on both sides to be repaired.
    fx.put_all(a5, {{3, 0, 0, 7}, {7, MSG_RECEIVED, 3, 9}, {9, 0, 7, 0}});
    fx.put_all(a6, {{2}, {4}});
    fx.system_file(5, a5);
    fx.system_file(6, a6);
  }
  std::string tmp_missing() const { return fx.tmp / "missing"; }
  // Takes the words by value because renum_command wants a span of modifiable strings. The leading
  // "RENUM" fills word 0, which the command skips: its parsing starts at index 1.
  std::string run(std::vector<std::string> args, int* code = nullptr) {
    args.insert(args.begin(), "RENUM");
    CaptureStdout();
    int rc = renum_command(fx.ctx, args);
    std::string out = GetCapturedStdout();
    if (code) *code = rc;
    EXPECT_EQ(fx.ctx.fs.current_directory(), fx.tmp.path()) << "back in the starting directory";
    return out;
  }
};

TEST(RenumCommand, ProgramsOfActions) {
  // The name also serves as the key into the set of failing rows. Scans counts printed pass 1
  // titles, not scans made: "-R 6 -Q -R 5" reads two areas but expects 1, as the second is silent.
  // Only area 5 is compared afterwards, so work on area 6 shows through the lines alone.
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> lines;  // must appear, in this order
    size_t scans;
    std::vector<int> left5;
  } rows[] = {
      {"no arguments", {}, {}, 0, {3, 7, 9}},
      {"-K 5 then -R 5 shares one scan",
       {"-K", "5", "-R", "5"},
       {"\nKilling RCVD messages in area #5 : '@5'\n", "Pass 1: Scanning Messages\n",
        "Pass 2: Deleting messages by RCVD\n", "    7 RCVD\r",
        "\nRenumbering messages in area #5 : '@5'\n", "Pass 1: Scanning Messages already done\n",
        "3 -> 2\r9 -> 3\r"},
       1,
       {2, 3}},
      {"-K 5, -R 6, -K 5 scans 5 twice", {"-K", "5", "-R", "6", "-K", "5"}, {}, 3, {3, 9}},
      {"-Q silences the later actions only",
       {"-R", "6", "-Q", "-R", "5"},
       {"\nRenumbering messages in area #6 : '@6'\n", "Pass 2: Renumbering", "2 -> 2\r4 -> 3\r",
        "\nRenumbering messages in area #5 : '@5'\n"},
       1,
       {2, 3, 4}},
      {"/r and +R are -R", {"/r", "6", "+R", "5"}, {"2 -> 2\r", "3 -> 2\r"}, 2, {2, 3, 4}},
      {"a stray word takes the next one with it",
       {"12", "-R", "5", "x", "-R", "6"},
       {"\nUnknown option '12'\n", "\nUnknown option '5'\n",
        "\nRenumbering messages in area #6 : '@6'\n"},
       1,
       {3, 7, 9}},
      {"an unknown letter passes on to the next word",
       {"-X", "-R", "5"},
       {"\nUnknown option '-X'\n", "\nRenumbering messages in area #5"},
       1,
       {2, 3, 4}},
      {"a missing SYSTEM file fails the action and forgets the area",
       {"-K", "5", "-K", "7", "-R", "5"},
       {"\nCannot kill RCVD messages in area 7\n", "\nRenumbering messages in area #5"},
       2,
       {2, 3}},
      {"-M forgets the area", {"-K", "5", "-M", "100", "-R", "5"}, {}, 2, {2, 3}},
      {"-D with its days",
       {"-D", "30", "5"},
       {"\nKilling messages more than 30 days old in area #5 : '@5'\n",
        "Pass 2: Deleting messages by DATE\n", "    3 DATE\r"},
       1,
       {}},  // the fixture's messages date from January 2026
      {"-N keep then first in the title",
       {"-N", "1", "1", "5"},
       {"\nKilling messages so 1 are left after first 1 messages in area #5 : '@5'\n",
        "Pass 3: Saving messages numbered 9 to 9\n"},
       1,
       {3, 9}},
      {"negative -N deletes nothing", {"-N", "-1", "2", "5"}, {"cannot be negative"}, 1, {3, 7, 9}},
      {"area word missing at the end",
       {"-R", "5", "-K"},
       {"\nOption '-K' is missing its area\n"},
       1,
       {2, 3, 4}},
      {"-D without its area", {"-D", "30"}, {"\nOption '-D' is missing its area\n"}, 0, {3, 7, 9}},
      {"-N with one number",
       {"-N", "1"},
       {"\nOption '-N' is missing its count to keep and area\n"},
       0,
       {3, 7, 9}},
      {"-M without its number", {"-M"}, {"\nOption '-M' is missing its number\n"}, 0, {3, 7, 9}},
      {"-M negative falls back to the default",
       {"-M", "-4", "-R", "5"},
       {"Could not malloc() message space\n", "Returning to default of 5000 messages\n",
        "3 -> 2\r"},
       1,
       {2, 3, 4}},
  };
  // An area that cannot be worked on, or an action that lacks its words, fails the run.
  const std::set<std::string> failing = {
      "a missing SYSTEM file fails the action and forgets the area",
      "area word missing at the end", "-D without its area", "-N with one number",
      "-M without its number"};
  for (const auto& r : rows) {
    board b;
    int code = -1;
    std::string out = b.run(r.args, &code);
    // Unknown options, a negative -M and a negative -N only print a message and still return 0.
    // The failing rows return 2 even when another action in the same run succeeded.
    EXPECT_EQ(code, failing.count(r.what) ? 2 : 0) << r.what;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    EXPECT_EQ(out.rfind("Renumbering message directories:\n", 0), 0u) << r.what;
    size_t at = 0;
    // Copied, since the placeholder is replaced by a path that is known only once this row's board
    // exists.
    for (std::string line : r.lines) {
      for (auto [key, path] : {std::pair{"@5", b.p5}, std::pair{"@6", b.p6}})
        if (auto p = line.find(key); p != std::string::npos) line.replace(p, 2, path);
      // The search resumes just past the previous match, which enforces the order. After a miss
      // the position stays put, so the remaining lines are still checked.
      size_t p = out.find(line, at);
      EXPECT_NE(p, std::string::npos) << r.what << ": no " << line << " in\n" << out;
      if (p != std::string::npos) at = p + line.size();
    }
    // The newline in the searched text matters: without it, "Pass 1: Scanning Messages already
    // done" would count as a scan as well.
    EXPECT_EQ(occurrences(out, "Pass 1: Scanning Messages\n"), r.scans) << r.what << "\n" << out;
    EXPECT_EQ(b.fx.numbers(b.a5), r.left5) << r.what;
  }
}

TEST(RenumCommand, QuietPrintsNoPassTitlesOrProgress) {
  board b;
  std::string out = b.run({"-Q", "-K", "5", "-R", "5"});
  // Compares the whole output, so any extra progress text fails. Action titles survive -Q, and so
  // does the notice about the user list, which this board does not have.
  EXPECT_EQ(out,
            "Renumbering message directories:\n"
            "\nKilling RCVD messages in area #5 : '" +
                b.p5 +
                "'\n           \r"
                "\nRenumbering messages in area #5 : '" +
                b.p5 + "'\nNo USERLIST (USER.BBS)\n");
}

TEST(RenumCommand, DirectoryWordsAndBadAreas) {
  board b;
  std::string lower_dir = b.a6;
  for (char& c : lower_dir) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string out = b.run({"-R", lower_dir});
  // The title pairs the upper-cased word with the directory as spelt on disk. There is no trailing
  // slash here, unlike the numbered areas, because one is kept only when the word had it.
  EXPECT_NE(
      out.find("\nRenumbering messages in area #" + upper(b.a6) + " : '" + b.a6 + "'\n"),
      std::string::npos)
      << out;
  // Selecting an area by directory sets its number to -1, so there is no area number to work with.
  EXPECT_NE(out.find("No area #\r"), std::string::npos);
  EXPECT_EQ(b.fx.numbers(b.a6), (std::vector<int>{2, 3}));

  // A word that names no directory is first tried as an area tag. With no match it stays the path
  // itself, which then cannot be entered.
  out = b.run({"-R", b.tmp_missing()});
  EXPECT_NE(out.find("\nCannot renumber messages in area " + upper(b.tmp_missing()) + "\n"),
            std::string::npos);
  write_file(b.fx.tmp / "PLAIN", "not a directory");
  out = b.run({"-R", b.fx.tmp / "PLAIN"});
  EXPECT_NE(out.find("\nCannot renumber messages in area " + upper(b.fx.tmp / "PLAIN") + "\n"),
            std::string::npos)
      << out;

  // A word relative to the starting directory names the area there, and LASTREAD is the
  // area's own.
  write_file(b.a6 + "/LASTREAD", std::string("\x03\x00", 2));
  // The area holds 2 and 3 after the first run. Skipping 0 messages and keeping 1 leaves 3, which
  // -R then renames to 2. The 16-bit LASTREAD value, low byte first, follows from 3 to 2.
  out = b.run({"-S", "-N", "0", "1", "a6", "-R", "a6"});
  EXPECT_NE(out.find("in area #A6 : '"), std::string::npos) << out;
  EXPECT_EQ(b.fx.numbers(b.a6), (std::vector<int>{2}));
  EXPECT_EQ(read_file(b.a6 + "/LASTREAD"), std::string("\x02\x00", 2));

  b.fx.system_file(8, b.fx.tmp / "NOWHERE");  // names a directory that is not there
  b.fx.system_file(9, b.a5, 100);             // too short to hold a record
  out = b.run({"-K", "8", "-N", "0", "1", "9"});
  EXPECT_NE(out.find("\nCannot kill RCVD messages in area 8\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Can't read from SYSTEM9.BBS\n\nCannot kill messages in area 9\n"),
            std::string::npos)
      << out;
  // SYSTEM9.BBS was written with area 5's directory, so unchanged numbers show that the short file
  // was refused before any message was touched.
  EXPECT_EQ(b.fx.numbers(b.a5), (std::vector<int>{3, 7, 9}));

  // Fido areas are 0 to 99, as the areas file reads them: SYSTEM100.BBS is no area's.
  b.fx.system_file(100, b.a5);
  out = b.run({"-R", "100"});
  EXPECT_NE(out.find("\nCannot renumber messages in area 100\n"), std::string::npos) << out;
  EXPECT_EQ(b.fx.numbers(b.a5), (std::vector<int>{3, 7, 9}));

  b.fx.system_file(0, b.a5);  // area 0 is SYSTEM.BBS
  out = b.run({"-R", "0"});
  EXPECT_NE(out.find("\nRenumbering messages in area #0 : '" + b.p5 + "'\n"), std::string::npos)
      << out;
}

// An area tag is looked up in AREAS.BBS (or the -A file) when the word names no
// directory; a tag that is not there fails the action and the run.
TEST(RenumCommand, AreaTagsFromTheAreasFile) {
  board b;
  // The mailer configuration is loaded before the areas file is read; if that fails, no tag can be
  // found.
  write_file(b.fx.tmp / "CONFIG.DOG", "NET 107\nNODE 5\n");
  write_file(b.fx.tmp / "AREAS.BBS", "Board ! Sysop\r\n" + b.a5 + " TECH 107/6\r\n");
  write_file(b.fx.tmp / "OTHER.BBS", "Board ! Sysop\r\n" + b.a6 + " TECH 107/6\r\n");
  // The expected text and the areas files carry the paths of b, which is never run itself. The
  // loop below swaps in the paths of each row's own board.
  struct row {
    std::vector<std::string> args;
    int code;
    std::string says;
    std::vector<int> left5, left6;
  } rows[] = {
      {{"-N", "1", "1", "tech"},
       0,
       "in area #TECH : '" + b.a5 + "'\n",
       {3, 9},
       {2, 4}},
      {{"-A", "OTHER.BBS", "-R", "TECH"},
       0,
       "in area #TECH : '" + b.a6 + "'\n",
       {3, 7, 9},
       {2, 3}},
      {{"-K", "NOSUCH", "-R", "TECH"},
       2,
       "\nCannot kill RCVD messages in area NOSUCH\n",
       {2, 3, 4},
       {2, 4}},
      {{"-A", "NONE.BBS", "-R", "TECH"},
       2,
       "Could not process AREAS file 'NONE.BBS': No such file or directory\n"
       "\nCannot renumber messages in area TECH\n",
       {3, 7, 9},
       {2, 4}},
      {{"-A"}, 2, "\nOption '-A' is missing its file\n", {3, 7, 9}, {2, 4}},
  };
  for (const row& r : rows) {
    board fresh;
    write_file(fresh.fx.tmp / "CONFIG.DOG", read_file(b.fx.tmp / "CONFIG.DOG"));
    std::string areas = read_file(b.fx.tmp / "AREAS.BBS"), other = read_file(b.fx.tmp / "OTHER.BBS");
    for (auto [from, to] : {std::pair{b.a5, fresh.a5}, std::pair{b.a6, fresh.a6}}) {
      if (auto p = areas.find(from); p != std::string::npos) areas.replace(p, from.size(), to);
      if (auto p = other.find(from); p != std::string::npos) other.replace(p, from.size(), to);
    }
    write_file(fresh.fx.tmp / "AREAS.BBS", areas);
    write_file(fresh.fx.tmp / "OTHER.BBS", other);
    std::string says = r.says;
    for (auto [from, to] : {std::pair{b.a5, fresh.a5}, std::pair{b.a6, fresh.a6}})
      if (auto p = says.find(from); p != std::string::npos) says.replace(p, from.size(), to);
    int code = -1;
    std::string out = fresh.run(r.args, &code);
    // A failed action does not stop the run: after -K NOSUCH fails, -R TECH still renumbers area 5
    // to 2, 3, 4, yet the code stays 2.
    EXPECT_EQ(code, r.code) << r.args.back() << "\n" << out;
    EXPECT_NE(out.find(says), std::string::npos) << out;
    EXPECT_EQ(fresh.fx.numbers(fresh.a5), r.left5) << r.args.back();
    EXPECT_EQ(fresh.fx.numbers(fresh.a6), r.left6) << r.args.back();
  }
}

TEST(RenumCommand, RenumberingCarriesLastreadAndTheUserList) {
  for (bool backup : {true, false}) {
    board b;
    // Two 16-bit values, 7 and 9. Message 7 is about to be killed, so its reader has to fall back
    // to an earlier message.
    write_file(b.a5 + "/LASTREAD", std::string("\x07\x00\x09\x00", 4));
    write_file(b.fx.tmp / "USER.BBS", renum_testing::user_record({{5, 9}}));
    std::vector<std::string> args{"-S", "-K", "5", "-R", "5"};
    // Switches act from their place in the command line onwards, so -B has to come before the -R
    // that rewrites the user list.
    if (!backup) args.insert(args.begin(), "-B");
    b.run(args);
    // Killing 7 leaves 3 and 9, which become 2 and 3. The pointer at 7 moves to old message 3, now
    // 2, and the pointer at 9 becomes 3.
    EXPECT_EQ(read_file(b.a5 + "/LASTREAD"), std::string("\x02\x00\x03\x00", 4)) << backup;
    EXPECT_EQ(renum_testing::slot_value(read_file(b.fx.tmp / "USER.BBS"), 0, 0), 3);
    EXPECT_EQ(file_exists(b.fx.tmp / "USER.BAK"), backup);
    EXPECT_EQ(b.fx.header(b.a5, 2).next_reply, 3);  // 3 -> 7 -> 9 became 3 -> 9
    // Old message 9 replied to the killed 7; its link now passes over the gap to old message 3,
    // which is numbered 2.
    EXPECT_EQ(b.fx.header(b.a5, 3).reply_to, 2);
  }
}

}  // namespace
}  // namespace zv
