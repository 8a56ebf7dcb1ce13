/*
 * Checks the front end at three depths: the script line splitter called directly, run_zv called
 * inside the test process with its console output captured, and the built zv binary started in a
 * scratch directory. Most expectations pair an exit code with console text, so a reworded message
 * has to be changed here too. The tables are walked row by row, and the row's own input is put
 * into the failure message where several rows share one check. One table of function names and
 * usage texts serves both the help test and the comparison with the manual page. The lock tests
 * hold or configure the run lock from outside and watch how the binary ends.
 */
#include "front/dispatch.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "arcmail/chngbits_command.h"
#include "check/check_command.h"
#include "export/export_messages.h"
#include "import/import_messages.h"
#include "maint/maint_messages.h"
#include "marks/marks_command.h"
#include "pack/pack_messages.h"
#include "platform/disk.h"
#include "post/post_command.h"
#include "renum/renum_messages.h"
#include "platform/run_lock.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::run_zv_binary;
using testing_support::scratch_dir;
using testing_support::write_file;

// The banner as printed, with label and version already filled in. A new version number has to be
// entered here and in the --version expectation below. It is a plain char pointer, so joining it
// to text needs a std::string on the other side.
constexpr const char* BANNER = "Zelvanor - Revision: 3.31P\n\n";

// Process arguments count from FILE, so %0 is args[1] and %1 is args[2]. With three arguments %2
// would be args[3], which is past the end: the warning is printed and the word stays "%2".
TEST(SplitScriptLine, WordsSubstitutionAndCase) {
  const std::vector<std::string> args = {"FILE", "NIGHTLY.LST", "myareas.bbs"};
  struct row {
    std::string line;
    std::vector<std::string> words;
    std::string output;
  };
  // A substituted argument keeps its case while typed words are upper-cased, hence "myareas.bbs"
  // beside "-M". In "%1abc" the two characters %1 decide the whole word and "abc" is dropped. The
  // fourth row mixes blanks, a tab, Ctrl-Z and CR LF, none of which may produce an empty word.
  const row rows[] = {
      {"export %1 -m 300\n", {"EXPORT", "myareas.bbs", "-M", "300"}, ""},
      {"toss %2\n", {"TOSS", "%2"}, "Warning - argument %2 is not present!\n"},
      {"himark %0\n", {"HIMARK", "NIGHTLY.LST"}, ""},
      {"  \t\x1a import\x1a-s\r\n", {"IMPORT", "-S"}, ""},
      {"\n", {}, ""},
      {"%1abc x", {"myareas.bbs", "X"}, ""},
  };
  for (const auto& r : rows) {
    // The splitter writes into its line, putting NULs over separators and upper-casing the words,
    // so each const row is copied first.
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
  // The argument vector is a temporary that dies with this statement. The result may outlive it
  // because the words are strings of their own, not views.
  auto words = split_script_line(line, std::vector<std::string>{"FILE", "S"});
  EXPECT_EQ(words.size(), 60u);
}

// Usage errors leave the commands as fatal_exit, which run_zv catches and turns into its return
// value, so `code` is set for them as well. Default settings are passed, but ZV_LOG is still read
// from the environment of the test process.
std::string run_in_process(std::vector<std::string> args, int& code) {
  ::testing::internal::CaptureStdout();
  code = run_zv(system_disk(), std::move(args), process_settings{});
  return ::testing::internal::GetCapturedStdout();
}

TEST(RunZv, UsageHelpVersionAndUnknownFunctions) {
  struct row {
    std::vector<std::string> args;
    int code;
    std::string before_usage;  // after the banner; "-" for no banner and no usage
  };
  // The long name is 7 characters followed by 50 b's. Forty are shown, so 33 b's remain before
  // "...", and the ESC and BEL bytes each become '?'. The version rows return before the banner is
  // printed.
  const row rows[] = {
      {{}, 4, ""},
      {{"--help"}, 0, ""},
      {{"-h"}, 0, ""},
      {{"help"}, 0, ""},
      {{"bogus"}, 4, "unknown function 'bogus'\n\n"},
      {{"IMPORTX"}, 4, "unknown function 'IMPORTX'\n\n"},
      {{"a\x1b]0;x\x07" + std::string(50, 'b')}, 4,
       "unknown function 'a?]0;x?" + std::string(33, 'b') + "...'\n\n"},
      {{"--version"}, 0, "-"},
      {{"-V"}, 0, "-"},
  };
  for (const auto& r : rows) {
    int code = 0;
    std::string out = run_in_process(r.args, code);
    std::string what = r.args.empty() ? std::string("(none)") : r.args[0];
    EXPECT_EQ(code, r.code) << what;
    if (r.before_usage == "-") {
      EXPECT_EQ(out, "zv (Zelvanor) 3.31P\n") << what;
      continue;
    }
    // rfind with position 0 can match at the very start alone, which makes this a starts-with
    // test: nothing may come before the banner or between the message and the usage.
    EXPECT_EQ(out.rfind(BANNER + r.before_usage + "Usage: zv [--log file] function arguments\n", 0),
              0u)
        << out;
    for (const char* name : {"IMPORT, TOSS, FASTTOSS", "CHECK ", "POST ", "FILE script [args]"})
      EXPECT_NE(out.find(name), std::string::npos) << name;
    EXPECT_NE(out.find("man zv\n"), std::string::npos);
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
  const std::string comments_only = tmp / "comments.lst";
  // The indented '#' line counts as a comment because leading white space is passed over before
  // the first character is judged.
  write_file(comments_only, "\r\n; run maint next\r\n  # and then export\r\n \t\r\n");
  const std::string blank_middle = tmp / "middle.lst";
  write_file(blank_middle, "frobnicate\r\n");

  int code = 0;
  EXPECT_EQ(run_in_process({"FILE", missing}, code),
            BANNER + ("Cannot open input file '" + missing +
                      "': No such file or directory - aborting\n"));
  EXPECT_EQ(code, 3);
  // The lower-case word also shows that the function name is upper-cased before it is compared
  // with FILE.
  EXPECT_EQ(run_in_process({"file"}, code),
            std::string(BANNER) + "Cannot open input file '': no script name given - aborting\n");
  EXPECT_EQ(code, 3);
  // A script without a first line gets its own message, yet ends with 0; a script that cannot be
  // opened ends with 3.
  EXPECT_EQ(run_in_process({"FILE", empty}, code),
            BANNER + ("Input file '" + empty + "' is empty - aborting\n"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(run_in_process({"FILE", comments_only}, code), BANNER);
  EXPECT_EQ(code, 0);
  // A word that names no function ends the script with the usage text.
  std::string out = run_in_process({"FILE", blank_middle}, code);
  EXPECT_EQ(code, 4);
  EXPECT_NE(out.find("Usage:"), std::string::npos);
}

// Blank and comment lines are passed over without ending the script; the commands that
// run are separated by one empty line.
TEST(ZvBinary, BlankAndCommentLinesAreSkipped) {
  scratch_dir tmp;
  write_file(tmp / "AREAS.BBS", "Board ! Sysop\r\n");
  write_file(tmp / "s.lst", "; marks\r\nsetmark\r\n\r\n# again\r\n  ;indented\r\nhimark\r\n");
  std::string out;
  int code = run_zv_binary({"FILE", "s.lst"}, tmp.path(), out);
  EXPECT_EQ(code, 0) << out;
  // Each command prints its heading and one empty line. The third newline in the middle is the
  // separator run_script prints before every command but the first.
  EXPECT_EQ(out, std::string(BANNER) + "Setting High Water Marks for Zelvanor System:\n\n\n" +
                     "Setting High Water Marks for Zelvanor System:\n\n");
}

TEST(ZvBinary, FunctionNameUpperCasedOnly) {
  scratch_dir tmp;
  std::string out;
  // The name is looked up before the lock is taken, so an unknown one ends with 4 in an empty
  // directory.
  int code = run_zv_binary({"frob", "arg"}, tmp.path(), out);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(out.rfind(BANNER, 0), 0u);
}

// Every function name and the usage text it has.
struct usage_row {
  const char* name;
  const char* usage;
};
// The same usage constants as in the dispatch table are used, so rewording a text needs no change
// here, while a name tied to another function's text fails.
constexpr usage_row USAGES[] = {
    {"IMPORT", import_text::USAGE}, {"TOSS", import_text::USAGE},
    {"FASTTOSS", import_text::USAGE}, {"EXPORT", export_text::USAGE},
    {"SCAN", export_text::USAGE},       {"FASTSCAN", export_text::USAGE},
    {"MAINT", maint_text::USAGE},        {"KDUPS", maint_text::USAGE},
    {"FASTKDUP", maint_text::USAGE},     {"RENUM", renum_text::USAGE},
    {"HIMARK", HIMARK_USAGE},           {"SETMARK", SETMARK_USAGE},
    {"CHNGBITS", CHNGBITS_USAGE},       {"PACK", pack_text::USAGE},
    {"ROUTE", pack_text::USAGE},        {"FASTPACK", pack_text::USAGE},
    {"CHECK", CHECK_USAGE},             {"POST", POST_USAGE},
};

// Each function's usage, by "help NAME" and by "NAME --help" (the name in either case),
// in a directory without a configuration: the usage alone after the banner, exit code 0.
TEST(ZvBinary, HelpForEachFunction) {
  scratch_dir tmp;
  bool lower = false;
  for (const usage_row& r : USAGES) {
    std::string name = r.name;
    // The assignment inside the condition is intended: it flips on each row, so the first name is
    // tried in lower case, the second in upper case, and so on.
    if ((lower = !lower))
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The forms with help first are answered in run_functions, the one with the name first in
    // dispatch_step, ahead of the lock. Both paths must print the same text.
    for (std::vector<std::string> args : {std::vector<std::string>{"help", name},
                                          std::vector<std::string>{name, "--help"},
                                          std::vector<std::string>{"--HELP", name}}) {
      std::string out;
      int code = run_zv_binary(args, tmp.path(), out);
      EXPECT_EQ(code, 0) << args[0] << " " << args[1] << "\n" << out;
      EXPECT_EQ(out, BANNER + std::string(r.usage)) << args[0] << " " << args[1];
    }
  }
  std::string out;
  // FILE is not in the function table; it is answered with the general usage and code 0, where an
  // unknown name gives 4.
  EXPECT_EQ(run_zv_binary({"help", "file"}, tmp.path(), out), 0);
  EXPECT_EQ(out.rfind(BANNER + std::string("Usage: zv [--log file] function arguments\n"), 0), 0u)
      << out;
  EXPECT_EQ(run_zv_binary({"help", "frob"}, tmp.path(), out), 4);
  EXPECT_EQ(out.rfind(BANNER + std::string("unknown function 'frob'\n\nUsage: zv [--log file]"), 0),
            0u)
      << out;
}

// An option given last without its argument says what it needs, for every command; the
// command ends as for any other usage error.
TEST(ZvBinary, OptionsWithoutTheirArgument) {
  scratch_dir tmp;
  write_file(tmp / "CONFIG.DOG", "NET 107\nNODE 5\n");
  write_file(tmp / "AREAS.BBS", "Board ! Sysop\r\n");
  struct row {
    std::vector<std::string> args;
    int code;
    const char* says;
  };
  // Only the function name is upper-cased, so options reach their command as typed. A lone --log
  // stays in the arguments because take_log_setting removes it only together with a following
  // word; run_functions then reports it with 4.
  const row rows[] = {
      {{"IMPORT", "-D"}, 2, "-D needs a number\nUsage: zv IMPORT"},
      {{"IMPORT", "-F"}, 2, "-F needs a file\nUsage: zv IMPORT"},
      {{"EXPORT", "-o"}, 2, "-o needs a directory\nUsage: zv EXPORT"},
      {{"EXPORT", "-d"}, 2, "-d needs a directory\n"},
      {{"EXPORT", "-p"}, 2, "-p needs a directory\n"},
      {{"EXPORT", "-m"}, 2, "-m needs a number\n"},
      {{"EXPORT", "-s"}, 2, "-s needs a number\n"},
      {{"EXPORT", "-f"}, 2, "-f needs a file\n"},
      {{"MAINT", "-f"}, 2, "-f needs a file\nUsage: zv MAINT"},
      {{"PACK", "-o"}, 2, "-o needs a directory\nUsage: zv PACK"},
      {{"CHECK", "-o"}, 2, "-o needs a directory\nUsage: zv CHECK"},
      {{"POST", "-s"}, 2, "-s needs a subject\nUsage: zv POST"},
      {{"POST", "-s", "x", "-f"}, 2, "-f needs a name\n"},
      {{"POST", "-s", "x", "-t"}, 2, "-t needs a name\n"},
      {{"POST", "-s", "x", "-i"}, 2, "-i needs a file\n"},
      {{"POST", "-s", "x", "-d"}, 2, "-d needs an address\n"},
      {{"RENUM", "-A"}, 2, "\nOption '-A' is missing its file\n"},
      {{"RENUM", "-N", "1", "5"}, 2, "\nOption '-N' is missing its area\n"},
      {{"--log"}, 4, "--log needs a file\n\nUsage: zv [--log file]"},
  };
  for (const row& r : rows) {
    std::string out;
    int code = run_zv_binary(r.args, tmp.path(), out);
    EXPECT_EQ(code, r.code) << r.args[0] << " " << r.args.back() << "\n" << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
  }
}

// The options of each function's usage text are those of its synopsis in the manual page.
TEST(Usage, TheManualPageNamesTheSameOptions) {
  // If the page cannot be read the text is empty, every manual set is empty, and any usage that
  // has options fails.
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/zv.1");
  std::stringstream whole;
  whole << in.rdbuf();
  const std::string page = whole.str();
  // "-x" words of the text before "Examples:", not those of "-NAME=" lines.
  auto usage_options = [](std::string text) {
    text = text.substr(0, text.find("Examples:"));
    std::set<std::string> out;
    // The character after an option is looked at but not consumed. In "-a|-b" the bar that ends
    // the first option must still be there to introduce the second. "-NAME=" fails because '=' is
    // not among the accepted followers.
    static const std::regex option(R"((^|[\s\[|/])(-[A-Za-z0-9!]+)(?=[\s\]|/]|$))");
    for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
      out.insert((*it)[2]);
    return out;
  };
  // The "\-x" words of the synopsis block (.SY zv ... .YS) whose first line names `name`.
  auto manual_options = [&](const std::string& name) {
    std::set<std::string> out;
    for (size_t at = page.find(".SY zv\n"); at != std::string::npos; at = page.find(".SY zv\n", at + 1)) {
      size_t end = page.find(".YS", at);
      std::string block = page.substr(at, end - at);
      // The marker ".SY zv\n" is 7 characters long, so the synopsis line starts at offset 7 of the
      // block.
      std::string first = block.substr(7, block.find('\n', 7) - 7);
      // The word boundaries keep SCAN from matching inside FASTSCAN. A function named in several
      // blocks gets the options of all of them together.
      if (!std::regex_search(first, std::regex("\\b" + name + "\\b"))) continue;
      static const std::regex option(R"(\\-([A-Za-z0-9!]+))");
      for (std::sregex_iterator it(block.begin(), block.end(), option), e; it != e; ++it)
        out.insert("-" + (*it)[1].str());
    }
    return out;
  };
  for (const usage_row& r : USAGES) {
    std::set<std::string> manual = manual_options(r.name);
    // Comparing whole sets catches an option missing on either side.
    EXPECT_EQ(usage_options(r.usage), manual) << r.name;
  }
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
  // An exclusive holder shuts out both kinds of run, a shared one only those that need the lock
  // exclusively.
  const row rows[] = {
      {lock_kind::exclusive, "IMPORT", 5},
      {lock_kind::shared, "EXPORT", 5},
      {lock_kind::exclusive, "HIMARK", 5},
      {lock_kind::shared, "HIMARK", 3},  // runs: and finds no areas file
  };
  for (const row& r : rows) {
    scratch_dir tmp;
    // `other` stays in scope until the binary has ended, so the lock is held for the whole run.
    lock_attempt other = take_run_lock(tmp / "ZELVRUN.LCK", r.held, 0);
    ASSERT_EQ(other.status, lock_status::taken);
    std::string out;
    // With a wait of 0 the lock is tried once, without the waiting message.
    int code = run_zv_binary({r.function}, tmp.path(), out, {"ZV_LOCK_WAIT=0"});
    EXPECT_EQ(code, r.want) << r.function << out;
    bool refused =
        out.find("Another zv run still holds 'ZELVRUN.LCK' after 0 seconds - exiting\n") !=
        std::string::npos;
    EXPECT_EQ(refused, r.want == 5) << out;
  }
}

// ZV_LOCK_WAIT is whole seconds from 0 to a week; anything else is refused before the
// run does anything, instead of meaning the default.
TEST(RunLock, ZvLockWaitIsWholeSecondsOrRefused) {
  struct row {
    const char* value;
    bool refused;
  };
  // A week is 7 * 86400 = 604800 seconds, the largest value accepted; one more is refused. An
  // empty value is accepted.
  const row rows[] = {
      {"abc", true},   {"-1", true}, {"2.5", true}, {"604801", true}, {"5s", true},
      {"0", false},    {"5", false}, {"", false},   {"604800", false},
  };
  for (const row& r : rows) {
    scratch_dir tmp;
    std::string out;
    // HIMARK looks for its areas file after the lock step, so code 3 proves the value was
    // accepted, and 2 that it was refused earlier.
    int code = run_zv_binary({"HIMARK"}, tmp.path(), out, {std::string("ZV_LOCK_WAIT=") + r.value});
    EXPECT_EQ(code, r.refused ? 2 : 3) << r.value << out;  // 3: HIMARK finds no areas file
    std::string refusal = std::string("ZV_LOCK_WAIT is '") + r.value +
                          "', not a number of seconds from 0 to 604800 - exiting\n";
    EXPECT_EQ(out.find(refusal) != std::string::npos, r.refused) << r.value << out;
  }
}

}  // namespace
}  // namespace zv
