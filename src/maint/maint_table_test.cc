#include "maint/maint_table.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "maint/maint_test_support.h"
#include "msgstore/jam_base.h"
#include "testing/memory_disk.h"

namespace zv {
namespace {

using maint_testing::dir_block;
using maint_testing::HEADING;
using maint_testing::msg_spec;
using testing_support::file_exists;
using testing_support::read_file;
using testing_support::write_file;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own and brings in
// the helpers that run the command and look at its files.
class MaintPasses : public maint_testing::maint_fixture {};

// The line is written out here instead of being built from maint_msg, so a change to the console
// text fails these tests. It covers both printf calls of kill_duplicates: the killed number comes
// first, then the kept one.
std::string deleted(int dup, int kept) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "    Deleted #%04d - Keeping #%04d\n", dup, kept);
  return buf;
}
// The -n counterpart of deleted(), with the same order of arguments; the message named first stays
// on disk.
std::string marked(int dup, int kept) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "    Marked SENT #%04d - Keeping #%04d\n", dup, kept);
  return buf;
}
// `prev` is the message answered and `cur` the reply, whatever their numbers: a reply 2 that
// arrived before its original 4 is linked(4, 2).
std::string linked(int prev, int cur) {
  char buf[80];
  std::snprintf(buf, sizeof buf, "    Linked Message #%04d to #%04d\n", prev, cur);
  return buf;
}

// Calls that leave the defaults alone describe one message under several numbers, so m(5) and m(7)
// are duplicates. A case that wants two distinct messages must change a subject, date, sender or
// text.
msg_spec m(int number, const char* subject = "Hello", const char* date = "05 Jan 88 14:07:09",
           const char* from = "Bob Smith") {
  msg_spec s{number};
  s.subject = subject;
  s.date = date;
  s.from = from;
  return s;
}
// The same with its text.
msg_spec with_text(msg_spec s, std::string text) {
  // The tests write this text straight after the header, which is where read_slot_header looks for
  // the MSGID and REPLY lines.
  s.text = std::move(text);
  return s;
}

// Each case: the messages of area A, whether -n is given, the lines of the duplicate
// pass and of the link pass, and the messages left afterwards with their Sent bits.
TEST_F(MaintPasses, DuplicatesKeepTheLowestNumberOfEachSignature) {
  struct row {
    const char* what;
    std::vector<msg_spec> msgs;
    bool mark_sent;
    std::string kills, links;
    std::set<int> left, sent;
  };
  const row rows[] = {
      {"5, 7 and 9 alike",
       {m(9), m(7), m(5), m(8, "Other", "06 Jan 88 10:00:00")},
       false,
       deleted(7, 5) + deleted(9, 5),
       "",
       {5, 8},
       {}},
      {"the same under -n",
       {m(9), m(7), m(5), m(8, "Other", "06 Jan 88 10:00:00")},
       true,
       marked(7, 5) + marked(9, 5),
       "",
       {5, 7, 8, 9},
       {7, 9}},
      {"one minute apart",
       {m(2, "Hello", "05 Jan 88 14:07:09"), m(3, "Hello", "05 Jan 88 14:08:09")},
       false,
       "",
       linked(2, 3),
       {2, 3},
       {}},
      // Date seconds leave out the seconds of the time.
      {"one second apart in the text",
       {m(2, "Hello", "05 Jan 88 14:07:09"), m(3, "Hello", "05 Jan 88 14:07:10")},
       false,
       deleted(3, 2),
       "",
       {2},
       {}},
      {"Fido and SEAdog forms of one moment",
       {m(2, "Hello", "05 Jan 88 14:07:09"), m(3, "Hello", "Tue  5 Jan 88 14:07")},
       false,
       deleted(3, 2),
       "",
       {2},
       {}},
      {"unreadable dates are never duplicates",
       {m(2, "Hello", "sometime"), m(3, "Hello", "sometime")},
       false,
       "",
       linked(2, 3),
       {2, 3},
       {}},
      {"different sender",
       {m(2, "Hello", "05 Jan 88 14:07:09", "Ann"), m(3, "Hello", "05 Jan 88 14:07:09", "Bob")},
       false,
       "",
       linked(2, 3),
       {2, 3},
       {}},
      {"case of the names and one reply prefix",
       {m(2, "Re: Meeting", "05 Jan 88 14:07:09", "BOB SMITH"), m(3, "meeting"),
        m(4, "rE: MEETING")},
       false,
       deleted(3, 2) + deleted(4, 2),
       "",
       {2},
       {}},
      {"a prefix without its space stays",
       {m(2, "RE:Meeting"), m(3, "Meeting")},
       false,
       "",
       "",
       {2, 3},
       {}},
      {"only one prefix is skipped",
       {m(2, "Re: Re: Meeting"), m(3, "Re: Meeting")},
       false,
       "",
       "",
       {2, 3},
       {}},
      {"subjects alike in their first 41 characters",
       {m(2, "A subject long enough to run past the CRC: one"),
        m(3, "A subject long enough to run past the CRC: two")},
       false,
       deleted(3, 2),
       "",
       {2},
       {}},
      {"subjects that differ within 41 characters",
       {m(2, "A subject that differs early: one"), m(3, "A subject that differs early: two")},
       false,
       "",
       "",
       {2, 3},
       {}},
      // One sender, addressee, subject and minute: the MSGID, or without one the text
      // before the SEEN-BY lines, tells whether it is one message.
      {"two MSGIDs",
       {with_text(m(2), "\x01MSGID: 1:107/1 0001\rText\r"),
        with_text(m(3), "\x01MSGID: 1:107/1 0002\rText\r")},
       false,
       "",
       linked(2, 3),
       {2, 3},
       {}},
      {"one MSGID by two routes",
       {with_text(m(2), "\x01MSGID: 1:107/1 0001\rText\rSEEN-BY: 107/1\r"),
        with_text(m(3), "\x01MSGID: 1:107/1 0001\rText\rSEEN-BY: 107/2\r")},
       false,
       deleted(3, 2),
       "",
       {2},
       {}},
      {"no MSGIDs, two texts",
       {with_text(m(2), "Yes.\r"), with_text(m(3), "No.\r")},
       false,
       "",
       linked(2, 3),
       {2, 3},
       {}},
      {"no MSGIDs, one text by two routes",
       {with_text(m(2), "Yes.\rSEEN-BY: 107/1\r"), with_text(m(3), "Yes.\rSEEN-BY: 107/2\r")},
       false,
       deleted(3, 2),
       "",
       {2},
       {}},
      // Two signatures in one minute: each pair is found, in the order of the signatures.
      {"two pairs in one minute",
       {m(2, "Hello"), m(3, "World"), m(4, "Hello"), m(5, "World")},
       false,
       deleted(5, 3) + deleted(4, 2),
       "",
       {2, 3},
       {}},
      // Texts of megabytes: past the text kept for the comparison the rest are compared
      // as they are read.
      {"long texts",
       {with_text(m(2), std::string(5 << 20, 'a') + "\r"),
        with_text(m(3), std::string(5 << 20, 'a') + "\r"),
        with_text(m(4), std::string(5 << 20, 'b') + "\r"),
        with_text(m(5), std::string(5 << 20, 'a') + "\r")},
       false,
       deleted(3, 2) + deleted(5, 2),
       "",
       {2, 4},
       {}},
  };
  for (const auto& r : rows) {
    testing_support::scratch_dir fresh;
    std::string dir = fresh / "A";
    testing_support::make_dirs(dir);
    for (const auto& msg : r.msgs)
      write_file(dir + "/" + std::to_string(msg.number) + ".MSG",
                 maint_testing::header_bytes(msg) + msg.text);
    std::vector<std::string> words = {"MAINT"};
    if (r.mark_sent) words.push_back("-n");
    words.push_back(dir);
    int rc = run(words);
    bool any_dup = !r.kills.empty();
    EXPECT_EQ(rc, any_dup ? 1 : 0) << r.what;
    EXPECT_EQ(out, HEADING + dir_block(dir, static_cast<int>(r.msgs.size()), r.kills, r.links))
        << r.what;
    for (const auto& msg : r.msgs) {
      std::string path = dir + "/" + std::to_string(msg.number) + ".MSG";
      EXPECT_EQ(file_exists(path), r.left.count(msg.number) == 1) << r.what << " #" << msg.number;
      if (!file_exists(path)) continue;
      EXPECT_EQ((maint_testing::header_of(path).attribute & MSG_SENT) != 0,
                r.sent.count(msg.number) == 1)
          << r.what << " #" << msg.number;
      EXPECT_EQ(read_file(path).substr(MSG_HEADER_SIZE), msg.text) << r.what;
    }
  }
}

// Marked messages stay in the directory and the Sent bit must not enter into the comparison, so a
// second run finds the same pairs again and still returns 1.
TEST_F(MaintPasses, MarkingSentAgainReportsTheSameDuplicates) {
  put_all("A", {m(5), m(7), m(9)});
  for (int pass = 0; pass < 2; ++pass) {
    EXPECT_EQ(run({"MAINT", "-n", "A"}), 1);
    EXPECT_EQ(out, HEADING + dir_block("A", 3, marked(7, 5) + marked(9, 5))) << pass;
  }
  EXPECT_EQ(header("A", 5).attribute & MSG_SENT, 0);
  // An exact comparison, not a test of the bit: two rounds of marking leave Sent set and no other
  // attribute.
  EXPECT_EQ(header("A", 7).attribute, MSG_SENT);
}

// The two link fields of a header, 0 meaning no link. The defaulted comparison is what lets whole
// maps of them be compared at once.
struct links_of {
  int16_t reply_to, next_reply;
  bool operator==(const links_of&) const = default;
};
// Without this, GoogleTest would show a mismatch as raw bytes instead of a pair such as {3,6}.
std::ostream& operator<<(std::ostream& os, const links_of& l) {
  return os << "{" << l.reply_to << "," << l.next_reply << "}";
}

// Each case: the messages of area A and, afterwards, the report lines and the links of
// every message left.
TEST_F(MaintPasses, ReplyChainsFollowTheNumbersOfOneSubject) {
  // Gives a message links it already has before the run, to show which of them survive.
  auto with_links = [](msg_spec s, int16_t reply_to, int16_t next_reply) {
    s.reply_to = reply_to;
    s.next_reply = next_reply;
    return s;
  };
  // `after` lists the messages still present, so a killed message is checked by its absence: 4 is
  // missing from the case where it duplicates 3.
  struct row {
    const char* what;
    std::vector<msg_spec> msgs;
    std::string kills, links;
    std::map<int, links_of> after;
  };
  // Where a predecessor was killed, 6 finds 4 in the slot before it and gets no link; the pass
  // does not look further back to 3. In the REPLY case, 2 and 3 fall in the same minute, and only
  // their MSGIDs keep them from being duplicates. 5 goes to 2 by name and 3 goes to 2 by subject,
  // so the next reply of 2 is the lower, 3. In the loop case, 2 is linked to 3 first; 3 naming 2
  // would then lead back to itself, so it is passed over.
  const row rows[] = {
      {"3, 4 and 6",
       {m(6, "Hi", "03 Jan 88 10:00:00"), m(3, "Hi", "01 Jan 88 10:00:00"),
        m(4, "Re: hi", "02 Jan 88 10:00:00")},
       "",
       linked(3, 4) + linked(4, 6),
       {{3, {0, 4}}, {4, {3, 6}}, {6, {4, 0}}}},
      {"message 1 is never linked",
       {m(1, "Hi", "01 Jan 88 10:00:00"), m(2, "Hi", "02 Jan 88 10:00:00"),
        m(3, "Hi", "03 Jan 88 10:00:00")},
       "",
       linked(2, 3),
       {{1, {0, 0}}, {2, {0, 3}}, {3, {2, 0}}}},
      {"a killed predecessor breaks the chain",
       {m(3, "Hi", "01 Jan 88 10:00:00"), m(4, "Hi", "01 Jan 88 10:00:00"),
        m(6, "Hi", "03 Jan 88 10:00:00")},
       deleted(4, 3),
       "",
       {{3, {0, 0}}, {6, {0, 0}}}},
      {"a reply kept, yet the target of the next",
       {m(3, "Hi", "01 Jan 88 10:00:00"), with_links(m(4, "Hi", "02 Jan 88 10:00:00"), 2, 0),
        m(6, "Hi", "03 Jan 88 10:00:00")},
       "",
       linked(4, 6),
       {{3, {0, 0}}, {4, {2, 6}}, {6, {4, 0}}}},
      {"next_reply is overwritten",
       {with_links(m(3, "Hi", "01 Jan 88 10:00:00"), 0, 77), m(5, "Hi", "02 Jan 88 10:00:00")},
       "",
       linked(3, 5),
       {{3, {0, 5}}, {5, {3, 0}}}},
      {"a negative reply_to counts as none",
       {m(3, "Hi", "01 Jan 88 10:00:00"), with_links(m(5, "Hi", "02 Jan 88 10:00:00"), -4, 0)},
       "",
       linked(3, 5),
       {{3, {0, 5}}, {5, {3, 0}}}},
      {"different subjects stay apart",
       {m(3, "Hi", "01 Jan 88 10:00:00"), m(5, "Ho", "02 Jan 88 10:00:00")},
       "",
       "",
       {{3, {0, 0}}, {5, {0, 0}}}},
      // A REPLY line names the message answered; where it names none here, the subject
      // decides as before.
      {"the message a REPLY line names, not the one before",
       {with_text(m(2, "Hi", "01 Jan 88 10:00:00"), "\x01MSGID: 1:107/1 a\r"),
        with_text(m(3, "Hi", "01 Jan 88 10:00:30"), "\x01MSGID: 1:107/1 b\r"),
        with_text(m(5, "Re: Hi", "02 Jan 88 10:00:00"), "\x01REPLY: 1:107/1 a\r")},
       "",
       linked(2, 3) + linked(2, 5),
       {{2, {0, 3}}, {3, {2, 0}}, {5, {2, 0}}}},
      {"several replies to one: the lowest is its next reply",
       {with_text(m(2, "Hi", "01 Jan 88 10:00:00"), "\x01MSGID: 1:107/1 a\r"),
        with_text(m(4, "Re: Hi", "02 Jan 88 10:00:00"), "\x01REPLY: 1:107/1 a\r"),
        with_text(m(5, "Re: Hi", "03 Jan 88 10:00:00"), "\x01REPLY: 1:107/1 a\r")},
       "",
       linked(2, 4) + linked(2, 5),
       {{2, {0, 4}}, {4, {2, 0}}, {5, {2, 0}}}},
      {"across subjects",
       {with_text(m(2, "Engines", "01 Jan 88 10:00:00"), "\x01MSGID: 1:107/1 a\r"),
        with_text(m(3, "Looms", "02 Jan 88 10:00:00"), "\x01REPLY: 1:107/1 a\r")},
       "",
       linked(2, 3),
       {{2, {0, 3}}, {3, {2, 0}}}},
      {"a REPLY line naming no message here",
       {m(2, "Hi", "01 Jan 88 10:00:00"),
        with_text(m(4, "Re: Hi", "02 Jan 88 10:00:00"), "\x01REPLY: 1:107/1 gone\r")},
       "",
       linked(2, 4),
       {{2, {0, 4}}, {4, {2, 0}}}},
      {"a reply that came before its original",
       {with_text(m(2, "Re: Hi", "02 Jan 88 10:00:00"), "\x01REPLY: 1:107/1 a\r"),
        with_text(m(4, "Hi", "01 Jan 88 10:00:00"), "\x01MSGID: 1:107/1 a\r")},
       "",
       linked(4, 2),
       {{2, {4, 0}}, {4, {0, 2}}}},
      {"two REPLY lines naming each other make no loop",
       {with_text(m(2, "Hi", "01 Jan 88 10:00:00"), "\x01MSGID: x\r\x01REPLY: y\r"),
        with_text(m(3, "Hi", "02 Jan 88 10:00:00"), "\x01MSGID: y\r\x01REPLY: x\r")},
       "",
       linked(3, 2),
       {{2, {3, 0}}, {3, {0, 2}}}},
  };
  for (const auto& r : rows) {
    testing_support::scratch_dir fresh;
    std::string dir = fresh / "A";
    testing_support::make_dirs(dir);
    for (const auto& msg : r.msgs)
      write_file(dir + "/" + std::to_string(msg.number) + ".MSG",
                 maint_testing::header_bytes(msg) + msg.text);
    run({"MAINT", dir});
    EXPECT_EQ(out, HEADING + dir_block(dir, static_cast<int>(r.msgs.size()), r.kills, r.links))
        << r.what;
    // Read back from the files, not from the table, so the links must really have been written.
    std::map<int, links_of> after;
    for (const auto& msg : r.msgs) {
      std::string path = dir + "/" + std::to_string(msg.number) + ".MSG";
      if (!file_exists(path)) continue;
      msg_header h = maint_testing::header_of(path);
      after[msg.number] = {h.reply_to, h.next_reply};
      // Setting links must neither cut a file short nor lengthen it.
      EXPECT_EQ(read_file(path).size(), MSG_HEADER_SIZE + msg.text.size()) << r.what;
    }
    EXPECT_EQ(after, r.after) << r.what;
  }
}

// README.TXT does not count as a message, so the directory loads as zero slots; both passes must
// cope with that and the closing lines still appear.
TEST_F(MaintPasses, EmptyDirectoryChangesNothing) {
  testing_support::make_dirs(at("A"));
  write("A/README.TXT", "not a message");
  EXPECT_EQ(run({"MAINT", "A"}), 0);
  EXPECT_EQ(out, HEADING + dir_block("A", 0));
  EXPECT_EQ(testing_support::list_names(at("A")), std::vector<std::string>{"README.TXT"});
}

// Files that are no readable message take a slot with number 0 and no part in either
// pass; files that are not messages of the area take no slot at all.
TEST_F(MaintPasses, DamagedAndStrangeFilesTakeNoPart) {
  put_all("A", {m(3, "Hi", "01 Jan 88 10:00:00"), m(5, "Hi", "01 Jan 88 10:00:00"),
                m(7, "Hi", "02 Jan 88 10:00:00"), m(9, "Hi", "03 Jan 88 10:00:00")});
  write("A/4.MSG", maint_testing::header_bytes(m(4, "Hi", "01 Jan 88 10:00:00")).substr(0, 189));
  write("A/6.MSG", "");
  write("A/0.MSG", maint_testing::header_bytes(m(0)));
  write("A/-3.MSG", maint_testing::header_bytes(m(-3)));
  write("A/40000.MSG", maint_testing::header_bytes(m(40000, "Hi", "01 Jan 88 10:00:00")));
  write("A/NOTE.MSG", "x");
  maint_testing::refusing_disk fs(home);
  fs.refused = {"A/7.MSG"};
  EXPECT_EQ(run({"MAINT", "A"}, fs), 1);
  EXPECT_EQ(out, std::string(HEADING) +
                     "\nLoading messages for directory A ...\n"
                     "Error reading 'A/4.MSG': shorter than a message header\n"
                     "Error reading 'A/6.MSG': shorter than a message header\n"
                     "Error opening 'A/7.MSG': Permission denied\n"
                     "    Sorting 6 messages...\n" +
                     deleted(5, 3) +
                     "    Re-sorting for reply chains...\n"
                     "    Message base cleanup completed\n");
  EXPECT_TRUE(has("A", 3));
  EXPECT_FALSE(has("A", 5));
  EXPECT_EQ(read_file(at("A/4.MSG")).size(), 189u);  // short files are never written
  EXPECT_TRUE(has("A", 40000));
  EXPECT_EQ(header("A", 9).reply_to, 0);  // its predecessor 5 was killed
  EXPECT_EQ(header("A", 3).next_reply, 0);
}

// One number under two names (a case variant, or trailing letters) is one message: it
// must not become a duplicate of itself.
TEST_F(MaintPasses, OneNumberUnderTwoNamesIsOneMessage) {
  put("A", m(12));
  // Needs a file system that tells upper from lower case; elsewhere this write would replace
  // 12.MSG and the list of names below would be one short.
  write("A/12.msg", maint_testing::header_bytes(m(12)));
  write("A/12ABC.MSG", maint_testing::header_bytes(m(12)));
  EXPECT_EQ(run({"MAINT", "A"}), 0);
  EXPECT_EQ(out, HEADING + dir_block("A", 1));
  EXPECT_EQ(testing_support::list_names(at("A")),
            (std::vector<std::string>{"12.MSG", "12.msg", "12ABC.MSG"}));
}

// The table keeps the last 1000 files of the listing; the listing comes in name order,
// so of 1001..2005 the first five take no part (their headers are not even read: the
// short 1002 draws no error) and 1006 is no duplicate of 1001. With 1000 files the
// table is just full and every file takes part.
TEST_F(MaintPasses, MoreThanAThousandFilesWrapRoundTheTable) {
  struct row {
    int last;
    int count;
    std::string kills;
    int short_file;  // a file shorter than a header, 0 for none
  };
  // 1001 to 2005 are 1005 files, so loading starts at index 5 of the listing, which is 1006. 1001
  // to 2000 are exactly 1000, so it starts at index 0 and the pair 1001 and 1006 meets.
  const row rows[] = {{2005, 1000, "", 1002}, {2000, 1000, marked(1006, 1001), 0}};
  for (const auto& r : rows) {
    testing_support::scratch_dir fresh;
    std::string dir = fresh / "A";
    testing_support::make_dirs(dir);
    for (int n = 1001; n <= r.last; ++n) {
      // The remainder keeps the day between 1 and 28, which February always has: 1008 gives day 1
      // and 1004 gives day 25.
      std::string date = std::to_string(1 + n % 28) + " Feb 90 10:00:00";
      std::string subject = "Subject " + std::to_string(n);
      // Just these two share a subject and the default date; every other message has its own
      // subject, so no further kill or link line is expected.
      msg_spec s = n == 1001 || n == 1006 ? m(n, "Same") : m(n, subject.c_str(), date.c_str());
      std::string bytes = maint_testing::header_bytes(s);
      if (n == r.short_file) bytes.resize(10);
      write_file(dir + "/" + std::to_string(n) + ".MSG", bytes);
    }
    EXPECT_EQ(run({"MAINT", "-n", dir}), r.kills.empty() ? 0 : 1) << r.last;
    EXPECT_EQ(out, HEADING + dir_block(dir, r.count, r.kills)) << r.last;
  }
}

// Of more than 1000 files, the last 1000 in byte order of their names take part, not
// the highest numbers: of 2..1002 the first name is 10.MSG. A number under two names
// stands where its first name does, so 10X.MSG does not bring 10 back (11 would be its
// duplicate); 13 is one of 12.
TEST_F(MaintPasses, TheTableTakesTheLastNamesInByteOrder) {
  testing_support::scratch_dir fresh;
  std::string dir = fresh / "A";
  testing_support::make_dirs(dir);
  auto header_of = [](int n) {
    int twin = n == 11 || n == 13 ? n - 1 : n;
    char date[32];
    std::snprintf(date, sizeof date, "%02d Feb 90 %02d:%02d:00", 1 + twin % 28, twin / 60 % 24,
                  twin % 60);
    msg_spec s = m(n, "", date);
    s.subject = "Subject " + std::to_string(twin);
    return s;
  };
  for (int n = 1002; n >= 2; --n)
    write_file(dir + "/" + std::to_string(n) + ".MSG", maint_testing::header_bytes(header_of(n)));
  write_file(dir + "/10X.MSG", maint_testing::header_bytes(header_of(10)));
  EXPECT_EQ(run({"MAINT", dir}), 1);
  EXPECT_EQ(out, HEADING + dir_block(dir, 1000, deleted(13, 12)));
  EXPECT_TRUE(file_exists(dir + "/11.MSG"));
}

// A rewrite reads the whole header anew first: a file that cannot be opened again, or
// that shrank since it was loaded, is left exactly as it is, and the line is printed.
TEST_F(MaintPasses, RewritesNeedTheWholeHeaderAgain) {
  put_all("A", {m(3, "Hi", "01 Jan 88 10:00:00"), m(4, "Hi", "01 Jan 88 10:00:00"),
                m(5, "Hi", "01 Jan 88 10:00:00"), m(6, "Hi", "02 Jan 88 10:00:00"),
                m(8, "Hi", "03 Jan 88 10:00:00")});
  maint_testing::refusing_disk rfs(home);
  rfs.refused = {"A/4.MSG", "A/8.MSG"};
  rfs.only_rewrites = true;
  command_context c(rfs, session);
  maint_table table;
  ::testing::internal::CaptureStdout();
  msg_dir_base base(rfs, "A");
  size_t count = load_area_headers(base, table);
  std::string five = read_file(at("A/5.MSG")).substr(0, 100);
  write("A/5.MSG", five);  // shrinks between loading and marking
  bool found = kill_duplicates(c, table, base, count, maint_options{.mark_sent_only = true});
  link_reply_chains(table, base, count);
  std::string printed = ::testing::internal::GetCapturedStdout();
  // 6 follows the killed 5 and stays unlinked; 8 follows 6.
  EXPECT_EQ(printed, marked(4, 3) + marked(5, 3) + linked(6, 8));
  EXPECT_TRUE(found);
  EXPECT_EQ(header("A", 4).attribute, 0);     // could not be opened again
  EXPECT_EQ(read_file(at("A/5.MSG")), five);  // not written over a short header
  EXPECT_EQ(header("A", 8).reply_to, 0);      // could not be opened again
  EXPECT_EQ(header("A", 6).reply_to, 0);
  EXPECT_EQ(header("A", 6).next_reply, 8);
  EXPECT_EQ(header("A", 3).next_reply, 0);
}

// A JAM base: its message 1 takes part (no mark lives in it), a duplicate leaves the
// index and counts no more among ActiveMsgs, and the answers to a message are chained
// by ReplyNext in ascending order, the first named by Reply1st.
TEST(MaintOnJam, DuplicatesLeaveTheIndexAndAnswersAreChained) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  struct put {
    const char* subject;
    const char* date;
    const char* kludges;
  };
  const put msgs[] = {
      {"Hello", "05 Jan 88 14:07:09", "\x01MSGID: 1:2/3 0000000a\r"},
      {"Re: Hello", "05 Jan 88 15:00:00", "\x01MSGID: 1:2/3 0000000b\r\x01REPLY: 1:2/3 0000000a\r"},
      {"Hello", "05 Jan 88 14:07:09", "\x01MSGID: 1:2/3 0000000a\r"},  // a duplicate of 1
      {"Re: Hello", "05 Jan 88 16:00:00", "\x01REPLY: 1:2/3 0000000a\r"},
      {"Re: Hello", "05 Jan 88 17:00:00", "\x01REPLY: 1:2/3 0000000b\r"},
  };
  for (int n = 1; n <= 5; ++n) {
    const put& p = msgs[n - 1];
    msg_header h;
    set_field(h.from_user, "Bob");
    set_field(h.to_user, "All");
    set_field(h.subject, p.subject);
    set_field(h.date_time, p.date);
    ASSERT_TRUE(base.create(n, h, std::string(p.kludges) + "Words\r"));
  }
  session_state session;
  command_context c(d, session);
  maint_table table;
  ::testing::internal::CaptureStdout();
  size_t count = load_area_headers(base, table);
  EXPECT_TRUE(kill_duplicates(c, table, base, count, maint_options{}));
  link_reply_chains(table, base, count);
  std::string printed = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(printed, deleted(3, 1) + linked(1, 2) + linked(1, 4) + linked(2, 5));
  EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1, 2, 4, 5}));
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
  std::string jhr = d.get("/jam/tech.jhr").value();
  std::string jdx = d.get("/jam/tech.jdx").value();
  auto bytes = [](const std::string& s) {
    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  };
  jam_base_header bh;
  ASSERT_FALSE(decode_base_header(bytes(jhr), bh));
  EXPECT_EQ(bh.active_msgs, 4u);
  // Per message: ReplyTo, Reply1st, ReplyNext.
  const std::map<int, std::vector<uint32_t>> want = {
      {1, {0, 2, 0}}, {2, {1, 5, 4}}, {4, {1, 0, 0}}, {5, {2, 0, 0}}};
  for (const auto& [number, links] : want) {
    jam_index_record r = decode_index_record(bytes(jdx).data() + (number - 1) * JAM_INDEX_RECORD_SIZE);
    jam_message_header h;
    uint32_t subfields = 0;
    ASSERT_FALSE(decode_message_fixed(bytes(jhr).subspan(r.header_offset, JAM_MSG_HEADER_SIZE), h,
                                      subfields));
    EXPECT_EQ((std::vector<uint32_t>{h.reply_to, h.reply_1st, h.reply_next}), links) << number;
  }
}

}  // namespace
}  // namespace zv
