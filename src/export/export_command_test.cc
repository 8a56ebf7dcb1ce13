/*
 * Runs the EXPORT command from its words to its results, with a new export_system for each case. A
 * test sets up own addresses, an areas file and stored messages, runs the command, then reads back
 * the exit code, the output, the parsed options and the messages on disk. Setup has to come before
 * the run, since the accessors read what that run left behind. The refused command lines here end
 * with code 2, the accepted ones with 0.
 */
#include "export/export_command.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "export/export_test_support.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using export_testing::contains;
using export_testing::export_system;
using export_testing::LOCAL;
using export_testing::msg_spec;
using testing_support::file_exists;
using testing_support::write_file;

// Each row runs on its own system, so options and files from one row can't reach the next. The
// expected texts are looked for one by one: a row proves that they are present, not their order,
// nor that nothing else was printed.
TEST(ExportCommand, CommandLine) {
  struct c {
    const char* name;
    std::vector<std::string> words;  // "@A" the areas file, "@O" a directory, "@M" a missing file
    int code;
    std::vector<std::string> expected;  // texts the output holds
    // Null where the row is judged by its exit code and output alone.
    std::function<void(const export_options&)> check;
  };
  const std::string usage = "Usage: zv EXPORT [areasfile] [options] [-a arccmd ...]\n";
  const std::vector<c> cases = {
      {"areas file after an option is left over",
       {"-m", "300", "@A"},
       2,
       {"No AREAS file specified, using AREAS.BBS as default\n", usage,
        "       zv EXPORT AREAS.BBS -o OUTBOUND -i -a arc a     (for binkd)\n"},
       nullptr},
      {"-a takes every word after it",
       {"@A", "-a", "ARC", "A", "-m", "300"},
       0,
       {},
       [](const export_options& o) {
         // The words after -a become the archiver command unparsed. So "-m 300" ends up in
         // arc_command, and max_messages stays at 32000 instead of becoming 300.
         EXPECT_EQ(o.arcmail.arc_command, (std::vector<std::string>{"ARC", "A", "-m", "300"}));
         EXPECT_EQ(o.max_messages, 32000);
         EXPECT_FALSE(o.no_arcmail);
       }},
      {"-a alone",
       {"@A", "-a"},
       0,
       {},
       [](const export_options& o) {
         // With no word after it, -a doesn't leave the command empty: ARC2 A5 is in place.
         EXPECT_EQ(o.arcmail.arc_command, (std::vector<std::string>{"ARC2", "A5"}));
       }},
      {"-i with -o but without -a",
       {"@A", "-o", "@O", "-i"},
       2,
       {"Cannot use -I without -A - exiting\n"},
       nullptr},
      {"digit option of 2", {"@A", "-2"}, 2, {"Don't understand '-2'\n", usage}, nullptr},
      {"second high water mark",
       {"@A", "-1"},
       0,
       {},
       [](const export_options& o) { EXPECT_EQ(o.hwm_slot, 1); }},
      {"unknown letter", {"@A", "-x"}, 2, {"Don't understand '-x'\n", usage}, nullptr},
      {"value missing at the end", {"@A", "-m"}, 2, {"-m needs a number\n", usage}, nullptr},
      {"directory missing at the end", {"@A", "-o"}, 2, {"-o needs a directory\n", usage}, nullptr},
      {"file missing at the end", {"@A", "-c", "-f"}, 2, {"-f needs a file\n", usage}, nullptr},
      {"-nx is accepted",
       {"@A", "-nx"},
       0,
       {},
       [](const export_options& o) {
         // A letter after -n other than P or F is let through without an error and must set
         // neither flag.
         EXPECT_FALSE(o.no_private);
         EXPECT_FALSE(o.no_forward);
       }},
      {"letters in either case",
       {"@A", "-NP", "-nF", "-C", "-h", "-K", "-T", "-G", "-Q", "-R", "-B"},
       0,
       {},
       [](const export_options& o) {
         EXPECT_TRUE(o.no_private);
         EXPECT_TRUE(o.no_forward);
         EXPECT_EQ(o.arcmail.attach_attr, 0x0202);
         EXPECT_TRUE(o.ifna_kludge);
         EXPECT_TRUE(o.tiny_seenby);
         // Some letters switch a setting off, so for them false is the sign that the option was
         // taken.
         EXPECT_FALSE(o.add_path);
         EXPECT_FALSE(o.verbose);
         EXPECT_TRUE(o.private_replies);
         EXPECT_FALSE(o.arcmail.zap_numeric_only);
       }},
      {"-s 0: the primary address only",
       {"@A", "-s", "0"},
       0,
       {},
       [](const export_options& o) { EXPECT_EQ(o.seenby_akas, 1); }},
      {"-s 5 on three own addresses",
       {"@A", "-s", "5"},
       0,
       {},
       [](const export_options& o) { EXPECT_EQ(o.seenby_akas, 3); }},
      {"-f file missing",
       {"@A", "-f", "@M"},
       2,
       {"Cannot open '", "' for input: No such file or directory - exiting\n"},
       nullptr},
      {"areas file missing",
       {"@M"},
       2,
       {"Could not process AREAS file '", "NONE': No such file or directory\n"},
       nullptr},
      {"-! scans nothing",
       {"@A", "-!"},
       0,
       {"has highest message 0\n",
        "\nExporting 0 messages created 0 outbound messages and took 00:00:00\n"},
       nullptr},
  };
  for (const auto& k : cases) {
    export_system s;
    // Three different addresses, since the "-s 5" row expects a limit of exactly 3.
    s.own({{1, 100, 1}, {1, 100, 9}, {2, 200, 3}});
    std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
    s.areas_file(d + " ECHO 100/5\r\n");
    s.packet_dir = out + "/";
    std::vector<std::string> words;
    for (const std::string& w : k.words)
      words.push_back(w == "@A"   ? s.path("AREAS.BBS")
                      : w == "@O" ? out
                      : w == "@M" ? s.path("NONE")
                                  : w);
    EXPECT_EQ(s.run_words(words), k.code) << k.name << "\n" << s.out();
    for (const std::string& e : k.expected)
      EXPECT_TRUE(contains(s.out(), e)) << k.name << "\n" << s.out();
    if (k.check) {
      // The expectations inside check don't name their row, so the trace adds it to a failure.
      SCOPED_TRACE(k.name);
      k.check(s.opts);
    }
  }
}

TEST(ExportCommand, NoArgumentsReadsAreasBbsInTheCurrentDirectory) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/5\r\n");
  s.put(d, 2, LOCAL, "Hello\r");
  rooted_disk here(s.root());  // the system's directory is the current one
  int code = s.run_words({}, &here);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(contains(s.out(), "No AREAS file specified, using AREAS.BBS as default\n"));
  // One message for one linked node makes one netmail copy, which shows that the default areas
  // file was really read and exported.
  EXPECT_EQ(s.netmail_numbers().size(), 1u);
}

TEST(ExportCommand, RepeatedOwnAddressCountsOnce) {
  // 1:100/1 again counts once, so the second SEEN-BY address is 100/9; 2:100/1 is the
  // address in zone 2, which a zone-1 area leaves out and a zone-2 area speaks with.
  export_system s;
  s.own({{1, 100, 1}, {1, 100, 1}, {2, 100, 1}, {1, 100, 9}});
  std::string d = s.area_dir("ECHO"), z2 = s.area_dir("Z2");
  s.areas_file(d + " ECHO 100/5\r\n" + z2 + " Z2 2:100/5\r\n");
  s.put(d, 2, LOCAL, "Hello\r");
  s.put(z2, 2, LOCAL, "Hello\r");
  EXPECT_EQ(s.run({}), 0);
  // 1 and 9 are the own addresses in zone 1, 5 is the link. If the repeated 100/1 took up a place,
  // 9 would be missing.
  EXPECT_TRUE(contains(s.text_of(d, 2), "(1:100/1)\r\nSEEN-BY: 100/1 5 9 \r\n"))
      << s.text_of(d, 2);
  // Only one own address lies in zone 2, so the line holds it and the link, without the 9 of zone
  // 1.
  EXPECT_TRUE(contains(s.text_of(z2, 2), "(2:100/1)\r\nSEEN-BY: 100/1 5 \r\n"))
      << s.text_of(z2, 2);
  // The own addresses and the links stay as configured for the commands after it.
  EXPECT_EQ(s.config_after.addresses, s.config.addresses);
  ASSERT_EQ(s.areas_after.entries.size(), 2u);
  EXPECT_EQ(s.areas_after.entries[0].links, (std::vector<area_link>{{{1, 100, 5, 0}, "ECHO"}}));
  EXPECT_EQ(s.areas_after.entries[1].links, (std::vector<area_link>{{{2, 100, 5, 0}, "Z2"}}));
}

// An area speaks in the zone of the first node its line links, whatever the order the
// links are kept in: 2:250/1 before 1:100/2 makes a zone-2 area, 1:100/2 before
// 2:250/1 a zone-1 one; a point first does not count.
TEST(ExportCommand, AreaTakesTheZoneOfItsFirstLink) {
  // The last row links nothing but a point. With no node to go by, the area still takes that
  // point's zone, 2, rather than the zone of the primary address.
  struct c {
    const char* links;
    const char* origin;
  } cases[] = {
      {"2:250/1 1:100/2", "(2:250/5)"},
      {"1:100/2 2:250/1", "(1:100/1)"},
      {"1:100/2.7 2:250/1 1:100/2", "(2:250/5)"},
      {"2:250/1.3", "(2:250/5)"},
  };
  for (const c& k : cases) {
    export_system s;
    s.own({{1, 100, 1}, {2, 250, 5}});
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO " + k.links + "\r\n");
    s.put(d, 2, LOCAL, "Hello\r");
    EXPECT_EQ(s.run({}), 0) << k.links;
    EXPECT_TRUE(contains(s.text_of(d, 2), k.origin)) << k.links << "\n" << s.text_of(d, 2);
  }
}

// A mistyped outbound (-o naming no directory) ends the run before anything is written:
// the directory is not made, with a point linked (whose packets go into a directory
// of their own) or without, and no message is marked sent.
TEST(ExportCommand, MissingOutboundIsAnError) {
  for (const std::string& links : {std::string("100/5"), std::string("100/5 100/1.7")}) {
    for (const std::vector<std::string>& form :
         {std::vector<std::string>{"-o", "@X"}, {"-o", "@X", "-i", "-a", "arc", "a"}}) {
      export_system s;
      std::string d = s.area_dir("ECHO");
      s.areas_file(d + " ECHO " + links + "\r\n");
      s.put(d, 2, LOCAL, "Hello\r");
      std::vector<std::string> words = {s.path("AREAS.BBS")};
      // The path stands for a directory that is never made, so the run has to notice this by
      // itself.
      for (const std::string& w : form) words.push_back(w == "@X" ? s.path("outbund") : w);
      EXPECT_EQ(s.run_words(words), 2) << links << "\n" << s.out();
      EXPECT_TRUE(contains(s.out(), "Outbound directory '" + s.path("outbund") +
                                        "' does not exist - exiting\n"))
          << s.out();
      EXPECT_FALSE(file_exists(s.path("outbund"))) << links;
      // 1.MSG keeps the mark of how far the area was scanned. If it were written here, the next
      // run could pass over message 2, which was never sent.
      EXPECT_FALSE(file_exists(d + "/1.MSG")) << links;
      EXPECT_EQ(s.header_of(d, 2).attribute & MSG_SENT, 0) << links;
      // The stored text must not have gained SEEN-BY lines, which would name systems that got no
      // copy.
      EXPECT_EQ(s.text_of(d, 2), "Hello\r") << links;
    }
  }
}

TEST(ExportCommand, SelectionFileMatchesTagPrefixes) {
  export_system s;
  std::string lines;
  for (const char* tag : {"ECHO1", "ECHO", "ECHO12", "LONELY"}) {
    std::string d = s.area_dir(tag);
    // LONELY names no other system: it is skipped without a word.
    lines += d + " " + tag + (std::string(tag) == "LONELY" ? "" : " 100/5") + "\r\n";
    s.put(d, 2, LOCAL, "Hello\r");
  }
  s.areas_file(lines);
  // A line selects the tags that it begins with, in either case: "echo1" takes ECHO1 and ECHO, but
  // not the longer ECHO12. LONELY is listed so that its absence from the output comes from its
  // missing links, not from the selection.
  write_file(s.path("SELECT.TXT"), "echo1\r\nLONELY\r\n");
  EXPECT_EQ(s.run({"-f", s.path("SELECT.TXT")}), 0);
  // The closing quote matters: without it, ECHO12 would match this text too.
  EXPECT_TRUE(contains(s.out(), "area 'ECHO1'"));
  EXPECT_TRUE(contains(s.out(), "area 'ECHO'\n"));
  EXPECT_FALSE(contains(s.out(), "area 'ECHO12'"));
  EXPECT_FALSE(contains(s.out(), "LONELY"));
  // One copy each for ECHO1 and ECHO, as both have a single link.
  EXPECT_EQ(s.netmail_numbers().size(), 2u);
  EXPECT_TRUE(
      contains(s.out(), "Exporting 2 messages created 2 outbound messages and took 00:00:00\n"));
}

}  // namespace
}  // namespace zv
