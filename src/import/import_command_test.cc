#include "import/import_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "import/import_test_support.h"
#include "platform/system.h"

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
        "Usage: ZV IMPORT file [-O/N] [-D dups] [-F filename] [-A arc_cmd]\n"
        "       where file is the filename to use for AREAS.BBS\n");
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
      {{"IMPORT", "-D"}, 2, DEFAULT_AREAS + usage()},
      {{"IMPORT", "MYAREAS.BBS", "-F"}, 2, usage()},
      {{"IMPORT", "NOSUCH.BBS"}, 2, "Could not process AREAS file\n"},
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
  system_disk().remove(at("CONFIG.DOG"));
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
                     "MAIL PKT INBOUND/00000001.PKT:MSG 1 -=> MAIL:1.MSG\n" + timing(1));
  EXPECT_FALSE(exists("INBOUND/00000001.PKT"));
  // The loose packet of the current directory comes first, then the inbound one.
  write("00000002.PKT", packet_bytes(header_from(100, 2, 100, 1), {message("AREA:FIDO_SYSOP\rx")}));
  write("INBOUND/00000003.pkt", packet_bytes(header_from(100, 2, 100, 1), {message("more")}));
  EXPECT_EQ(zv({"IMPORT"}, out), 1);
  EXPECT_NE(out.find("Tossing packet './00000002.PKT'\n"), std::string::npos);
  EXPECT_LT(out.find("./00000002.PKT"), out.find("INBOUND/00000003.pkt"));
  EXPECT_NE(out.find("MAIL PKT INBOUND/00000003.pkt:MSG 1 -=> MAIL:2.MSG\n"), std::string::npos);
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
      out.find("Problem with packet 'INBOUND/EEEE0000.PKT' rename failed, packet left in place\n"),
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
      notice.text,
      "This message is to inform you that there are one or more bad packets (named *.BAD) in the "
      "directory where the Zelvanor System runs.  These were detected by the IMPORT section of ZV "
      "during the run that took place at the time this message originated.\r\r"
      "At least one of the packets had an invalid password in it!!!\r\n\r\n--- Zelvanor "
      "V3.31P\r\n\r\n");
  EXPECT_TRUE(out.ends_with(timing(1)));  // the notice is not counted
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

// The archiver's argument list, and which inbound names are taken for archives.
TEST_F(ImportCommand, ArchiverWordsAndArchiveNames) {
  areas({"ECHO FIDO_SYSOP"});
  testing_support::make_dirs(at("bin"));
  for (const char* prog : {"ARC2", "ARC"}) {
    write(std::string("bin/") + prog,
          std::string("#!/bin/sh\necho ") + prog + " \"$@\" >>args.txt\n");
    ASSERT_EQ(::chmod(at(std::string("bin/") + prog).c_str(), 0755), 0);
  }
  for (const char* n :
       {"0000FFFF.MO1", "0000ffff.MO2", "0000FFGG.MO1", "0000FFFF.MO_", "0000FFFF.XX1"})
    write(std::string("INBOUND/") + n, "archive");
  std::string path = "PATH=" + at("bin") + ":/usr/bin:/bin";
  std::string out;
  EXPECT_EQ(testing_support::run_zv_binary({"IMPORT", "-A"}, tmp.path(), out, {path}), 0);
  EXPECT_EQ(read("args.txt"),
            "ARC2 EO INBOUND/0000FFFF.MO1 *.PKT\nARC2 EO INBOUND/0000ffff.MO2 *.PKT\n");
  // 0000FFFF: our net, our node 1 minus 1.
  EXPECT_NE(out.find("Unpacking packet 'INBOUND/0000FFFF.MO1' from 100/0\n"), std::string::npos);
  EXPECT_NE(out.find("\nNo ARCmail packets from 'INBOUND/0000FFFF.MO1' - ARCHIVE NOT REMOVED!\n"),
            std::string::npos);
  system_disk().remove(at("args.txt"));
  EXPECT_EQ(
      testing_support::run_zv_binary({"IMPORT", "-A", "ARC", "X", "-D"}, tmp.path(), out, {path}),
      0);
  EXPECT_EQ(read("args.txt"),
            "ARC X -D INBOUND/0000FFFF.MO1 *.PKT\nARC X -D INBOUND/0000ffff.MO2 *.PKT\n");
  EXPECT_EQ(names("INBOUND").size(), 5u);  // nothing yielded a packet: every archive stays
}

// The real archiver: packets packed with `arc a` are unpacked with `-A arc e`, tossed,
// and the archive deleted; an archive that yields no packet stays.
TEST_F(ImportCommand, RealArchiver) {
  run_result probe = run_program({"arc"}, 10);
  if (!probe.started) GTEST_SKIP() << "arc is not installed";
  areas({"ECHO FIDO_SYSOP 100/3"}, "-PASSWORD 100/4 SECRET\r\n");
  // A refused loose packet that stays in place is not tried again after unpacking.
  write("TEST.PKT", packet_bytes(header_from(100, 4, 100, 1), {message("x")}));
  // Two packets from 100/3 (our 100/1 plus 0000/0002) in one archive.
  write("B0000001.PKT",
        packet_bytes(header_from(100, 3, 100, 1), {message("AREA:FIDO_SYSOP\rone\r", "1")}));
  write("B0000002.PKT",
        packet_bytes(header_from(100, 3, 100, 1),
                     {message("AREA:FIDO_SYSOP\rtwo\r", "2"), message("netmail\r")}));
  ASSERT_TRUE(system_disk().change_directory(at("INBOUND")));
  EXPECT_TRUE(
      run_program({"arc", "a", "00000002.MO1", "../B0000001.PKT", "../B0000002.PKT"}, 60).ok());
  // An archive with no packet in it.
  write("README.TXT", "no mail here");
  EXPECT_TRUE(run_program({"arc", "a", "00000003.TU1", "../README.TXT"}, 60).ok());
  ASSERT_TRUE(system_disk().change_directory(tmp.path()));
  for (const char* n : {"B0000001.PKT", "B0000002.PKT", "README.TXT"}) system_disk().remove(at(n));

  std::string out;
  EXPECT_EQ(zv({"IMPORT", "-S", "-A", "arc", "e"}, out), 1);
  EXPECT_NE(out.find("Unpacking packet 'INBOUND/00000002.MO1' from 100/3\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("MAIL PKT ./B0000001.PKT:MSG 1 -=> FIDO_SYSOP:2.MSG\n"), std::string::npos);
  EXPECT_NE(out.find("MAIL PKT ./B0000002.PKT:MSG 1 -=> FIDO_SYSOP:3.MSG\n"), std::string::npos);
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

  // An archiver that fails: the three lines, and the archive stays (no packet came out).
  EXPECT_EQ(zv({"IMPORT", "-A", "false"}, out), 0);
  EXPECT_NE(out.find("\nError while attempting to unARC 'INBOUND/00000003.TU1'\n"
                     "If packets were unARC'd, then 'INBOUND/00000003.TU1' will be deleted\n"
                     "otherwise it will be left intact for future processing\n"),
            std::string::npos);
  EXPECT_TRUE(exists("INBOUND/00000003.TU1"));
}

}  // namespace
}  // namespace zv
