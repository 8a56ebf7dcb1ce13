#include "import/import_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include "import/import_test_support.h"
#include "platform/system.h"
#include "testing/fake_processes.h"

namespace zv {
namespace {

using import_testing::header_from;
using import_testing::message;
using import_testing::packet_bytes;
using import_testing::read_stored;

const std::string BANNER = "Zelvanor - Revision: 3.31P\n\n";
const std::string HEAD = BANNER + "Importing Messages to Zelvanor System:\n\n";
const std::string DEFAULT_AREAS = "No AREAS file specified, using AREAS.BBS as default\n";

class ImportCommand : public import_testing::import_fixture {
 protected:
  int zv(const std::vector<std::string>& args, std::string& out) {
    return testing_support::run_zv_binary(args, tmp.path(), out);
  }
  static std::string usage() {
    return std::string(
        "Usage: zv IMPORT [areasfile] [-O|-N] [-D dups] [-F file] [-K] [-M] [-S] [-A arc_cmd "
        "...]\n"
        "       zv IMPORT [areasfile] [-O|-N] [-D dups] [-F file] [-K] [-S] -B file ...\n"
        "       areasfile  the areas file (default AREAS.BBS)\n");
  }
  // The timing line of a short run.
  static std::string timing(int count) {
    return "\nImporting " + std::to_string(count) + " messages took 00:00:00\n";
  }
};

TEST_F(ImportCommand, ArgumentsAndTheirErrors) {
  areas({"ECHO FIDO_SYSOP"});
  write("MYAREAS.BBS", "Board ! Sysop\r\nECHO FIDO_SYSOP\r\n");
  struct arg_case {
    std::vector<std::string> args;
    int code;
    std::string starts;  // expected start of the output after the head
  };
  const arg_case cases[] = {
      {{"IMPORT"}, 0, DEFAULT_AREAS + "No messages to process\n"},
      {{"TOSS", "-D", "200"}, 0, DEFAULT_AREAS + "No messages to process\n"},
      {{"fasttoss", "MYAREAS.BBS", "-d", "5", "-k", "-m", "-n", "-o", "-s"},
       0,
       "No messages to process\n"},
      {{"IMPORT", "MYAREAS.BBS", "EXTRA"}, 2, usage()},
      {{"IMPORT", "-X"}, 2, DEFAULT_AREAS + "Don't understand '-X'\n" + usage()},
      {{"IMPORT", "-"}, 2, DEFAULT_AREAS + "Don't understand '-'\n" + usage()},
      {{"IMPORT", "-D"}, 2, DEFAULT_AREAS + "-D needs a number\n" + usage()},
      {{"IMPORT", "MYAREAS.BBS", "-F"}, 2, "-F needs a file\n" + usage()},
      {{"IMPORT", "NOSUCH.BBS"},
       2,
       "Could not process AREAS file 'NOSUCH.BBS': No such file or directory\n"},
      {{"IMPORT", "-D", "70000"},
       2,
       DEFAULT_AREAS + "Not enough memory to kill dups based on last 70000 messages\n"
                       "Try using '-D 65535' on the command line - exiting\n"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(zv(c.args, out), c.code) << c.args.back();
    EXPECT_TRUE(out.starts_with(HEAD + c.starts)) << out;
  }
}

TEST_F(ImportCommand, WithoutMailerConfigurationTheRunEnds) {
  areas({"ECHO FIDO_SYSOP"});
  (void)system_disk().remove(at("CONFIG.DOG"));
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 2);
}

TEST_F(ImportCommand, ExitCodeTellsWhetherEchomailArrived) {
  areas({"ECHO FIDO_SYSOP"});
  write("INBOUND/00000001.PKT", packet_bytes(header_from(100, 2, 100, 1), {message("netmail")}));
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 0);
  EXPECT_EQ(out, HEAD + DEFAULT_AREAS +
                     "No messages to process\nTossing packet 'INBOUND/00000001.PKT'\n" +
                     "MAIL PKT INBOUND/00000001.PKT:MSG 1 -=> MAIL:1.MSG for this system\n" + timing(1));
  EXPECT_FALSE(exists("INBOUND/00000001.PKT"));
  // The loose packet of the current directory comes first, then the inbound one.
  write("00000002.PKT", packet_bytes(header_from(100, 2, 100, 1), {message("AREA:FIDO_SYSOP\rx")}));
  write("INBOUND/00000003.pkt", packet_bytes(header_from(100, 2, 100, 1), {message("more")}));
  EXPECT_EQ(zv({"IMPORT"}, out), 1);
  EXPECT_NE(out.find("Tossing packet './00000002.PKT'\n"), std::string::npos);
  EXPECT_LT(out.find("./00000002.PKT"), out.find("INBOUND/00000003.pkt"));
  EXPECT_NE(out.find("MAIL PKT INBOUND/00000003.pkt:MSG 1 -=> MAIL:2.MSG for this system\n"), std::string::npos);
  EXPECT_TRUE(exists("ECHO/2.MSG"));
}

TEST_F(ImportCommand, RefusedPacketsAreKeptAndANoticeIsLeft) {
  areas({"ECHO FIDO_SYSOP"}, "-PASSWORD 100/2 SECRET\r\n");
  std::string bad = packet_bytes(header_from(100, 2, 100, 1, "WRONG"), {message("x")});
  write("INBOUND/ABCD1234.PKT", bad);
  write("INBOUND/TEST.PKT", bad);
  write("INBOUND/EEEE0000.PKT", bad);
  write("INBOUND/EEEE0000.BAD", "an older refused packet");
  write("INBOUND/ZZZZ9999.PKT",
        packet_bytes(header_from(100, 2, 100, 1, "secret"), {message("good")}));
  std::string out;
  EXPECT_EQ(zv({"IMPORT", "-N"}, out), 0);
  EXPECT_NE(out.find("Problem with packet 'INBOUND/ABCD1234.PKT' renamed 'INBOUND/ABCD1234.BAD'\n"),
            std::string::npos);
  EXPECT_NE(out.find("Problem with packet 'INBOUND/TEST.PKT' - continuing\n"), std::string::npos);
  EXPECT_NE(
      out.find("Problem with packet 'INBOUND/EEEE0000.PKT' rename failed (File exists), packet "
               "left in place\n"),
      std::string::npos);
  EXPECT_EQ(names("INBOUND"),
            (std::vector<std::string>{"ABCD1234.BAD", "EEEE0000.BAD", "EEEE0000.PKT", "TEST.PKT"}));
  EXPECT_EQ(read("INBOUND/ABCD1234.BAD"), bad);
  EXPECT_EQ(read("INBOUND/EEEE0000.BAD"), "an older refused packet");
  // The good packet listed after the refused ones is tossed: 1.MSG; the notice is 2.MSG.
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).text, "good");
  auto notice = read_stored(at("MAIL/2.MSG"));
  ASSERT_TRUE(notice.present);
  EXPECT_STREQ(notice.header.from_user, "Zelvanor V3.31P");
  EXPECT_STREQ(notice.header.to_user, "Sysop Name");
  EXPECT_STREQ(notice.header.subject, "Bad Packet(s) Encountered");
  EXPECT_EQ(notice.header.attribute, 0x0101);
  EXPECT_EQ(notice.header.orig_net, 100);
  EXPECT_EQ(notice.header.dest_node, 1);
  EXPECT_TRUE(notice.header.has_stamps());  // -N
  EXPECT_NE(notice.header.written_date, 0);
  EXPECT_EQ(
      testing_support::after_written_kludges(notice.text),
      "This message is to inform you that there are one or more bad packets (named *.BAD) in the "
      "directory where the Zelvanor System runs.  These were detected by the IMPORT section of ZV "
      "during the run that took place at the time this message originated.\r\r"
      "Refused packet kept as 'INBOUND/ABCD1234.BAD'.\r"
      "Refused packet kept as 'INBOUND/EEEE0000.PKT'.\r"
      "Refused packet kept as 'INBOUND/TEST.PKT'.\r"
      "At least one of the packets had an invalid password in it!!!\r\n\r\n--- Zelvanor "
      "V3.31P\r\n\r\n");
  EXPECT_TRUE(out.ends_with(timing(1)));  // the notice is not counted
}

// A point's notice names its point number (FMPT, TOPT): its header's net and node are
// its boss's, and without them PACK would take the notice for netmail to the boss.
TEST_F(ImportCommand, APointsNoticeIsForThePoint) {
  write("CONFIG.DOG", "NET 5020\r\nNODE 2:5020/100.1\r\nMAIL MAIL\r\nFILES INBOUND\r\n");
  areas({"ECHO FIDO_SYSOP 2:5020/100"}, "-PASSWORD 2:5020/100 SECRET\r\n");
  write("INBOUND/ABCD1234.PKT",
        packet_bytes(header_from(5020, 100, 5020, 100, "WRONG"), {message("x")}));
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 0);
  auto notice = read_stored(at("MAIL/1.MSG"));
  ASSERT_TRUE(notice.present) << out;
  EXPECT_EQ(notice.header.orig_net, 5020);
  EXPECT_EQ(notice.header.dest_node, 100);
  EXPECT_TRUE(
      notice.text.starts_with("\x01"
                              "FMPT 1\r\x01TOPT 1\r\x01TZUTC: "))
      << notice.text;
}

// A packet aborted for invalid data keeps the messages after the fault: it is kept as
// .BAD once the messages before it are stored. One that merely ends early has nothing
// after its last message and goes.
TEST_F(ImportCommand, DamagedPacketIsKeptShortPacketIsNot) {
  areas({"ECHO FIDO_SYSOP"});
  auto unterminated = message("lost?");
  unterminated.subject = std::string(80, 'S');  // no NUL within the subject's limit
  std::string damaged =
      packet_bytes(header_from(100, 2, 100, 1), {message("one"), unterminated, message("three")});
  write("INBOUND/A0000001.PKT", damaged);
  std::string cut = packet_bytes(header_from(100, 2, 100, 1), {message("two"), message("x")});
  write("INBOUND/A0000002.PKT", cut.substr(0, cut.size() - 5));
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 0);
  EXPECT_NE(out.find("Packet 'INBOUND/A0000001.PKT' contains invalid data - aborting packet\n"
                     "Problem with packet 'INBOUND/A0000001.PKT' renamed 'INBOUND/A0000001.BAD'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(names("INBOUND"), std::vector<std::string>{"A0000001.BAD"});
  EXPECT_EQ(read("INBOUND/A0000001.BAD"), damaged);
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).text, "one");
  EXPECT_EQ(read_stored(at("MAIL/2.MSG")).text, "two");
  auto notice = read_stored(at("MAIL/3.MSG"));
  EXPECT_STREQ(notice.header.subject, "Bad Packet(s) Encountered");
  EXPECT_TRUE(notice.text.ends_with(
      "originated.\r\rRefused packet kept as 'INBOUND/A0000001.BAD'.\r"
      "At least one of the packets held invalid data: the messages before it "
      "were stored, and the packet is kept as it came.\r\n\r\n--- Zelvanor V3.31P\r\n\r\n"))
      << notice.text;
}

// Names and tags from the network reach the console with their control characters made
// harmless; the files keep their names.
TEST_F(ImportCommand, ConsoleShowsNoControlCharacters) {
  areas({"ECHO FIDO_SYSOP"});
  write("INBOUND/A\x1B[2J.PKT",
        packet_bytes(header_from(100, 2, 100, 1), {message("AREA:\x1B]0;x\x07\rtext\r")}));
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 0);
  EXPECT_EQ(out.find('\x1B'), std::string::npos) << out;
  EXPECT_EQ(out.find('\x07'), std::string::npos);
  EXPECT_NE(out.find("Tossing packet 'INBOUND/A?[2J.PKT'\n"), std::string::npos);
  EXPECT_NE(out.find("Unknown Area Name '?]0;x?' in message 1 in packet 'INBOUND/A?[2J.PKT'\n"),
            std::string::npos);
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).text, "AREA:\x1B]0;x\x07\rtext\r");
  EXPECT_TRUE(names("INBOUND").empty());
}

// Only regular files are tossed: a FIFO named like a packet would wait for a writer.
TEST_F(ImportCommand, FifoIsNotTossed) {
  areas({"ECHO FIDO_SYSOP"});
  ASSERT_EQ(::mkfifo(at("INBOUND/00000001.PKT").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(at("00000002.PKT").c_str(), 0600), 0);
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 0);
  EXPECT_EQ(out.find("Tossing"), std::string::npos) << out;
  EXPECT_EQ(names("INBOUND"), std::vector<std::string>{"00000001.PKT"});
}

TEST_F(ImportCommand, AreaListNamesTheAreasWrittenTo) {
  areas({"ECHO FIDO_SYSOP", "TWO SECOND", "THREE THIRD", "ECHO ALIAS", "BAD BAD_MSGS"});
  write("AREAS.TXT", "left from an earlier run");
  std::string out;
  EXPECT_EQ(zv({"IMPORT", "-F", "AREAS.TXT"}, out), 0);
  EXPECT_FALSE(exists("AREAS.TXT"));
  write("INBOUND/00000001.PKT",
        packet_bytes(
            header_from(100, 2, 100, 1),
            {message("AREA:THIRD\ra"), message("AREA:FIDO_SYSOP\rb"), message("AREA:NONE\rc")}));
  EXPECT_EQ(zv({"IMPORT", "-f", "AREAS.TXT"}, out), 1);
  EXPECT_EQ(read("AREAS.TXT"), "FIDO_SYSOP\r\nTHIRD\r\nALIAS\r\nBAD_MSGS\r\n");
}

// A duplicate ring that cannot be written back is said, with the file and the reason;
// the message is filed all the same.
TEST_F(ImportCommand, DuplicateRingThatCannotBeStoredIsSaid) {
  areas({"ECHO FIDO_SYSOP"});
  testing_support::make_dirs(at("ECHO/ZELVDUPS.DAT"));  // in the way of the file
  write("INBOUND/00000001.PKT",
        packet_bytes(header_from(100, 2, 100, 1), {message("AREA:FIDO_SYSOP\rx")}));
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 1);
  EXPECT_NE(out.find("Could not store the duplicate ring 'ECHO/ZELVDUPS.DAT': Is a directory\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(exists("ECHO/2.MSG")) << out;
}

TEST_F(ImportCommand, MissingInboundDirectory) {
  areas({"ECHO FIDO_SYSOP"});
  write("CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\nFILES NOWHERE\r\n");
  std::string out;
  EXPECT_EQ(zv({"IMPORT", "-A", "true"}, out), 0);
  EXPECT_TRUE(out.ends_with("No messages to process\n" + timing(0))) << out;
}

TEST_F(ImportCommand, ArchiveNames) {
  const std::pair<const char*, bool> names[] = {
      {"0000FFFF.MO1", true},  {"0000ffff.MO1", true},  {"abcdef01.sa9", true},
      {"0000FFGG.MO1", false}, {"0000FFFF.MO_", false}, {"0000FFF.MO1", false},
  };
  for (auto [name, ok] : names) EXPECT_EQ(is_arcmail_name(name), ok) << name;
}

// A program for the tests' PATH: a shell script in bin/.
class ImportArchivers : public ImportCommand {
 protected:
  void SetUp() override {
    ImportCommand::SetUp();
    testing_support::make_dirs(at("bin"));
    here = home.current_directory();
  }
  void program(const std::string& name, const std::string& body) {
    write("bin/" + name, "#!/bin/sh\n" + body);
    ASSERT_EQ(::chmod(at("bin/" + name).c_str(), 0755), 0);
  }
  // A program that logs its words and the directory it runs in, and how full that is.
  void logging_program(const std::string& name) {
    program(name, "echo " + name + " \"$@\" in \"${PWD##*/}\" holding $(ls -A | wc -l) >>" +
                      at("args.txt") + "\n");
  }
  int zv_with(const std::vector<std::string>& args, std::string& out,
              std::vector<std::string> env = {}) {
    env.push_back("PATH=" + at("bin") + ":/usr/bin:/bin");
    return testing_support::run_zv_binary(args, tmp.path(), out, env);
  }
  std::string here;  // the system's directory as the archiver is told it
};

// The archiver's argument list, and which inbound names are taken for archives. The
// archiver runs in an empty directory of its own, handed the archive by its full path.
TEST_F(ImportArchivers, ArchiverWordsAndArchiveNames) {
  areas({"ECHO FIDO_SYSOP"});
  for (const char* prog : {"ARC2", "ARC"}) logging_program(prog);
  for (const char* n :
       {"0000FFFF.MO1", "0000ffff.MO2", "0000FFGG.MO1", "0000FFFF.MO_", "0000FFFF.XX1"})
    write(std::string("INBOUND/") + n, "archive");
  std::string out;
  EXPECT_EQ(zv_with({"IMPORT", "-A"}, out), 0);
  std::string mo1 = here + "/INBOUND/0000FFFF.MO1", mo2 = here + "/INBOUND/0000ffff.MO2";
  EXPECT_EQ(read("args.txt"), "ARC2 EO " + mo1 + " in ZVUNPACK.000 holding 0\nARC2 EO " + mo2 +
                                  " in ZVUNPACK.000 holding 0\n");
  // 0000FFFF: our net, our node 1 minus 1; 100/0 is not in the areas file.
  EXPECT_NE(
      out.find("Unpacking packet 'INBOUND/0000FFFF.MO1', its sender taken from its packets\n"),
      std::string::npos);
  EXPECT_NE(out.find("\nNo ARCmail packets from 'INBOUND/0000FFFF.MO1' - ARCHIVE NOT REMOVED!\n"),
            std::string::npos);
  (void)system_disk().remove(at("args.txt"));
  EXPECT_EQ(zv_with({"IMPORT", "-A", "ARC", "X", "-D"}, out), 0);
  EXPECT_EQ(read("args.txt"), "ARC X -D " + mo1 + " in ZVUNPACK.000 holding 0\nARC X -D " + mo2 +
                                  " in ZVUNPACK.000 holding 0\n");
  EXPECT_EQ(names("INBOUND").size(), 5u);  // nothing yielded a packet: every archive stays
  // No unpacking directory is left; the system's lock file stays, as always.
  EXPECT_EQ(names("."), (std::vector<std::string>{"AREAS.BBS", "CONFIG.DOG", "ECHO", "INBOUND",
                                                  "MAIL", "ZELVRUN.LCK", "args.txt", "bin"}));
}

// An empty bundle holds no mail: it is removed without running the archiver, and said
// so once; a bundle of one byte still goes to the archiver.
TEST_F(ImportArchivers, AnEmptyBundleIsRemovedOnce) {
  areas({"ECHO FIDO_SYSOP"});
  logging_program("ARC");
  write("INBOUND/0000FFFF.MO1", "");
  write("INBOUND/0000FFFF.TU1", "x");
  std::string out;
  EXPECT_EQ(zv_with({"IMPORT", "-A", "ARC", "E"}, out), 0);
  EXPECT_NE(out.find("\nEmpty archive 'INBOUND/0000FFFF.MO1' holds no mail - removed\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read("args.txt"),
            "ARC E " + here + "/INBOUND/0000FFFF.TU1 in ZVUNPACK.000 holding 0\n");
  EXPECT_EQ(names("INBOUND"), std::vector<std::string>{"0000FFFF.TU1"});
  EXPECT_EQ(zv_with({"IMPORT", "-A", "ARC", "E"}, out), 0);
  EXPECT_EQ(out.find("Empty archive"), std::string::npos) << out;
}

// A packet that claims to be from this system to another one is this system's outgoing
// mail only in the current directory, where EXPORT's packets wait: there it is left for
// EXPORT. Loose in the inbound, or inside a received archive, it is received mail that
// lies about its sender: refused and kept as .BAD, so that EXPORT never sends it on.
TEST_F(ImportArchivers, PacketsClaimingToBeOursAmongReceivedMailAreRefused) {
  areas({"ECHO FIDO_SYSOP"});
  std::string forged = packet_bytes(header_from(100, 1, 100, 3), {message("AREA:FIDO_SYSOP\rx")});
  write("21043000.PKT", forged);
  write("INBOUND/21043001.PKT", forged);
  write("forged.bin", forged);
  program("ARC", "cp " + at("forged.bin") + " 21043002.PKT\n");
  write("INBOUND/0000FFFD.MO1", "archive");
  std::string out;
  zv_with({"IMPORT", "-A", "ARC", "E"}, out);
  EXPECT_NE(out.find("Packet './21043000.PKT' is outgoing mail of this system - left alone\n"),
            std::string::npos)
      << out;
  for (const std::string& p : {std::string("INBOUND/21043001.PKT"), std::string("ZVUNPACK.000/21043002.PKT")})
    EXPECT_NE(out.find("Packet '" + p +
                       "' claims to be from this system but came with received mail - not tossed\n"),
              std::string::npos)
        << p << "\n" << out;
  EXPECT_TRUE(exists("21043000.PKT"));
  EXPECT_TRUE(exists("INBOUND/21043001.BAD"));
  EXPECT_TRUE(exists("INBOUND/21043002.BAD")) << out;
  EXPECT_FALSE(exists("21043002.PKT"));
  EXPECT_FALSE(exists("ECHO/2.MSG"));
}

// Each archive goes to the archiver for the kind its first bytes show: the -A words for
// their own kind (and for archives of no known kind), ZV_UNPACK_<kind> or its default for
// the others.
TEST_F(ImportArchivers, ArchiverForEachKind) {
  areas({"ECHO FIDO_SYSOP"});
  for (const char* prog : {"ARC", "pkunzip", "arcstub", "zipstub"}) logging_program(prog);
  write("INBOUND/00000001.MO1", std::string("\x1A\x08"
                                            "a.pkt\0",
                                            8));
  write("INBOUND/00000001.MO2", std::string("PK\x03\x04\x14\x00", 6));
  write("INBOUND/00000001.MO3", "Rar!\x1A\x07");
  write("INBOUND/00000001.MO4", "no known kind");
  const std::string mo = here + "/INBOUND/00000001.MO";
  struct kind_case {
    std::vector<std::string> args, env;
    std::string log;
  };
  const kind_case cases[] = {
      {{"IMPORT", "-A", "ARC", "X"},
       {"ZV_UNPACK_ZIP=zipstub  -q "},
       "ARC X " + mo + "1\nzipstub -q " + mo + "2\nARC X " + mo + "4\n"},
      {{"IMPORT", "-A", "pkunzip", "-e"},
       {"ZV_UNPACK_ARC=arcstub e"},
       "arcstub e " + mo + "1\npkunzip -e " + mo + "2\npkunzip -e " + mo + "4\n"},
      // The settings for the sysop's own kind do not replace the -A words.
      {{"IMPORT", "-A", "pkunzip"},
       {"ZV_UNPACK_ZIP=zipstub", "ZV_UNPACK_RAR=", "ZV_UNPACK_ARC=arcstub"},
       "arcstub " + mo + "1\npkunzip " + mo + "2\npkunzip " + mo + "4\n"},
  };
  for (const kind_case& c : cases) {
    SCOPED_TRACE(c.args.back());
    (void)system_disk().remove(at("args.txt"));
    std::string out;
    EXPECT_EQ(zv_with(c.args, out, c.env), 0);
    std::string log = read("args.txt"), want = c.log;
    for (size_t at_pos; (at_pos = log.find(" in ZVUNPACK.000 holding 0")) != std::string::npos;)
      log.erase(at_pos, std::string(" in ZVUNPACK.000 holding 0").size());
    EXPECT_EQ(log, want);
    EXPECT_NE(out.find("\nNo archiver for the RAR archive 'INBOUND/00000001.MO3' (set "
                       "ZV_UNPACK_RAR) - ARCHIVE NOT REMOVED!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(names("INBOUND").size(), 4u);
  }
  std::string out;
  EXPECT_EQ(zv_with({"IMPORT", "-A", "ARC"}, out, {"ZV_UNPACK_ZIP=zipstub -q"}), 0);
  EXPECT_NE(out.find("Unpacking the ZIP archive 'INBOUND/00000001.MO2' with 'zipstub -q'\n"),
            std::string::npos);
}

// An archiver that fails after some members came out: the packets are tossed (whatever
// the case of their names), a damaged one is kept as .BAD beside the others, what is no
// packet goes, and the archive is kept as .BAD and named in the notice. Its name does not
// name a system of ours, so -S takes the sender from each packet.
TEST_F(ImportArchivers, FailingArchiverKeepsTheArchive) {
  areas({"ECHO FIDO_SYSOP 100/3"});
  write("good.bin", packet_bytes(header_from(100, 3, 100, 1),
                                 {message("AREA:FIDO_SYSOP\rfirst\r"), message("netmail\r")}));
  auto damaged = message("after");
  damaged.date_time = std::string(21, '1');
  write("damaged.bin", packet_bytes(header_from(100, 3, 100, 1),
                                    {message("AREA:FIDO_SYSOP\rbefore\r", "B"), damaged}));
  program("ARC", "cp " + at("good.bin") + " a0000001.pkt\ncp " + at("damaged.bin") +
                     " A0000002.PKT\necho no mail >README\nexit 3\n");
  write("INBOUND/6b2a3d7c.TH0", "\x1A archive");
  std::string out;
  EXPECT_EQ(zv_with({"IMPORT", "-S", "-A", "ARC", "E"}, out), 1);
  EXPECT_NE(out.find("Unpacking packet 'INBOUND/6b2a3d7c.TH0', its sender taken from its packets\n"
                     "\nError while attempting to unARC 'INBOUND/6b2a3d7c.TH0'\n"
                     "Archiver 'ARC' exited with code 3\n"
                     "Tossing packet 'ZVUNPACK.000/A0000002.PKT'\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("Problem with packet 'ZVUNPACK.000/A0000002.PKT' renamed 'INBOUND/A0000002.BAD'\n"),
            std::string::npos);
  EXPECT_NE(out.find("MAIL PKT ZVUNPACK.000/a0000001.pkt:MSG 1 -=> FIDO_SYSOP:3.MSG\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nArchiver failed on 'INBOUND/6b2a3d7c.TH0' - ARCHIVE KEPT as "
                     "'INBOUND/6b2a3d7c.TH0.BAD'\n"),
            std::string::npos);
  // The refused member is kept beside the archive, in the inbound.
  EXPECT_EQ(names("INBOUND"), (std::vector<std::string>{"6b2a3d7c.TH0.BAD", "A0000002.BAD"}));
  EXPECT_EQ(read("INBOUND/A0000002.BAD"), read("damaged.bin"));
  EXPECT_FALSE(exists("ZVUNPACK.000"));
  EXPECT_FALSE(exists("README"));
  EXPECT_EQ(read_stored(at("ECHO/2.MSG")).text, "before\r");
  EXPECT_EQ(read_stored(at("ECHO/3.MSG")).text, "first\r");
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).text, "netmail\r");
  auto notice = read_stored(at("MAIL/2.MSG"));
  EXPECT_STREQ(notice.header.subject, "Bad Packet(s) Encountered");
  EXPECT_TRUE(notice.text.ends_with(
      "that took place at the time this message originated.\r\r"
      "Refused packet kept as 'INBOUND/A0000002.BAD'.\r"
      "At least one of the packets held invalid data: the messages before it were stored, and "
      "the packet is kept as it came.\r"
      "The archiver failed on the ARCmail archive 'INBOUND/6b2a3d7c.TH0', which is kept as "
      "'INBOUND/6b2a3d7c.TH0.BAD'; the packets that came out of it were tossed.\r\n"
      "\r\n--- Zelvanor V3.31P\r\n\r\n"))
      << notice.text;

  // The kept archive is not unpacked again; two bundles of one sender are both kept. A
  // failure with nothing refused leaves the notice without the paragraph on bad packets.
  (void)system_disk().remove(at("INBOUND/A0000002.BAD"));
  write("INBOUND/00000002.TH0", "\x1A archive");
  write("INBOUND/00000002.TH1", "\x1A archive");
  program("ARC", "mkdir sub\nexit 1\n");
  EXPECT_EQ(zv_with({"IMPORT", "-A", "ARC", "E"}, out), 0);
  EXPECT_EQ(out.find("6b2a3d7c"), std::string::npos) << out;
  EXPECT_NE(out.find("Files unpacked from 'INBOUND/00000002.TH0' are left in 'ZVUNPACK.000'\n"),
            std::string::npos);
  EXPECT_NE(out.find("Files unpacked from 'INBOUND/00000002.TH1' are left in 'ZVUNPACK.001'\n"),
            std::string::npos);
  EXPECT_TRUE(exists("ZVUNPACK.001/sub"));
  EXPECT_EQ(names("INBOUND"),
            (std::vector<std::string>{"00000002.TH0.BAD", "00000002.TH1.BAD", "6b2a3d7c.TH0.BAD"}));
  EXPECT_EQ(testing_support::after_written_kludges(read_stored(at("MAIL/3.MSG")).text),
            "The archiver failed on the ARCmail archive 'INBOUND/00000002.TH0', which is kept as "
            "'INBOUND/00000002.TH0.BAD'; the packets that came out of it were tossed.\r"
            "The archiver failed on the ARCmail archive 'INBOUND/00000002.TH1', which is kept as "
            "'INBOUND/00000002.TH1.BAD'; the packets that came out of it were tossed.\r\n"
            "\r\n--- Zelvanor V3.31P\r\n\r\n");

  // An archiver that cannot be started leaves the archive as it is.
  write("INBOUND/00000003.TH0", "\x1A archive");
  EXPECT_EQ(zv_with({"IMPORT", "-A", "no-such-zv-archiver"}, out), 0);
  EXPECT_NE(
      out.find("\nError while attempting to unARC 'INBOUND/00000003.TH0'\n"
               "Archiver 'no-such-zv-archiver' could not be started: No such file or directory"
               " - ARCHIVE NOT REMOVED!\n"),
      std::string::npos)
      << out;
  EXPECT_TRUE(exists("INBOUND/00000003.TH0"));
  EXPECT_FALSE(exists("ZVUNPACK.002"));
}

// What the console says for each way the archiver can fail, and what becomes of the
// archive: one that ran is kept as .BAD, one that could not be started stays as it is.
TEST_F(ImportArchivers, EachArchiverFailureIsNamed) {
  areas({"ECHO FIDO_SYSOP"});
  struct row {
    run_result end;
    const char* line;  // the line after "Error while attempting to unARC ..."
    bool kept;
  } rows[] = {
      {fake_processes::exited(3), "Archiver 'ARC' exited with code 3\n", true},
      {fake_processes::signaled(9), "Archiver 'ARC' was ended by a signal (9, Killed)\n", true},
      {fake_processes::timed_out(), "Archiver 'ARC' ran longer than 600 seconds and was stopped\n",
       true},
      {fake_processes::not_started(EACCES),
       "Archiver 'ARC' could not be started: Permission denied - ARCHIVE NOT REMOVED!\n", false},
      {fake_processes::not_started(ENOENT),
       "Archiver 'ARC' could not be started: No such file or directory - ARCHIVE NOT REMOVED!\n",
       false},
  };
  for (const row& r : rows) {
    clear("INBOUND");
    write("INBOUND/00000003.TH0", "\x1A archive");
    fake_processes fake;
    fake.answer = r.end;
    session_state session;
    command_context ctx(home, session, fake);
    std::vector<std::string> words{"IMPORT", "-A", "ARC", "E"};
    std::string out = import_testing::console_of([&] { import_command(ctx, words); });
    std::string name = program_end_text(r.end, 600);
    EXPECT_NE(out.find("\nError while attempting to unARC 'INBOUND/00000003.TH0'\n" +
                       std::string(r.line)),
              std::string::npos)
        << name << "\n"
        << out;
    ASSERT_EQ(fake.calls.size(), 1u) << name;
    EXPECT_EQ(fake.calls[0].argv,
              (std::vector<std::string>{"ARC", "E", here + "/INBOUND/00000003.TH0"}));
    EXPECT_EQ(fake.calls[0].dir, here + "/ZVUNPACK.000");
    EXPECT_EQ(fake.calls[0].timeout_seconds, 600);
    EXPECT_EQ(names("INBOUND"), std::vector<std::string>{r.kept ? "00000003.TH0.BAD"
                                                                : "00000003.TH0"})
        << name;
    EXPECT_FALSE(exists("ZVUNPACK.000")) << name;
  }
}

// Unpacking directories a killed run left are emptied by the next IMPORT: their packets
// come here and are tossed. One holding a directory stays; a name that only looks like
// one, or a link to a directory elsewhere, is not touched.
TEST_F(ImportCommand, LeftoverUnpackDirectoriesAreClearedByTheNextRun) {
  areas({"ECHO FIDO_SYSOP"});
  std::string echo = packet_bytes(header_from(100, 2, 100, 1), {message("AREA:FIDO_SYSOP\rx")});
  for (const char* d : {"ZVUNPACK.003", "ZVUNPACK.004/SUB", "ZVUNPACK.X", "ELSEWHERE"})
    testing_support::make_dirs(at(d));
  write("ZVUNPACK.003/B0000001.PKT", echo);
  write("ZVUNPACK.003/README.TXT", "not mail");
  write("ZVUNPACK.004/SUB/B0000002.PKT", echo);
  write("ZVUNPACK.X/B0000003.PKT", echo);
  write("ELSEWHERE/B0000004.PKT", echo);
  ASSERT_EQ(::symlink(at("ELSEWHERE").c_str(), at("ZVUNPACK.005").c_str()), 0);
  std::string out;
  EXPECT_EQ(zv({"IMPORT"}, out), 1);
  EXPECT_NE(out.find("Cleared 'ZVUNPACK.003', left by a run that was stopped while unpacking\n"
                     "'ZVUNPACK.004', left by a run that was stopped while unpacking, holds what "
                     "cannot be moved - left for the sysop\n"
                     "No messages to process\nTossing packet './B0000001.PKT'\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(exists("ZVUNPACK.003"));
  EXPECT_FALSE(exists("B0000001.PKT"));
  EXPECT_TRUE(exists("ECHO/2.MSG"));
  EXPECT_FALSE(exists("ECHO/3.MSG"));
  EXPECT_TRUE(exists("ZVUNPACK.004/SUB/B0000002.PKT"));
  EXPECT_TRUE(exists("ZVUNPACK.X/B0000003.PKT"));
  EXPECT_TRUE(exists("ELSEWHERE/B0000004.PKT"));
}

// A refused packet of an archive is kept as .BAD in the inbound up to ZV_BAD_LIMIT bytes;
// a larger one (what an archive bomb unpacks to) is deleted and its archive kept as .BAD
// instead, so that the disk does not fill with it run after run.
TEST_F(ImportArchivers, ARefusedMemberOverTheLimitLeavesItsArchiveInstead) {
  areas({"ECHO FIDO_SYSOP"}, "-PASSWORD 100/4 SECRET\r\n");
  // Without the password: refused.
  std::string refused = packet_bytes(header_from(100, 4, 100, 1),
                                     {message("AREA:FIDO_SYSOP\r" + std::string(400, 'x'))});
  struct row {
    uint64_t limit;
    bool member_kept;
  } rows[] = {{1 << 20, true}, {refused.size(), true}, {refused.size() - 1, false}};
  for (const row& r : rows) {
    clear("INBOUND");
    write("INBOUND/00000004.MO1", "\x1A archive");
    fake_processes fake;
    fake.action = [&](const fake_processes::call& c) {
      write(c.dir.substr(c.dir.rfind('/') + 1) + "/B0000001.PKT", refused);
    };
    session_state session;
    session.settings.bad_copy_limit = r.limit;
    command_context ctx(home, session, fake);
    std::vector<std::string> words{"IMPORT", "-A", "ARC", "E"};
    std::string out = import_testing::console_of([&] { import_command(ctx, words); });
    EXPECT_EQ(names("INBOUND"),
              r.member_kept ? std::vector<std::string>{"B0000001.BAD"}
                            : std::vector<std::string>{"00000004.MO1.BAD"})
        << r.limit;
    EXPECT_FALSE(exists("ZVUNPACK.000"));
    if (r.member_kept) continue;
    EXPECT_NE(out.find("Problem with packet 'ZVUNPACK.000/B0000001.PKT' deleted: larger than the " +
                       std::to_string(r.limit) +
                       " bytes a .BAD copy may have (ZV_BAD_LIMIT); its archive is kept instead\n"
                       "\nA packet of 'INBOUND/00000004.MO1' was too large to keep - ARCHIVE "
                       "KEPT as 'INBOUND/00000004.MO1.BAD'\n"),
              std::string::npos)
        << out;
  }
}

// The real archiver: packets packed with `arc a` are unpacked with `-A arc e`, tossed,
// and the archive deleted; an archive that yields no packet stays.
TEST_F(ImportCommand, RealArchiver) {
  run_result probe = system_processes().run({"arc"}, 10);
  if (!probe.started()) GTEST_SKIP() << "arc is not installed";
  areas({"ECHO FIDO_SYSOP 100/3"}, "-PASSWORD 100/4 SECRET\r\n");
  // A refused loose packet that stays in place is not tried again after unpacking.
  write("TEST.PKT", packet_bytes(header_from(100, 4, 100, 1), {message("x")}));
  // Two packets from 100/3 (our 100/1 plus 0000/0002) in one archive.
  write("B0000001.PKT",
        packet_bytes(header_from(100, 3, 100, 1), {message("AREA:FIDO_SYSOP\rone\r", "1")}));
  write("B0000002.PKT",
        packet_bytes(header_from(100, 3, 100, 1),
                     {message("AREA:FIDO_SYSOP\rtwo\r", "2"), message("netmail\r")}));
  EXPECT_TRUE(system_processes()
                  .run({"arc", "a", "00000002.MO1", "../B0000001.PKT", "../B0000002.PKT"}, 60,
                       at("INBOUND"))
                  .ok());
  // An archive with no packet in it.
  write("README.TXT", "no mail here");
  EXPECT_TRUE(
      system_processes().run({"arc", "a", "00000003.TU1", "../README.TXT"}, 60, at("INBOUND")).ok());
  for (const char* n : {"B0000001.PKT", "B0000002.PKT", "README.TXT"})
    (void)system_disk().remove(at(n));

  std::string out;
  EXPECT_EQ(zv({"IMPORT", "-S", "-A", "arc", "e"}, out), 1);
  EXPECT_NE(out.find("Unpacking packet 'INBOUND/00000002.MO1' from 100/3\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("MAIL PKT ZVUNPACK.000/B0000001.PKT:MSG 1 -=> FIDO_SYSOP:2.MSG\n"),
            std::string::npos);
  EXPECT_NE(out.find("MAIL PKT ZVUNPACK.000/B0000002.PKT:MSG 1 -=> FIDO_SYSOP:3.MSG\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nTossing successful - deleting ARCmail packet 'INBOUND/00000002.MO1'\n"),
            std::string::npos);
  EXPECT_NE(out.find("\nNo ARCmail packets from 'INBOUND/00000003.TU1' - ARCHIVE NOT REMOVED!\n"),
            std::string::npos);
  EXPECT_EQ(names("INBOUND"), std::vector<std::string>{"00000003.TU1"});
  size_t refused = out.find("Problem with packet './TEST.PKT' - continuing\n");
  EXPECT_NE(refused, std::string::npos);
  EXPECT_EQ(out.find("Problem with packet './TEST.PKT'", refused + 1), std::string::npos);
  EXPECT_TRUE(exists("TEST.PKT"));
  EXPECT_EQ(read_stored(at("ECHO/3.MSG")).text, "two\r");
  EXPECT_EQ(read_stored(at("MAIL/1.MSG")).text, "netmail\r");
  EXPECT_FALSE(exists("B0000001.PKT"));

  // An archiver that fails: the archive is kept, under a name that is not unpacked again.
  EXPECT_EQ(zv({"IMPORT", "-A", "false"}, out), 0);
  EXPECT_NE(out.find("\nError while attempting to unARC 'INBOUND/00000003.TU1'\n"),
            std::string::npos);
  EXPECT_EQ(names("INBOUND"), std::vector<std::string>{"00000003.TU1.BAD"});
}

}  // namespace
}  // namespace zv
