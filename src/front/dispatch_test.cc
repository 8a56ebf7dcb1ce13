#include "front/dispatch.h"

#include <gtest/gtest.h>

#include "platform/disk.h"
#include "platform/run_lock.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::run_zv_binary;
using testing_support::scratch_dir;
using testing_support::write_file;

constexpr const char* BANNER = "Zelvanor - Revision: 3.31P\n\n";

TEST(SplitScriptLine, WordsSubstitutionAndCase) {
  const std::vector<std::string> args = {"FILE", "NIGHTLY.LST", "myareas.bbs"};
  struct row {
    std::string line;
    std::vector<std::string> words;
    std::string output;
  };
  const row rows[] = {
      {"export %1 -m 300\n", {"EXPORT", "myareas.bbs", "-M", "300"}, ""},
      {"toss %2\n", {"TOSS", "%2"}, "Warning - argument %2 is not present!\n"},
      {"himark %0\n", {"HIMARK", "NIGHTLY.LST"}, ""},
      {"  \t\x1a import\x1a-s\r\n", {"IMPORT", "-S"}, ""},
      {"\n", {}, ""},
      {"%1abc x", {"myareas.bbs", "X"}, ""},
  };
  for (const auto& r : rows) {
    std::string line = r.line;
    ::testing::internal::CaptureStdout();
    auto words = split_script_line(line, args);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), r.output) << r.line;
    EXPECT_EQ(words, r.words) << r.line;
  }
}

TEST(SplitScriptLine, ManyWordsAllKept) {
  std::string line;
  for (int i = 0; i < 60; ++i) line += "a ";
  auto words = split_script_line(line, std::vector<std::string>{"FILE", "S"});
  EXPECT_EQ(words.size(), 60u);
}

std::string run_in_process(std::vector<std::string> args, int& code) {
  ::testing::internal::CaptureStdout();
  code = run_zv(system_disk(), std::move(args));
  return ::testing::internal::GetCapturedStdout();
}

TEST(RunZv, UsageForNoOrUnknownFunction) {
  for (auto args : {std::vector<std::string>{}, std::vector<std::string>{"bogus"},
                    std::vector<std::string>{"IMPORTX"}}) {
    int code = 0;
    std::string out = run_in_process(args, code);
    EXPECT_EQ(code, 4);
    EXPECT_EQ(out.rfind(BANNER, 0), 0u);
    EXPECT_NE(out.find("Usage: ZV 'function' 'arguments'\n\n       'function' is one"),
              std::string::npos);
    EXPECT_NE(
        out.find("\n\nPlease consult the Zelvanor documentation to determine\nwhich arguments "
                 "to use for each of the possible functions.\n"),
        std::string::npos);
  }
}

TEST(RunZv, ScriptOpeningAndEnding) {
  scratch_dir tmp;
  struct row {
    std::string script;  // empty: the file is not created
    int code;
    std::string output_after_banner;
  };
  const std::string missing = tmp / "missing.lst";
  const std::string empty = tmp / "empty.lst";
  write_file(empty, "");
  const std::string blank_first = tmp / "blank.lst";
  write_file(blank_first, "\r\nbogus\r\n");
  const std::string blank_middle = tmp / "middle.lst";
  write_file(blank_middle, "frobnicate\r\n");

  int code = 0;
  EXPECT_EQ(run_in_process({"FILE", missing}, code),
            BANNER + ("Cannot open input file '" + missing + "' - aborting\n"));
  EXPECT_EQ(code, 3);
  EXPECT_EQ(run_in_process({"file"}, code),
            std::string(BANNER) + "Cannot open input file '' - aborting\n");
  EXPECT_EQ(code, 3);
  EXPECT_EQ(run_in_process({"FILE", empty}, code),
            BANNER + ("Input file '" + empty + "' is empty - aborting\n"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run_in_process({"FILE", blank_first}, code), BANNER);
  EXPECT_EQ(code, 0);
  // A word that names no function ends the script with the usage text.
  std::string out = run_in_process({"FILE", blank_middle}, code);
  EXPECT_EQ(code, 4);
  EXPECT_NE(out.find("Usage:"), std::string::npos);
}

TEST(ZvBinary, EmptyLineEndsScriptAndLaterLinesDoNotRun) {
  scratch_dir tmp;
  write_file(tmp / "AREAS.BBS", "Board ! Sysop\r\n");
  write_file(tmp / "s.lst", "setmark\r\nsetmark\r\n\r\nbogus\r\n");
  std::string out;
  int code = run_zv_binary({"FILE", "s.lst"}, tmp.path(), out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_EQ(out.find("Usage:"), std::string::npos) << out;
}

TEST(ZvBinary, FunctionNameUpperCasedOnly) {
  scratch_dir tmp;
  std::string out;
  int code = run_zv_binary({"frob", "arg"}, tmp.path(), out);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(out.rfind(BANNER, 0), 0u);
}

// Who waits for whom: another run holding the system's lock, exclusively or shared, and
// a function that changes the base or only sets marks. A run that gives up says so and
// ends with exit code 5 before it has read anything.
TEST(RunLock, ARunThatFindsTheLockHeldGivesUpAfterItsWait) {
  struct row {
    lock_kind held;
    const char* function;
    int want;
  };
  const row rows[] = {
      {lock_kind::exclusive, "IMPORT", 5},
      {lock_kind::shared, "EXPORT", 5},
      {lock_kind::exclusive, "HIMARK", 5},
      {lock_kind::shared, "HIMARK", 3},  // runs: and finds no areas file
  };
  for (const row& r : rows) {
    scratch_dir tmp;
    lock_attempt other = take_run_lock(tmp / "ZELVRUN.LCK", r.held, 0);
    ASSERT_EQ(other.status, lock_status::taken);
    std::string out;
    int code = run_zv_binary({r.function}, tmp.path(), out, {"ZV_LOCK_WAIT=0"});
    EXPECT_EQ(code, r.want) << r.function << out;
    bool refused =
        out.find("Another zv run still holds 'ZELVRUN.LCK' after 0 seconds - exiting\n") !=
        std::string::npos;
    EXPECT_EQ(refused, r.want == 5) << out;
  }
}

}  // namespace
}  // namespace zv
