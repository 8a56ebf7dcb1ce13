/*
 * Runs CHECK against small configurations written to a temporary directory and compares its exit
 * code and console report with the expected text. The test bodies write CONFIG.DOG and AREAS.BBS
 * as they need them, call the fixture's check(), then search the captured report. The expected
 * blocks span several lines, so they pin the order of the report lines as well as their wording.
 * Notes name lines of AREAS.BBS by number, so a line added to or taken from a test's file shifts
 * the numbers expected below it.
 */
#include "check/check_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/config_test_support.h"
#include "msgstore/jam_base.h"
#include "testing/test_support.h"

namespace zv {
namespace {

class CheckCommand : public config_testing::config_fixture {
 protected:
  // Runs CHECK; its exit code, the console output in `out`.
  int check() {
    // A new session for each run: a second check() in one test sees changed files, not state left
    // by the first.
    session_state session;
    session.settings.drives = drives;
    command_context ctx(fs, session);
    // No areas file is named, so CHECK takes the default AREAS.BBS.
    std::vector<std::string> words{"CHECK"};
    ::testing::internal::CaptureStdout();
    int code = check_command(ctx, words);
    // This also ends the capture; googletest allows one stdout capture at a time, so it must come
    // before the next check().
    out = ::testing::internal::GetCapturedStdout();
    return code;
  }
  // Replaced by each check(): search it before running CHECK again.
  std::string out;
};

// A configuration that cannot be read is one problem of the report, which goes on to the
// areas file; its warnings are said once.
TEST_F(CheckCommand, MailerConfigurationProblems) {
  EXPECT_EQ(check(), 1);
  EXPECT_NE(out.find("Can't find a SEAdog CONFIG.DOG, or a Fido MAIL.SYS file\n"
                     "Looked for CONFIG.DOG in '" +
                     tmp.path() + "' (the current directory): No such file or directory\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Areas file 'AREAS.BBS'\n"
                     "  areas file: PROBLEM: 'AREAS.BBS' cannot be read: No such file or "
                     "directory\n"),
            std::string::npos)
      << out;
  // The line feed in front keeps a count such as 12 from matching.
  EXPECT_NE(out.find("\n2 problems found\n"), std::string::npos) << out;

  // AREAS.BBS is still absent, so the exit code stays 1 although the mailer configuration can now
  // be read.
  write("CONFIG.DOG", "NET 100\nNODE 1:100/1\nAKA 1:2\n");
  EXPECT_EQ(check(), 1);
  const std::string warning = "CONFIG.DOG line 3: '1:2' is not an address, ignored\n";
  // Must be asserted before the second search: npos + 1 wraps to 0, which would search the whole
  // report again.
  size_t first = out.find(warning);
  ASSERT_NE(first, std::string::npos) << out;
  EXPECT_EQ(out.find(warning, first + 1), std::string::npos) << out;
  EXPECT_NE(out.find("Mailer configuration: CONFIG.DOG in " + tmp.path() + "\n"), std::string::npos)
      << out;
}

// Every link with what it gets; the AreaFix password is never shown, a setting for a
// system that is no link is a problem.
TEST_F(CheckCommand, LinksAndTheirSettings) {
  write("CONFIG.DOG", "NET 5020\nNODE 2:5020/100\n");
  // Without this directory TECH would go to the missing areas and its links would be lost, so 300,
  // 301 and 302 would be reported as no links too.
  testing_support::make_dirs(at("TECH"));
  // The short 301 and 302 take zone and net from the address before them, giving 2:5020/301 and
  // 2:5020/302. The -FLAVOUR= line for 999 is the file's tenth, the number the note below expects.
  write("AREAS.BBS",
        "B ! S\nTECH TECH 2:5020/300 301 302\n-PACKER=2:5020/300 zip -j -q\n"
        "-PACKER=2:5020/301 NONE\n-FLAVOUR=2:5020/301 crash\n-PAUSED=2:5020/302\n"
        "-AREAFIX=2:5020/302 Secret AB\n-AREAFIX=2:5020/301 pw\n-AREAGROUP=A TECH\n"
        "-FLAVOUR=2:5020/999 hold\n-FORWARD=2:5020/300 Secret\n");
  EXPECT_EQ(check(), 1);
  EXPECT_NE(out.find("Links\n"
                     "  2:5020/300: 1 area, packer 'zip -j -q', uplink (our AreaFix password there is "
                     "set)\n"
                     "  2:5020/301: 1 area, loose packets, flavour crash, AreaFix (areas in no group)\n"
                     "  2:5020/302: 1 area, paused, AreaFix (groups AB)\n"
                     "  2:5020/999: 0 areas, flavour hold\n"
                     "  group A: TECH\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("  line 10 of AREAS.BBS: PROBLEM: settings are given for 2:5020/999, which is "
                     "no link of an area and has no -PASSWORD line\n"),
            std::string::npos)
      << out;
  // Leaving out the first letter finds the password with either a capital or a small s; it is
  // given on both the -AREAFIX= and the -FORWARD= line.
  EXPECT_EQ(out.find("ecret"), std::string::npos) << out;
  // No robot option is in the file, so these are the defaults of areafix_config.
  EXPECT_NE(out.find("AreaFix robot\n"
                     "  names: AreaFix AreaMgr\n"
                     "  help text: built in\n"
                     "  answered requests: kept, marked received\n"
                     "  %COMPRESS choices: none\n"
                     "  rescans: at most 100 messages\n"),
            std::string::npos)
      << out;
}

// The robot's own lines as CHECK shows them, and their slips.
TEST_F(CheckCommand, RobotSettings) {
  write("CONFIG.DOG", "NET 5020\nNODE 2:5020/100\n");
  write("HELP.TXT", "help\n");
  write("AREAS.BBS",
        "B ! S\n-AREAFIX=2:5020/302 Secret\n-AREAFIXNAME=ConfMgr Robot\n-AREAFIXHELP=HELP.TXT\n"
        "-AREAFIXKILL\n-AREAFIXPACKER=ZIP zip -j -q\n-AREAFIXPACKER=NONE\n"
        "-AREAFIXPACKER=arc\n-AREAFIXPACKER=NONE x\n-AREAFIXRESCAN=20\n-AREAFIXRESCAN=many\n"
        "-AREAFIXPACKER=zip zip -9\n");
  check();
  EXPECT_NE(out.find("AreaFix robot\n"
                     "  names: AreaFix AreaMgr ConfMgr Robot\n"
                     "  help text: 'HELP.TXT'\n"
                     "  answered requests: deleted\n"
                     "  %COMPRESS choices: NONE (loose packets), zip 'zip -9'\n"
                     "  rescans: at most 20 messages\n"),
            std::string::npos)
      << out;
  for (const char* note :
       {"line 8 of AREAS.BBS: PROBLEM: -AREAFIXPACKER= arc gives no archiver command after the "
        "name: it is ignored\n",
        "line 9 of AREAS.BBS: PROBLEM: -AREAFIXPACKER= NONE takes no words (loose packets): it is "
        "ignored\n",
        "line 11 of AREAS.BBS: PROBLEM: -AREAFIXRESCAN= is no number of messages: it is ignored\n",
        "line 12 of AREAS.BBS: PROBLEM: -AREAFIXPACKER= zip is given again: this line's holds\n"})
    EXPECT_NE(out.find(note), std::string::npos) << note << out;
  // The areas file reader only stores the help file's path and makes no note, so this problem
  // comes from CHECK's own look at the file.
  write("AREAS.BBS", "B ! S\n-AREAFIX=2:5020/302 Secret\n-AREAFIXHELP=NOSUCH.TXT\n");
  EXPECT_EQ(check(), 1);
  EXPECT_NE(out.find("  help text: PROBLEM: 'NOSUCH.TXT' is no file that can be read: the built-in "
                     "text goes out\n"),
            std::string::npos)
      << out;
}

// -AUTOCREATE= lines are shown with the systems that may create areas; a line without %t
// or without a system, and one whose directory is missing, are named by line.
TEST_F(CheckCommand, AutoCreateLines) {
  write("CONFIG.DOG", "NET 5020\nNODE 2:5020/100\n");
  testing_support::make_dirs(at("msgs"));
  write("AREAS.BBS",
        "B ! S\n-AUTOCREATE=msgs/%t 2:5020/1 2\n-AUTOCREATE=!gone/%t 2:5020/3\n"
        "-AUTOCREATE=msgs/fixed 2:5020/4\n-AUTOCREATE=msgs/%t\n");
  EXPECT_EQ(check(), 1);
  for (const char* text :
       {"  new areas from 2:5020/1 2:5020/2: created as msgs/%t\n"
        "  new areas from 2:5020/3: created as !gone/%t\n",
        "  line 3 of AREAS.BBS: PROBLEM: -AUTOCREATE= makes areas in 'gone', which does not "
        "exist: no area can be created there\n",
        "  line 4 of AREAS.BBS: PROBLEM: -AUTOCREATE= has no pattern with %t for the tag: the "
        "line is ignored\n",
        "  line 5 of AREAS.BBS: PROBLEM: -AUTOCREATE= names no system that may create areas: "
        "the line is ignored\n"})
    EXPECT_NE(out.find(text), std::string::npos) << text << "\n" << out;
}

// A JAM area is shown by its base: sound with its message count, not made yet (made on
// first use), or damaged, named by file and place and then left alone.
TEST_F(CheckCommand, JamAreasShowTheirBase) {
  write("CONFIG.DOG", "NET 5020\nNODE 2:5020/100\n");
  testing_support::make_dirs(at("jam"));
  msg_header h;
  set_field(h.from_user, "Ada");
  set_field(h.to_user, "All");
  set_field(h.subject, "Hello");
  for (const char* name : {"jam/sound", "jam/bad"}) {
    jam_base base(fs, std::string("!") + name, name, 1800000000);
    ASSERT_TRUE(base.create(1, h, std::string_view("One\r")));
    ASSERT_TRUE(base.create(2, h, std::string_view("Two\r")));
    // Shown in the report as "high water mark: 1", while the highest message is 2.
    ASSERT_TRUE(base.store_mark(MARK_IN_REPLY_TO, 1, {}));
  }
  // The second index record of the damaged base points past the end of its .jhr.
  std::string jdx = testing_support::read_file(at("jam/bad.jdx"));
  // Index records are 8 bytes, so byte 15 is the last of the second one: the high byte of its
  // little-endian header offset, which now lies far beyond the small .jhr.
  jdx[15] = '\x7f';
  write("jam/bad.jdx", jdx);
  // jam/new has no files yet; the area is accepted because its parent directory jam exists.
  write("AREAS.BBS", "B ! S\n!jam/new NEW 2:5020/300\n!jam/sound SOUND 2:5020/300\n"
                     "!jam/bad BAD 2:5020/300\n");
  EXPECT_EQ(check(), 1);
  // The BAD block runs straight on to "Links", which proves that no high water mark is reported
  // for a damaged base.
  for (const char* block :
       {"Area NEW in '!jam/new'\n"
        "  JAM base directory: 'jam' ok\n"
        "  JAM base: 'jam/new' not made yet: made on first use\n"
        "  links: 2:5020/300\n"
        "  high water mark: 0, highest message 0\n",
        "Area SOUND in '!jam/sound'\n"
        "  JAM base: 'jam/sound' ok, 2 messages\n"
        "  links: 2:5020/300\n"
        "  high water mark: 1, highest message 2\n",
        "Area BAD in '!jam/bad'\n"
        "  JAM base: PROBLEM: 'jam/bad.jdx' at offset 8 (message 2): an index record points "
        "outside the message headers; the base is not used\n"
        "  links: 2:5020/300\n"
        "Links\n"})
    EXPECT_NE(out.find(block), std::string::npos) << block << "\n---\n" << out;
  // Only BAD counts; a base not made yet is no problem.
  EXPECT_NE(out.find("\n1 problem found\n"), std::string::npos) << out;
}

}  // namespace
}  // namespace zv
