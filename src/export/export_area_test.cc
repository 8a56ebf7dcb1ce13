/*
 * Runs whole EXPORT passes over small message areas and checks what they leave behind: the stored
 * messages, the numbered copies in the mail directory, the high water mark, the exit code and the
 * printed text. A test writes an areas file, puts numbered messages into an area directory and
 * then calls run with the command's option words. Table tests build a fresh export_system for each
 * row, so the copies of a row are numbered from 1 and no mark carries over. The tests of write
 * failures hand run a fault_disk, which makes one chosen rename, create or write fail.
 */
#include "export/export_area.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "config/config_text.h"
#include "export/export_test_support.h"
#include "ftn/signature.h"
#include "msgstore/dup_database.h"
#include "testing/fault_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using export_testing::contains;
using export_testing::export_system;
using export_testing::LOCAL;
using export_testing::msg_spec;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

// A message from elsewhere: attribute 0, so not marked Local, and origin 200/1, the address that
// also stands in the Origin line of transit_text. The two belong together; change them as a pair.
const msg_spec FAR{"Far User", "All", "Re: Subject", 0, 200, 1};

// The text of a message that has passed through another system: tear line, Origin line, then the
// given control lines. The caller ends `seenby` and `path` with their own \r, because nothing is
// added after them.
std::string transit_text(const std::string& seenby, const std::string& path = "") {
  std::string t = "Body\r--- X\r * Origin: Far (1:200/1)\r" + seenby;
  // PATH is a hidden line and needs the leading 0x01 byte, which SEEN-BY does not have. Callers
  // pass the line without it.
  if (!path.empty()) t += "\x01" + path;
  return t;
}

// Marks as 1.MSG holds them.
int mark_of(export_system& s, const std::string& dir) { return s.header_of(dir, 1).reply_to; }

TEST(ExportArea, MarkSelection) {
  struct c {
    const char* name;
    std::vector<int> numbers;
    int mark;  // 0: no 1.MSG
    int expected_mark;
    std::string expected_out;
    int netmail;
  };
  // `netmail` is new messages times the two nodes of the area line: three new messages give 6
  // copies, one gives 2. A mark of 55 over a highest message of 40 comes down to 40, otherwise
  // messages 41 to 55 would be passed over once written.
  const std::vector<c> cases = {
      {"empty area", {}, 0, 1, "No messages to process in message area 'ECHO'", 0},
      {"mark above highest", {40}, 55, 40, "No messages to process in message area 'ECHO'", 0},
      {"only above the mark",
       {2, 5, 9},
       5,
       9,
       "Processing messages numbered 9-9 in message area 'ECHO'",
       2},
      {"all new", {2, 5, 9}, 0, 9, "Processing messages numbered 2-9 in message area 'ECHO'", 6},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2 3\r\n");
    for (int n : k.numbers) s.put(d, n, LOCAL, "Text " + std::to_string(n) + "\r");
    // The mark is the reply_to field of 1.MSG. Rows with mark 0 start without that file, and
    // mark_of below then reads the one the run itself has made, even for an empty area, whose mark
    // becomes 1.
    if (k.mark) {
      msg_spec marker{"Zelvanor", "Zelvanor", "Mark", 0x0009, -1, -1};
      marker.reply_to = static_cast<int16_t>(k.mark);
      s.put(d, 1, marker, "NOECHO\r\n");
    }
    EXPECT_EQ(s.run({}), 0) << k.name;
    EXPECT_TRUE(contains(s.out(), k.expected_out)) << k.name << "\n" << s.out();
    EXPECT_EQ(mark_of(s, d), k.expected_mark) << k.name;
    EXPECT_EQ(s.netmail_numbers().size(), static_cast<size_t>(k.netmail)) << k.name;
  }
}

// A real message at 1.MSG (an area renumbered from 1 by another program) is exported as
// any other, and never becomes the mark: its date and reply link stay, EXPORT says why
// no mark is stored, and the next run sends nothing twice.
TEST(ExportArea, ARealFirstMessageIsNeverTheMark) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/2\r\n");
  msg_spec first = LOCAL;
  first.subject = "The first";
  // Starts at 0 so that a mark written here by mistake would show: the highest message is 2, and
  // reply_to would become 2.
  first.reply_to = 0;
  s.put(d, 1, first, "First\r");
  s.put(d, 2, LOCAL, "Second\r");
  const msg_header before = s.header_of(d, 1);
  // Without a stored mark the second round has both messages before it again. Its exit code is
  // still 0, and the count of copies must stay at 2 rather than grow to 4.
  for (int round = 1; round <= 2; ++round) {
    EXPECT_EQ(s.run({}), 0) << round;
    EXPECT_TRUE(contains(s.out(), "Could not store High Water Mark for area 'ECHO': " + d +
                                      "/1.MSG is a message, not a mark (RENUM -R moves it)"))
        << round << s.out();
    msg_header after = s.header_of(d, 1);
    EXPECT_STREQ(after.date_time, before.date_time) << round;
    EXPECT_EQ(after.reply_to, 0) << round;
    EXPECT_STREQ(after.subject, "The first") << round;
    EXPECT_EQ(s.netmail_numbers().size(), 2u) << round;  // 1 and 2 to 100/2, once
  }
}

// Four messages, each held back for a different reason: already Sent, a negative origin net,
// Private under -np, and a text that starts with NOECHO. None gives a copy, yet the mark moves
// past them to 5, so they are not examined again on the next run.
TEST(ExportArea, SkippedMessagesLieBelowTheNewMark) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/2\r\n");
  msg_spec sent = LOCAL;
  sent.attribute |= MSG_SENT;
  msg_spec negative = LOCAL;
  negative.orig_net = -1;
  msg_spec priv = LOCAL;
  priv.attribute |= MSG_PRIVATE;
  priv.reply_to = 5;
  s.put(d, 2, sent, "Sent already\r");
  s.put(d, 3, negative, "Negative origin\r");
  s.put(d, 4, priv, "Private reply\r");
  s.put(d, 5, LOCAL, "NOECHO\rsecret\r");
  EXPECT_EQ(s.run({"-np"}), 0);
  EXPECT_TRUE(s.netmail_numbers().empty());
  EXPECT_EQ(mark_of(s, d), 5);
  EXPECT_TRUE(contains(s.out(), "5.MSG is a NOECHO message - continuing"));
  // A message already sent is passed over without a word, unlike the NOECHO message, which is
  // named in the output.
  EXPECT_FALSE(contains(s.out(), "2.MSG"));
}

TEST(ExportArea, LocalMessageGetsOriginSeenbyAndPath) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/2 3\r\n");
  // The surplus line ends after the text are cut before the control lines are added: "Hello\r\r\n"
  // becomes "Hello", one line end and one empty line before the tear line.
  s.put(d, 2, LOCAL, "Hello\r\r\n");
  EXPECT_EQ(s.run({}), 0);
  // The SEEN-BY line joins the own nodes 1 and 9 with the receivers 2 and 3 in ascending order,
  // and writes the net only before the first node of it. Stored copy and outbound copies share
  // this text; a copy differs just by the AREA line in front.
  const std::string tail =
      "Hello\r\n\r\n--- Zelvanor V3.31P\r\n * Origin: Test Board (1:100/1)\r\n"
      "SEEN-BY: 100/1 2 3 9 \r\n\x01PATH: 100/1\r\n\r\n";
  EXPECT_EQ(s.text_of(d, 2), tail);
  ASSERT_EQ(s.netmail_numbers(), (std::vector<int>{1, 2}));
  EXPECT_EQ(s.text_of(s.mail_dir, 1), "AREA:ECHO\r" + tail);
  msg_header h = s.header_of(s.mail_dir, 2);
  EXPECT_EQ(h.dest_net, 100);
  EXPECT_EQ(h.dest_node, 3);
  EXPECT_EQ(h.orig_node, 1);
  // Compared as a whole value, not bit by bit, so any other attribute carried over from the stored
  // message would fail here.
  EXPECT_EQ(h.attribute, MSG_KILL_SENT);
  EXPECT_TRUE(contains(s.out(), "\rECHO:0002.MSG -=> Node  100/3    (MAIL:0002.MSG)"));
}

// The words of a local message reach the stored copy and every copy sent whole: its
// last letters are never taken for line ends (CP866 "Н" is 0x8D, "К" 0x8A, "А" 0x80;
// UTF-8 "č" ends in 0x8D, "р" in 0x80), and the forwarder's words after a quoted
// Origin line stay.
TEST(ExportArea, TextGoesOutWhole) {
  // An Origin line of another system in the middle of the text. Were the text cut at the first
  // Origin line found, "My words" after it would be lost.
  const std::string quoted = "Forwarded:\r * Origin: First Board (2:5020/1)\r";
  struct c {
    const char* name;
    std::string text;
    std::string words;  // what the stored copy and the copy sent hold before the tear line
    std::string origin;
  };
  const std::string own = " * Origin: Test Board (1:100/1)";
  // `words` is compared as a prefix of both texts, so a lost last letter or an extra character
  // before the line end shows up. `origin` is only looked for, since what surrounds it differs
  // between a text that brings its own Origin line and one that is given the default.
  const std::vector<c> cases = {
      {"CP866 ends in 0x8D", "\x88\x82\x80\x8D\r", "\x88\x82\x80\x8D\r\n", own},
      {"CP866 ends in 0x8A", "\x8A\r\n", "\x8A\r\n", own},
      {"CP866 ends in 0x80", "\x8F\xE0\xA8\xA2\xA5\xE2 \x80", "\x8F\xE0\xA8\xA2\xA5\xE2 \x80\r\n", own},
      {"UTF-8 ends in C4 8D", "Zdravo, Mati\xC4\x8D", "Zdravo, Mati\xC4\x8D\r\n", own},
      {"UTF-8 ends in D1 80", "\xD0\xBC\xD0\xB8\xD1\x80\r\0", "\xD0\xBC\xD0\xB8\xD1\x80\r\n", own},
      {"forwarded, with the forwarder's origin",
       quoted + "My words\r--- Editor\r * Origin: Second (1:100/1)\r",
       quoted + "My words\r--- Editor\r", " * Origin: Second (1:100/1)\r"},
      {"forwarded, with words only", quoted + "My words\r", quoted + "My words\r\n", own},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    s.put(d, 2, LOCAL, k.text);
    EXPECT_EQ(s.run({}), 0) << k.name;
    std::string stored = s.text_of(d, 2);
    EXPECT_EQ(stored.substr(0, k.words.size()), k.words) << k.name;
    EXPECT_TRUE(contains(stored, k.origin)) << k.name << "\n" << stored;
    ASSERT_EQ(s.netmail_numbers().size(), 1u) << k.name;
    std::string sent = s.text_of(s.mail_dir, 1);
    // 10 is the length of "AREA:ECHO\r": five characters for "AREA:", four for the tag and one
    // line end. The same count is skipped where signatures are computed below.
    EXPECT_EQ(sent.substr(0, 10 + k.words.size()), "AREA:ECHO\r" + k.words) << k.name;
    EXPECT_TRUE(contains(sent, k.origin)) << k.name;
  }
}

// The messages written here that EXPORT sends go into the area's duplicate ring, under
// the signature IMPORT computes for the copy as it arrives (after its AREA line, with
// the renamed sender), so that a copy that comes back is refused; with or without a
// MSGID, and in the window of the ring the area has. Messages from elsewhere are
// IMPORT's to ring.
TEST(ExportArea, MessagesWrittenHereEnterTheDuplicateRing) {
  // Window 0 means the area has no ring file yet and the run makes one of 1000 entries. Window 50
  // gives it a ring beforehand, whose size the run must keep.
  for (int window : {0, 50}) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    if (window) {
      // Built from single characters because a string literal would end at its first NUL. These
      // four bytes head the file, and each entry after them takes 10 bytes, so a ring of 50 is 4 +
      // 500 = 504 bytes.
      std::string ring = {'\0', '\0', '\xCD', '\xAB'};
      write_file(d + "/ZELVDUPS.DAT", ring + std::string(static_cast<size_t>(window) * 10, '\0'));
    }
    // A sender that EXPORT renames on the way out. The ring must hold the signature of the renamed
    // header, which differs from that of the header as written here.
    msg_spec sysop = LOCAL;
    sysop.from = "Sysop";
    s.put(d, 2, sysop, "Plain words\r");
    s.put(d, 3, LOCAL, "\x01MSGID: 1:100/1 12345678\rWith an id\r");
    s.put(d, 4, FAR, transit_text("SEEN-BY: 200/1\r"));
    EXPECT_EQ(s.run({}), 0);
    ASSERT_EQ(s.netmail_numbers(), (std::vector<int>{1, 2, 3}));
    std::string file = read_file(d + "/ZELVDUPS.DAT");
    EXPECT_EQ(file.size(), 4u + 10u * static_cast<size_t>(window ? window : 1000)) << window;
    dup_ring ring;
    // The ring is given its window before the file is loaded into it, the same order and size as
    // the file was written for: 504 bytes for 50 entries, 10004 for 1000.
    reset_dup_ring(ring, window ? window : 1000);
    load_dup_table(system_disk(), ring, 0, dup_ring_file(d));
    // With one receiving node, copies 1, 2 and 3 belong to messages 2, 3 and 4. The third came
    // from 200/1, so its signature must not be found.
    for (int copy : {1, 2, 3}) {
      std::string text = s.text_of(s.mail_dir, copy);
      ASSERT_TRUE(text.starts_with("AREA:ECHO\r"));
      msg_signature sig = make_signature(s.header_of(s.mail_dir, copy), text.substr(10));
      EXPECT_EQ(is_duplicate(ring, sig), copy != 3) << window << " copy " << copy;
    }
  }
}

TEST(ExportArea, SenderRenaming) {
  struct c {
    const char* name;
    std::string from;
    uint16_t attribute;
    bool transit;
    std::string expected;
  };
  // Every row has the header origin 200/1. The Local attribute alone decides whether a sysop gets
  // this system's sysop name; without it, the wording depends on whether the text already carries
  // control lines: "Of 200/1" for a bare text, "(Apparently From 200/1)" for one in transit. Other
  // names stay, cut to the 35 characters that fit the field beside its NUL.
  const std::vector<c> cases = {
      {"local sysop", "SysOp", MSG_LOCAL, false, "Test Sysop"},
      {"local not Local", "SysOp", 0, false, "SysOp Of 200/1"},
      {"long name cut to 35", "Abcdefghijklmnopqrstuvwxyz0123456789", 0, false,
       "Abcdefghijklmnopqrstuvwxyz012345678"},
      {"ordinary local user", "Jane", MSG_LOCAL, false, "Jane"},
      {"transit sysop Local", "SYSOP", MSG_LOCAL, true, "Test Sysop"},
      {"transit sysop", "sysop", 0, true, "Sysop (Apparently From 200/1)"},
      {"transit other", "Jane", 0, true, "Jane"},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    msg_spec m{k.from, "All", "S", k.attribute, 200, 1};
    s.put(d, 2, m, k.transit ? transit_text("SEEN-BY: 200/1\r") : "Text\r");
    s.run({});
    ASSERT_EQ(s.netmail_numbers().size(), 1u) << k.name;
    EXPECT_EQ(field_text(s.header_of(s.mail_dir, 1).from_user), k.expected) << k.name;
  }
}

TEST(ExportArea, InTransitMerge) {
  struct c {
    const char* name;
    std::string seenby;
    std::vector<std::string> args;
    std::string stored_seenby;  // empty: stored message unchanged
    std::string copy_seenby;
    size_t copies;
  };
  // The stored line is the union of what arrived and what the area adds. From "100/1 3" with area
  // nodes 1, 2, 3 and the own 9, only 100/2 is new, so one copy goes out and the result is "100/1
  // 2 3 9". With -t the copy leaves out 200/7, while the stored message still keeps it.
  const std::vector<c> cases = {
      {"only the node not named",
       "SEEN-BY: 100/1 3\r",
       {},
       "SEEN-BY: 100/1 2 3 9 \r\n",
       "SEEN-BY: 100/1 2 3 9 \r\n",
       1},
      {"other net kept",
       "SEEN-BY: 100/1 3 200/7\r",
       {},
       "SEEN-BY: 100/1 2 3 9 200/7 \r\n",
       "SEEN-BY: 100/1 2 3 9 200/7 \r\n",
       1},
      {"tiny seen-by",
       "SEEN-BY: 100/1 3 200/7\r",
       {"-t"},
       "SEEN-BY: 100/1 2 3 9 200/7 \r\n",
       "SEEN-BY: 100/1 2 3 9 \r\n",
       1},
      {"every node named", "SEEN-BY: 100/1 2 3 9\r", {}, "", "", 0},
      // Read as a set: a hub that writes its list unsorted or with repeats gets nothing
      // back, and the lines name each address once.
      {"unsorted",
       "SEEN-BY: 100/3 1\r",
       {},
       "SEEN-BY: 100/1 2 3 9 \r\n",
       "SEEN-BY: 100/1 2 3 9 \r\n",
       1},
      {"unsorted across nets",
       "SEEN-BY: 200/7 100/3 100/1\r",
       {},
       "SEEN-BY: 100/1 2 3 9 200/7 \r\n",
       "SEEN-BY: 100/1 2 3 9 200/7 \r\n",
       1},
      {"repeats",
       "SEEN-BY: 100/3 1 3\r",
       {},
       "SEEN-BY: 100/1 2 3 9 \r\n",
       "SEEN-BY: 100/1 2 3 9 \r\n",
       1},
      {"every node named, unsorted", "SEEN-BY: 100/9 3 2 1\r", {}, "", "", 0},
  };
  for (const auto& k : cases) {
    export_system s;
    s.own({{1, 100, 9}});
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/1 2 3\r\n");
    std::string text = transit_text(k.seenby);
    s.put(d, 2, FAR, text);
    // Taken before the run so that the whole file, header included, can be compared byte for byte
    // when nothing is to be sent.
    std::string before = read_file(d + "/2.MSG");
    s.run(k.args);
    EXPECT_EQ(s.netmail_numbers().size(), k.copies) << k.name;
    if (k.stored_seenby.empty()) {
      EXPECT_EQ(read_file(d + "/2.MSG"), before) << k.name;
      // No copy was made in these rows, so there is no first netmail file for the checks below to
      // open.
      continue;
    }
    EXPECT_TRUE(contains(s.text_of(d, 2), k.stored_seenby)) << k.name << s.text_of(d, 2);
    std::string copy = s.text_of(s.mail_dir, 1);
    EXPECT_TRUE(contains(copy, k.copy_seenby)) << k.name << copy;
    EXPECT_EQ(s.header_of(s.mail_dir, 1).dest_node, 2) << k.name;
  }
}

TEST(ExportArea, PathLines) {
  struct c {
    const char* name;
    std::string path;
    std::vector<std::string> args;
    std::string stored_path;
    std::string copy_path;
  };
  // A stored message in transit keeps the path it arrived with; this system's 100/1 is added to
  // the copies only. A message without a path therefore still has none when stored, while its copy
  // starts one. With -g the PATH line is gone from both.
  const std::vector<c> cases = {
      {"path extended on copies",
       "PATH: 200/1\r",
       {},
       "\x01PATH: 200/1 \r\n\r\n",
       "\x01PATH: 200/1 100/1 \r\n\r\n"},
      {"no path yet", "", {}, "SEEN-BY: 100/1 2 9 200/1 \r\n\r\n", "\x01PATH: 100/1 \r\n\r\n"},
      // Sent from here before: this system is not named twice in a row, but again after
      // another system.
      {"this system last already",
       "PATH: 200/1 100/1\r",
       {},
       "\x01PATH: 200/1 100/1 \r\n\r\n",
       "\x01PATH: 200/1 100/1 \r\n\r\n"},
      {"this system before another",
       "PATH: 100/1 200/1\r",
       {},
       "\x01PATH: 100/1 200/1 \r\n\r\n",
       "\x01PATH: 100/1 200/1 100/1 \r\n\r\n"},
      {"no path lines with -g",
       "PATH: 200/1\r",
       {"-g"},
       "SEEN-BY: 100/1 2 9 200/1 \r\n\r\n",
       "SEEN-BY: 100/1 2 9 200/1 \r\n\r\n"},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    s.put(d, 2, FAR, transit_text("SEEN-BY: 200/1\r", k.path));
    s.run(k.args);
    std::string stored = s.text_of(d, 2), copy = s.text_of(s.mail_dir, 1);
    // Compared from the end, so the check also proves that nothing follows the last control line
    // but the empty line.
    EXPECT_EQ(stored.substr(stored.size() - k.stored_path.size()), k.stored_path)
        << k.name << stored;
    EXPECT_EQ(copy.substr(copy.size() - k.copy_path.size()), k.copy_path) << k.name << copy;
  }
}

// A hub that serves its links from two areas files (two marks) sends its own message out
// twice; the second copies name the hub once in their PATH line.
TEST(ExportArea, ASecondAreasFileNamesThisSystemOnceInPath) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.put(d, 2, LOCAL, "Hello\r");
  s.areas_file(d + " ECHO 100/2\r\n");
  // -0 and -1 choose between two marks. The second run uses the mark the first left alone, so
  // message 2 counts as new again, now with the SEEN-BY and PATH lines the first run stored in it.
  ASSERT_EQ(s.run({"-0"}), 0) << s.out();
  s.areas_file(d + " ECHO 100/3\r\n");
  ASSERT_EQ(s.run({"-1"}), 0) << s.out();
  std::string copy = s.text_of(s.mail_dir, 2);
  EXPECT_EQ(s.header_of(s.mail_dir, 2).dest_node, 3);
  EXPECT_TRUE(contains(copy, "\x01PATH: 100/1 \r\n")) << copy;
}

TEST(ExportArea, ZoneGateGetsTheGateSeenby) {
  for (bool transit : {false, true}) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    // The gate node 1/2 is also an ordinary node of the area. Its copies carry just the addresses
    // given after it, 250/5 and 7, whereas the copies to others carry the full list, which names
    // 1/2 too.
    s.areas_file("-ZONEGATE=1/2 250/5 7\r\n" + d + " ECHO 1/2 100/2\r\n");
    s.put(d, 2, transit ? FAR : LOCAL, transit ? transit_text("SEEN-BY: 200/1\r") : "Hi\r");
    s.run({});
    ASSERT_EQ(s.netmail_numbers().size(), 2u);
    // Copies are written in order of net and node, so 1/2 comes before 100/2 and the gate's copy
    // is number 1.
    std::string gate = s.text_of(s.mail_dir, 1), next = s.text_of(s.mail_dir, 2);
    EXPECT_EQ(s.header_of(s.mail_dir, 1).dest_net, 1);
    EXPECT_TRUE(contains(gate, "SEEN-BY: 250/5 7 \r\n\x01PATH: 100/1")) << gate;
    EXPECT_FALSE(contains(gate, "100/2")) << gate;
    EXPECT_TRUE(contains(next, "SEEN-BY: 1/2 100/1 2 9")) << next;
  }
}

TEST(ExportArea, AliasNodesGetTheAliasTag) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  // Two lines with the same directory form one area with two tags. The nodes of both are served in
  // one scan in node order, so the ALIAS copy for 100/3 lies between the MAIN copies for 2 and 4,
  // and nothing is left for ALIAS when its own turn comes.
  s.areas_file(d + " MAIN 100/2 4\r\n" + d + " ALIAS 100/3\r\n");
  s.put(d, 2, LOCAL, "Hi\r");
  s.run({});
  ASSERT_EQ(s.netmail_numbers(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(s.text_of(s.mail_dir, 1).substr(0, 10), "AREA:MAIN\r");
  EXPECT_EQ(s.text_of(s.mail_dir, 2).substr(0, 11), "AREA:ALIAS\r");
  EXPECT_EQ(s.text_of(s.mail_dir, 3).substr(0, 10), "AREA:MAIN\r");
  EXPECT_TRUE(contains(s.out(), "No messages to process in message area 'ALIAS'"));
}

TEST(ExportArea, RoutedMessages) {
  struct c {
    const char* name;
    int16_t dest_net, dest_node;
    uint16_t attribute;
    bool sent;
  };
  // Only a message for another system that carries no file attachment or file request is passed
  // on. 100/9 is an own address, so mail to it has arrived and stays.
  const std::vector<c> cases = {
      {"to elsewhere", 200, 7, 0, true},
      {"to ourselves", 100, 9, 0, false},
      {"file attached", 200, 7, MSG_FILE_ATTACHED, false},
      {"file request", 200, 7, MSG_FILE_REQUEST, false},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ROUTE");
    // The area line names no nodes. Areas without links are normally left out of the scan; the
    // route-through area is the exception, its receivers being taken from the message headers.
    s.areas_file(d + " ROUTETHRU\r\n");
    msg_spec m{
        "Joe", "Ann", "S",        static_cast<uint16_t>(k.attribute | MSG_IN_TRANSIT | MSG_LOCAL),
        300,   3,     k.dest_net, k.dest_node};
    s.put(d, 2, m, "AREA:OTHER\rText\r");
    std::string before = read_file(d + "/2.MSG");
    s.run({"-c"});
    // A routed message is not a conference message: its stored file gets no control lines and
    // stays as it was, byte for byte.
    EXPECT_EQ(read_file(d + "/2.MSG"), before) << k.name;
    ASSERT_EQ(s.netmail_numbers().size(), k.sent ? 1u : 0u) << k.name;
    if (!k.sent) continue;
    msg_header h = s.header_of(s.mail_dir, 1);
    EXPECT_EQ(h.dest_net, 200);
    EXPECT_EQ(h.orig_net, 300);
    // Just the Crash bit that -c asks for: In-Transit and Local are cleared, and Kill/Sent is not
    // set as it is on conference copies. The origin 300/3 is kept, not replaced by the own
    // address.
    EXPECT_EQ(h.attribute, MSG_CRASH);
    EXPECT_EQ(s.text_of(s.mail_dir, 1), "AREA:OTHER\rText");
  }
}

TEST(ExportArea, OutboundLimit) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  std::string nodes;
  // Nodes 2 to 13, twelve in all, so that a single message goes beyond the limit of 10 given
  // below.
  for (int i = 2; i <= 13; ++i) nodes += " 101/" + std::to_string(i);
  s.areas_file(d + " ECHO" + nodes + "\r\n");
  s.put(d, 2, LOCAL, "One\r");
  s.put(d, 3, LOCAL, "Two\r");
  // The limit does not break off a message halfway: message 2 goes to all twelve nodes, then the
  // run ends with exit code 1 and the mark at 2. Message 3 is left whole for the next run, with no
  // node served twice or missed.
  EXPECT_EQ(s.run({"-m", "10"}), 1);
  EXPECT_EQ(s.netmail_numbers().size(), 12u);
  EXPECT_EQ(mark_of(s, d), 2);
  EXPECT_TRUE(contains(s.out(), "\n\nMaximum message count exceeded - exiting\n"));
}

TEST(ExportArea, BadMessageFiles) {
  struct c {
    const char* name;
    std::string bytes;
    std::string expected;  // empty: exported without complaint
  };
  // Far more addresses than an ordinary message carries: 600 in one SEEN-BY line and 80 in one
  // PATH line. The message must still be exported.
  std::string many_seenby = "SEEN-BY:";
  for (int i = 0; i < 600; ++i) many_seenby += " 300/" + std::to_string(i + 1);
  std::string many_path = "PATH:";
  for (int i = 0; i < 80; ++i) many_path += " 400/" + std::to_string(i + 1);
  // Unreadable or empty messages are named and passed over, whereas strange control lines do not
  // stop a message: it gets its one copy. In both groups the exit code is 0 and the mark reaches
  // 2, so one bad file cannot hold up the area.
  const std::vector<c> cases = {
      {"empty file", "", "is a null message - continuing"},
      {"truncated in the header", std::string(100, 'A'), "is a null message - continuing"},
      {"header only", export_testing::message_bytes(LOCAL, ""), "is a null message - continuing"},
      {"only line ends", export_testing::message_bytes(LOCAL, "\r\n\r\n\0\0"),
       "is a null message - continuing"},
      {"all NUL bytes", std::string(2000, '\0'), "is a null message - continuing"},
      {"NUL inside the text", export_testing::message_bytes(LOCAL, std::string("a\0b\r", 4)), ""},
      {"garbage SEEN-BY",
       export_testing::message_bytes(FAR, transit_text("SEEN-BY: \x7f\xff//--/x 9/\r")), ""},
      {"negative SEEN-BY",
       export_testing::message_bytes(FAR, transit_text("SEEN-BY: -5/-3 -100/-2\r")), ""},
      {"600 SEEN-BY and 80 PATH",
       export_testing::message_bytes(FAR, transit_text(many_seenby + "\r", many_path + "\r")), ""},
      {"binary noise",
       export_testing::message_bytes(FAR, std::string(3000, '\xa5') + "SEEN-BY: 1/1\r"), ""},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    // Written as raw bytes because some rows are shorter than a message header, which put could
    // not produce.
    s.put_raw(d, 2, k.bytes);
    EXPECT_EQ(s.run({}), 0) << k.name;
    if (!k.expected.empty()) {
      EXPECT_TRUE(contains(s.out(), k.expected)) << k.name << s.out();
      EXPECT_TRUE(s.netmail_numbers().empty()) << k.name;
    } else {
      EXPECT_EQ(s.netmail_numbers().size(), 1u) << k.name << s.out();
    }
    EXPECT_EQ(mark_of(s, d), 2) << k.name;
  }
}

TEST(ExportArea, TablesGrowPastTheirHistoricalRoom) {
  // 70 nodes (need_copy had room for 50) and 461 SEEN-BY addresses (450 were read, and
  // the SEEN-BY list had room for 512): the last of them, an area node, gets no copy.
  export_system s;
  std::string d = s.area_dir("ECHO");
  std::string nodes;
  for (int i = 0; i < 70; ++i) nodes += " " + std::to_string(i + 1);
  // The area line names 71 nodes, 500/0 to 500/70. The message already lists 500/70, so 70 copies
  // remain.
  s.areas_file(d + " ECHO 500/0" + nodes + "\r\n");
  std::string seenby = "SEEN-BY:";
  for (int i = 0; i < 460; ++i) seenby += " 300/" + std::to_string(i + 1);
  s.put(d, 2, FAR, transit_text(seenby + " 500/70\r"));
  EXPECT_EQ(s.run({"-q"}), 0);
  EXPECT_EQ(s.netmail_numbers().size(), 70u);
  std::string stored = s.text_of(d, 2);
  // Shows that the lists were joined in order with nothing dropped between them: the last node of
  // net 300 is followed directly by the first of net 500.
  EXPECT_TRUE(contains(stored, " 460 500/0 ")) << stored;
  EXPECT_TRUE(contains(stored, " 70 \r\n"));
}

// A message stored whole goes out whole, at any size IMPORT stores.
TEST(ExportArea, BigMessagesGoOutWhole) {
  for (size_t size : {size_t{14516}, size_t{200000}}) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    // The header and the final \r are taken off, so the stored file is exactly `size` bytes long.
    std::string body(size - MSG_HEADER_SIZE - 1, 'x');
    s.put(d, 2, LOCAL, body + "\r");
    EXPECT_EQ(s.run({}), 0) << size;
    ASSERT_EQ(s.netmail_numbers().size(), 1u) << size << s.out();
    std::string copy = s.text_of(s.mail_dir, 1);
    EXPECT_TRUE(copy.starts_with("AREA:ECHO\r" + body + "\r\n\r\n--- Zelvanor")) << size;
    EXPECT_TRUE(contains(copy, "SEEN-BY: 100/1 2 9 \r\n")) << size;
    EXPECT_TRUE(s.text_of(d, 2).starts_with(body + "\r\n\r\n--- Zelvanor")) << size;
  }
  // Above the text limit that IMPORT keeps too, a message is not read.
  export_system s;
  // The limit counts text bytes and includes its own value: 100 * 1024 = 102400, so message 2 with
  // 102400 bytes goes out and message 3 with one more is refused. The mark still moves to 3.
  s.settings.message_limit = 100 * 1024;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/2\r\n");
  s.put(d, 2, LOCAL, std::string(102400, 'x'));
  s.put(d, 3, LOCAL, std::string(102401, 'x'));
  EXPECT_EQ(s.run({}), 0);
  EXPECT_EQ(s.netmail_numbers().size(), 1u);
  EXPECT_TRUE(contains(s.out(), "3.MSG is too big a message - continuing")) << s.out();
  EXPECT_EQ(mark_of(s, d), 3);
}

// The area's node list is a set: a node listed twice, or an own address the area line
// names too, gets one copy and stands once in the SEEN-BY lines.
TEST(ExportArea, NodesListedTwiceGetOneCopy) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  // 100/3 is listed twice and 100/9 is an own address. The list is sorted and repeats are dropped,
  // which leaves copies for 2 and 3 in that order, not in the order of the line.
  s.areas_file(d + " ECHO 100/3 2 9 3\r\n");
  s.put(d, 2, LOCAL, "Hello\r");
  EXPECT_EQ(s.run({}), 0);
  ASSERT_EQ(s.netmail_numbers().size(), 2u);
  EXPECT_EQ(s.header_of(s.mail_dir, 1).dest_node, 2);
  EXPECT_EQ(s.header_of(s.mail_dir, 2).dest_node, 3);
  EXPECT_TRUE(contains(s.text_of(d, 2), "SEEN-BY: 100/1 2 3 9 \r\n")) << s.text_of(d, 2);
}

TEST(ExportArea, ShorterStoredMessageIsReplacedWhole) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/2\r\n");
  // Lines inside the old block that are neither SEEN-BY nor PATH disappear, so the
  // stored message gets shorter and is written anew.
  std::string junk(400, 'j');
  s.put(d, 2, FAR, transit_text("SEEN-BY: 200/1\r" + junk + "\r"));
  s.run({});
  std::string stored = s.text_of(d, 2);
  EXPECT_FALSE(contains(stored, "jjj"));
  EXPECT_TRUE(contains(stored, "SEEN-BY: 100/1 2 9 200/1 \r\n"));
  // The shorter text goes into this temporary file first, which then takes the place of the
  // message. It must not remain after a good replacement.
  EXPECT_FALSE(file_exists(d + "/2.ZV$"));
}

TEST(ExportArea, FailedReplacementKeepsTheOldMessage) {
  struct c {
    const char* name;
    int fail_rename_at, fail_create_at, fail_write_at;
  };
  // Each row sets one fault and leaves the others at 0, which means no fault. The junk line makes
  // the new text shorter than the old, so the run has to go through the temporary file.
  const std::vector<c> cases = {
      // The netmail copy is the first create and the first write; the temporary file
      // comes after it.
      {"rename fails", 1, 0, 0},
      {"temporary file cannot be created", 0, 2, 0},
      {"temporary file cannot be written", 0, 0, 2},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2\r\n");
    s.put(d, 2, FAR, transit_text("SEEN-BY: 200/1\r" + std::string(400, 'j') + "\r"));
    std::string before = read_file(d + "/2.MSG");
    // Set up after the message is in place, so the fault counters see only what the run itself
    // does.
    fault_disk fd(system_disk());
    fd.fail_rename_at = k.fail_rename_at;
    fd.fail_create_at = k.fail_create_at;
    fd.fail_write_at = k.fail_write_at;
    s.run({}, &fd);
    EXPECT_EQ(read_file(d + "/2.MSG"), before) << k.name;
    EXPECT_FALSE(file_exists(d + "/2.ZV$")) << k.name;
    // The fault disk reports a failed write as a full disk and a failed create or rename as an
    // input/output error, so the expected reason depends on which one the row sets.
    std::string why = k.fail_write_at ? "No space left on device" : "Input/output error";
    EXPECT_TRUE(contains(s.out(), "\n Could not write - " + why + "\n")) << k.name << s.out();
  }
}

TEST(ExportArea, NetmailCopyThatCannotBeWritten) {
  struct c {
    const char* name;
    int fail_create_at, fail_write_at;
    std::string expected;
    int expected_mark;  // -1: the mark cannot be stored either (every write fails)
  };
  // Messages 2 and 3 each give two copies and a rewrite; the first copy of 4 fails.
  const std::vector<c> cases = {
      {"netmail not created", 5, 0, "could not be opened: Input/output error - exiting", 3},
      {"netmail short", 0, 7, "Could not write - No space left on device", -1},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO");
    s.areas_file(d + " ECHO 100/2 3\r\n");
    msg_spec marker{"Zelvanor", "Zelvanor", "Mark", 0x0009, -1, -1};
    marker.reply_to = 1;
    // The mark exists before the run, so storing it does not create a file and the count of
    // creates stays as worked out above.
    s.put(d, 1, marker, "NOECHO\r\n");
    for (int n = 2; n <= 4; ++n) s.put(d, n, LOCAL, "Text\r");
    std::string unsent = read_file(d + "/4.MSG");
    fault_disk fd(system_disk());
    fd.fail_create_at = k.fail_create_at;
    fd.fail_write_at = k.fail_write_at;
    EXPECT_EQ(s.run({}, &fd), 2) << k.name;
    EXPECT_TRUE(contains(s.out(), k.expected)) << k.name << s.out();
    // Two copies each for messages 2 and 3. The copy that failed must leave no partial file
    // behind, or there would be five.
    EXPECT_EQ(s.netmail_numbers().size(), 4u) << k.name;
    if (k.expected_mark > 0) {
      EXPECT_EQ(mark_of(s, d), k.expected_mark) << k.name;
    }
    // The message whose copy failed is stored as it was, so the next run sends it to
    // both nodes.
    EXPECT_EQ(read_file(d + "/4.MSG"), unsent) << k.name;
    // The second run works without faults. Where the mark could not be stored, messages 2 and 3
    // are scanned again, but their SEEN-BY lines already name both nodes, so in either row only
    // the two copies of message 4 are added to the four.
    EXPECT_EQ(s.run({}), 0) << k.name;
    std::vector<int> numbers = s.netmail_numbers();
    ASSERT_EQ(numbers.size(), 6u) << k.name << s.out();
    EXPECT_EQ(s.header_of(s.mail_dir, numbers[4]).dest_node, 2) << k.name;
    EXPECT_EQ(s.header_of(s.mail_dir, numbers[5]).dest_node, 3) << k.name;
  }
}

}  // namespace
}  // namespace zv
