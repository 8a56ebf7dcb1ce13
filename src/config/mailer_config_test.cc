/*
 * Runs the CONFIG.DOG, MAIL.SYS and SYSTEM*.BBS readers on files written to a scratch directory
 * and compares the records, results and warnings they leave. That directory is both the readers'
 * current directory and drive E:, so E:\IN becomes a path below tmp. Tests that check messages
 * call the reader through captured(), which empties the shared warning list first; the others let
 * warnings pile up unread. Table rows run in order against one directory, so a file written for
 * one row is still there for the next unless it is overwritten.
 */
#include "config/mailer_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "config/config_test_support.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using namespace std::string_literals;
using config_testing::config_fixture;
using config_testing::mail_sys;
using config_testing::noise_bytes;
using config_testing::system_bbs;
using testing_support::make_dirs;

// An own address without its point number, kept in plain ints so that the tables can be written as
// {zone, net, node}. Tests where the point matters compare whole ftn_address values instead.
struct address {
  int zone, net, node;
  bool operator==(const address&) const = default;
};

std::vector<address> addresses(const mailer_config& c) {
  std::vector<address> out;
  for (const ftn_address& a : c.addresses) out.push_back({a.zone, a.net, a.node});
  return out;
}

// Adds the warning list to the shared fixture. captured() does not hand the list to f: the lambda
// must pass the member `warnings` to the reader itself, or `out` stays empty.
class MailerConfig : public config_fixture {
 protected:
  // Runs f with its warnings joined into `out`; the readers themselves print nothing.
  template <class F>
  auto captured(F f) {
    // The readers append and do not clear, so lines left by an earlier call would otherwise show
    // up in `out`.
    warnings.clear();
    ::testing::internal::CaptureStdout();
    auto r = f();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    out.clear();
    // The lines carry their own newlines, so joining them needs no separator.
    for (const std::string& line : warnings) out += line;
    return r;
  }
  config_warnings warnings;
  std::string out;
};

// Covers keywords in either case, comment and blank lines, and the net and zone a short address
// takes. NODENAME is passed over because the whole word is compared, and "-5" gives node 5 because
// a word starts at its first digit or dot.
TEST_F(MailerConfig, ConfigDogAddressesAndDirectories) {
  struct row {
    const char* text;
    std::vector<address> addrs;
    const char* mail_dir;
    const char* files_dir;
  };
  // In the row with 2:250/10 the later 251/3 takes zone 2 from the primary address, while the bare
  // 7 becomes 1:100/7: a bare node takes the NET line's net and zone 1, whatever the primary is.
  const row rows[] = {
      {"NET 107\nNODE 5\nAKA 1:107/501 6\n", {{1, 107, 5}, {1, 107, 501}, {1, 107, 6}}, "", ""},
      // a bare node before the NET line takes what entry 0 of the nets held (0 here)
      {"NODE 5\nNET 107\n", {{1, 0, 5}}, "", ""},
      {"net 107\nnode 109/5\t7\nmail d:\\mail\\\nFiles e:\\in\\ trailing\n",
       {{1, 109, 5}, {1, 107, 7}},  // no zone known for 109/5: zone 1
       "D:/MAIL",
       "__E__/IN"},
      {"; NET 1\n\n  NET   200  \nBAUD 2400\nCOM 1\nMODEM ATZ\nNODENAME 7\nNODE -5 x:y 2:3\n",
       {{1, 200, 5}},
       "",
       ""},
      {"NET 1\nNODE 1:2\n", {}, "", ""},  // "1:2" is no address (reported)
      // net/node takes the primary address's zone; points cannot be own addresses.
      {"NET 100\nNODE 2:250/10 251/3 1:100/1\nAKA 2:250/10.1 .4 7\n",
       {{2, 250, 10}, {2, 251, 3}, {1, 100, 1}, {1, 100, 7}},
       "",
       ""},
      {"MAIL\nFILES \n", {}, "", ""},  // no value: the directories stay as they were
  };
  for (const auto& r : rows) {
    // A new record for each row is needed: the reader empties the address list but leaves
    // default_net and the directories as they were. With a shared record the second row's NODE 5
    // would get net 107 from the first row instead of 0.
    mailer_config fresh;
    write("CONFIG.DOG", r.text);
    ASSERT_TRUE(read_config_dog(fs, drives, fresh, "", warnings).ok()) << r.text;
    EXPECT_EQ(addresses(fresh), r.addrs) << r.text;
    EXPECT_EQ(fresh.mail_dir, r.mail_dir) << r.text;
    std::string files = r.files_dir;
    // The scratch path is known only at run time, so the table holds a five-character marker for
    // it; "__E__/IN" becomes tmp's path plus "/IN".
    if (files.rfind("__E__", 0) == 0) files = tmp.path() + files.substr(5);
    EXPECT_EQ(fresh.files_dir, files) << r.text;
  }
}

TEST_F(MailerConfig, UnusableAddressesAreNamedWithTheirLine) {
  write("CONFIG.DOG", "NET 100\nNODE 1:100/1\nAKA 2:250/10.1 .4\nAKA 0:1/1 1:2 5\n");
  mailer_config fresh;
  ASSERT_TRUE(captured([&] { return read_config_dog(fs, drives, fresh, "", warnings); }).ok());
  EXPECT_EQ(addresses(fresh), (std::vector<address>{{1, 100, 1}, {1, 100, 5}}));
  EXPECT_EQ(out,
            "CONFIG.DOG line 3: '2:250/10.1' is a point address; give the fakenet address and "
            "-BOSSNODE, ignored\n"
            "CONFIG.DOG line 3: '.4' is a point address; give the fakenet address and -BOSSNODE, "
            "ignored\n"
            "CONFIG.DOG line 4: '0:1/1' has a part out of range, ignored\n"
            "CONFIG.DOG line 4: '1:2' is not an address, ignored\n");
}

// A point address as the first NODE address makes this system that point; a later one
// is still refused. What names the point and what only its boss, in the forms mail
// carries: full addresses, and net and node alone (packed messages, plain headers).
TEST_F(MailerConfig, APointAsThePrimaryAddress) {
  write("CONFIG.DOG", "NET 5020\nNODE 2:5020/100.1\nAKA 2:5020/100.2 2:5030/7\n");
  mailer_config point;
  ASSERT_TRUE(captured([&] { return read_config_dog(fs, drives, point, "", warnings); }).ok());
  // Compared as ftn_address, since the local `address` would drop the point number 1 that this
  // test is about.
  EXPECT_EQ(point.addresses, (std::vector<ftn_address>{{2, 5020, 100, 1}, {2, 5030, 7, 0}}));
  EXPECT_EQ(out,
            "CONFIG.DOG line 3: '2:5020/100.2' is a point address; give the fakenet address and "
            "-BOSSNODE, ignored\n");
  EXPECT_TRUE(point.is_point());
  mailer_config node;
  node.addresses = {{2, 5020, 100, 0}};
  EXPECT_FALSE(node.is_point());

  // The expected answers for each address, asked of a point and of its boss node. reached_by and
  // is_own_address get only net and node, so the boss and a sibling point look the same to them,
  // while is_own sees the zone and point as well.
  struct row {
    ftn_address a;
    bool own_at_point, reached_at_point, own_address_at_point;  // this system 2:5020/100.1
    bool own_at_node, reached_at_node;                        // this system 2:5020/100
  } rows[] = {
      {{2, 5020, 100, 1}, true, true, false, false, true},
      {{0, 5020, 100, 1}, true, true, false, false, true},  // zone not known
      {{2, 5020, 100, 0}, false, true, false, true, true},  // the boss
      {{2, 5020, 100, 2}, false, true, false, false, true},  // a sibling point
      {{2, 5030, 7, 0}, true, true, true, false, false},  // the point's AKA
      {{2, 5020, 101, 0}, false, false, false, false, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(point.is_own(r.a), r.own_at_point) << format_address(r.a);
    EXPECT_EQ(point.reached_by(r.a.net, r.a.node), r.reached_at_point) << format_address(r.a);
    EXPECT_EQ(point.is_own_address(r.a.net, r.a.node), r.own_address_at_point)
        << format_address(r.a);
    EXPECT_EQ(node.is_own(r.a), r.own_at_node) << format_address(r.a);
    EXPECT_EQ(node.reached_by(r.a.net, r.a.node), r.reached_at_node) << format_address(r.a);
    // Shares the reached_at_node column: reached_by adds to is_own_address only when the primary
    // address is a point, so for a plain node the two agree.
    EXPECT_EQ(node.is_own_address(r.a.net, r.a.node), r.reached_at_node) << format_address(r.a);
  }
  // Towards its boss and the boss's other points a point speaks as itself.
  EXPECT_EQ(point.address_towards({2, 5020, 100, 0}), (ftn_address{2, 5020, 100, 1}));
  // Here the target is itself a point, so the own address is found through the target's boss node.
  // The boss in the check above is no point and gets the first own address in zone 2, which is the
  // same entry.
  EXPECT_EQ(point.address_towards({2, 5020, 100, 2}), (ftn_address{2, 5020, 100, 1}));
}

// Each AKA line adds two addresses after the single NODE one, so 1 + 2 * 40 = 81. The last line, i
// = 39, fills entries 79 and 80 with 2:300/39 and the bare 1039 in net 100.
TEST_F(MailerConfig, MoreThanNineteenAddressesAreKept) {
  std::string text = "NET 100\nNODE 1\n";
  for (int i = 0; i < 40; ++i)
    text += "AKA 2:300/" + std::to_string(i) + " " + std::to_string(1000 + i) + "\n";
  write("CONFIG.DOG", text);
  ASSERT_TRUE(read_config_dog(fs, drives, config, "", warnings).ok());
  ASSERT_EQ(config.addresses.size(), 81u);
  EXPECT_EQ(config.addresses[79], (ftn_address{2, 300, 39, 0}));
  EXPECT_EQ(config.addresses[80], (ftn_address{1, 100, 1039, 0}));
}

TEST_F(MailerConfig, SeadogNamesTheConfigDirectory) {
  make_dirs(at("SEADOG"));
  write("SEADOG/CONFIG.DOG", "NET 5\nNODE 6\n");
  write("CONFIG.DOG", "NET 1\nNODE 1\n");  // not read: SEADOG wins
  // The value ends in a backslash, yet seadog_dir must end in exactly one separator: the reader
  // strips it and adds a slash back.
  ASSERT_TRUE(read_config_dog(fs, drives, config, "E:\\SEADOG\\", warnings).ok());
  EXPECT_EQ(addresses(config), (std::vector<address>{{1, 5, 6}}));
  EXPECT_EQ(config.seadog_dir, tmp.path() + "/SEADOG/");
  EXPECT_EQ(config.seadog_dir, tmp.path() + "/SEADOG/");

  // SEADOG naming a directory without CONFIG.DOG: fails, nothing said, nothing changed.
  mailer_config before = config;
  EXPECT_FALSE(captured([&] {
                 return read_config_dog(fs, drives, config, "E:\\ELSEWHERE", warnings);
               }).ok());
  EXPECT_EQ(out, "");
  // The old addresses survive because the list is emptied only after the file has been opened.
  EXPECT_EQ(config.addresses, before.addresses);
  // seadog_dir is the one field that does change, as it is set before the open is tried.
  EXPECT_EQ(config.seadog_dir, tmp.path() + "/ELSEWHERE/");
}

// Long lines reach the parser in pieces of at most 254 characters, each handled as a line of its
// own. Of the 5000 sevens only the first piece has the NODE keyword; the later ones start with
// digits, match no keyword and add nothing.
TEST_F(MailerConfig, DamagedConfigDogIsReadSafely) {
  // The seed is fixed, so the noise and the addresses read from it are the same on every run.
  const std::string garbage = noise_bytes(99, 20000);
  const std::string cases[] = {
      garbage,
      "NODE " + std::string(5000, '7') + "\n",   // one number, many pieces
      "MAIL " + std::string(600, 'x') + "\\\n",  // a directory word past 254
      "NODE 1/2 3/4\0 5/6\nNET\n"s,              // NUL ends the line
      "AKA " + std::string(3000, ' ') + "1/1\n",
      "NODE 99999999999999999999/1 1:2:3/4\n",
  };
  for (const auto& text : cases) {
    mailer_config fresh;
    write("CONFIG.DOG", text);
    EXPECT_TRUE(read_config_dog(fs, drives, fresh, "", warnings).ok());
    for (const ftn_address& a : fresh.addresses) EXPECT_FALSE(a.is_point()) << text;
  }
  mailer_config fresh;
  // The `s` suffix keeps the text after the embedded NUL in the string; a plain literal would be
  // cut there and the check would prove nothing. Only 1/2 and 3/4 may come out, not 5/6.
  write("CONFIG.DOG", "NODE 1/2 3/4\0 5/6\n"s);
  ASSERT_TRUE(read_config_dog(fs, drives, fresh, "", warnings).ok());
  EXPECT_EQ(fresh.addresses.size(), 2u);
}

// Each way the mailer configuration fails arrives as a result naming the file and the
// reason (the console lines are the command's: see ReadMailerConfig in run/).
TEST_F(MailerConfig, MailSysFallbackAndItsFailures) {
  make_dirs(at("FIDO/MAIL"));
  struct row {
    std::string contents;  // "" means no MAIL.SYS at all
    failed what;
    std::string path;
  };
  // The row without MAIL.SYS has to come first: an empty `contents` only skips the write and does
  // not remove a file left by an earlier row. The 173-byte record is one byte short. The record of
  // Z's has no NUL, so its path is the field's full 80 bytes.
  const row rows[] = {
      {"", failed::not_found, ""},
      {mail_sys(5, 107, 6, 108, "E:\\FIDO\\MAIL\\", "E:\\IN\\").substr(0, 173), failed::read,
       "MAIL.SYS"},
      {mail_sys(5, 107, 6, 108, "E:\\FIDO\\NOPE\\", "E:\\IN\\"), failed::no_directory,
       tmp.path() + "/FIDO/NOPE"},
      {std::string(174, 'Z'), failed::no_directory, std::string(80, 'Z')},
  };
  for (const auto& r : rows) {
    if (!r.contents.empty()) write("MAIL.SYS", r.contents);
    // No CONFIG.DOG is written in this test, so every call goes on to MAIL.SYS.
    result<mailer_config_file> got =
        captured([&] { return read_mailer_config(fs, drives, config, "", warnings); });
    ASSERT_FALSE(got) << r.path;
    EXPECT_EQ(got.error().what, r.what) << r.path;
    EXPECT_EQ(got.error().path, r.path);
    EXPECT_EQ(out, "");
    if (r.what == failed::not_found) {
      // The two files that could not be opened, each with its reason.
      ASSERT_EQ(got.error().causes.size(), 2u);
      // The order is fixed: CONFIG.DOG's failure first, then MAIL.SYS's.
      EXPECT_EQ(got.error().causes[0].path, "CONFIG.DOG");
      EXPECT_EQ(got.error().causes[0].error, ENOENT);
      EXPECT_EQ(got.error().causes[1].path, "MAIL.SYS");
      EXPECT_EQ(got.error().causes[1].error, ENOENT);
    }
  }

  // Bytes after the 174th are not looked at. The net of -108 checks that the field is read as a
  // signed 16-bit number.
  write("MAIL.SYS", mail_sys(5, 107, 6, -108, "e:\\fido\\mail\\", "E:\\IN\\") + "extra bytes");
  config.addresses = {{3, 1, 1, 0}};  // MAIL.SYS gives both addresses anew, in zone 1
  EXPECT_TRUE(captured([&] { return read_mail_sys(fs, drives, config); }).ok());
  EXPECT_EQ(out, "");
  EXPECT_EQ(config.mail_dir, tmp.path() + "/FIDO/MAIL");  // spelt as on disk
  // No IN directory was made: only the message path has to exist, and the file path is taken as it
  // is.
  EXPECT_EQ(config.files_dir, tmp.path() + "/IN");
  EXPECT_EQ(config.default_net, 107);
  // mail_sys takes node before net, so 5, 107 gives 107/5 and 6, -108 gives -108/6. The 3:1/1 set
  // beforehand is gone.
  EXPECT_EQ(addresses(config), (std::vector<address>{{1, 107, 5}, {1, -108, 6}}));
}

TEST_F(MailerConfig, ConfigDogIsPreferredOverMailSys) {
  write("CONFIG.DOG", "NET 1\nNODE 2\n");
  // Too short to be read, so the call would fail with failed::read if MAIL.SYS were consulted.
  write("MAIL.SYS", std::string(10, 'x'));
  result<mailer_config_file> got = read_mailer_config(fs, drives, config, "", warnings);
  ASSERT_TRUE(got);
  EXPECT_EQ(got.value(), mailer_config_file::config_dog);
  EXPECT_EQ(addresses(config), (std::vector<address>{{1, 1, 2}}));
}

// A word passes when it has one or two characters and starts with a digit, so "1X" means area 1,
// while "100" is refused for its length. Area 0, also written "00", is SYSTEM.BBS without a
// number.
TEST_F(MailerConfig, AreaNumbers) {
  make_dirs(at("MSGS/ZERO"));
  make_dirs(at("MSGS/SEVEN"));
  make_dirs(at("MSGS/ONE"));
  write("SYSTEM.BBS", system_bbs("E:\\MSGS\\ZERO\\"));
  write("SYSTEM7.BBS", system_bbs("E:\\MSGS\\SEVEN\\"));
  write("SYSTEM1.BBS", system_bbs("E:\\MSGS\\ONE\\"));
  // One byte short of the 206 the reader needs. This is reported even with `report` off, unlike a
  // SYSTEM file that is not there.
  write("SYSTEM2.BBS", system_bbs("E:\\MSGS\\ONE\\").substr(0, 205));
  write("SYSTEM3.BBS", system_bbs("E:\\MSGS\\GONE\\"));
  // The path starts at byte 4 of a 206-byte record, so without a NUL it is cut at 202 characters,
  // as the expected message shows.
  write("SYSTEM4.BBS", std::string(300, 'Q'));  // no NUL anywhere in the record
  struct row {
    const char* word;
    bool report;
    const char* result;  // nullptr: not found
    std::string message;
  };
  const row rows[] = {
      {"0", true, "/MSGS/ZERO", ""},
      {"00", true, "/MSGS/ZERO", ""},
      {"7", true, "/MSGS/SEVEN", ""},
      {"07", true, "/MSGS/SEVEN", ""},
      {"1X", true, "/MSGS/ONE", ""},
      {"100", true, nullptr, "Directory '100' doesn't exist, ignoring this line\n"},
      {"123", false, nullptr, ""},
      {"X1", true, nullptr, "Directory 'X1' doesn't exist, ignoring this line\n"},
      {"", true, nullptr, "Directory '' doesn't exist, ignoring this line\n"},
      {"9", true, nullptr, "Fido area SYSTEM9.BBS doesn't exist\n"},
      {"9", false, nullptr, ""},
      {"2", false, nullptr, "Can't read from SYSTEM2.BBS\n"},
      {"3", false, nullptr, "The message path '__E__/MSGS/GONE' doesn't exist\n"},
      {"4", false, nullptr, "The message path '" + std::string(202, 'Q') + "' doesn't exist\n"},
  };
  for (const auto& r : rows) {
    // A copy, because the lookup replaces the word with the directory when it succeeds.
    std::string word = r.word;
    bool found = captured([&] { return lookup_area_number(fs, drives, word, r.report, warnings); });
    std::string expected = r.message;
    if (auto p = expected.find("__E__"); p != std::string::npos) expected.replace(p, 5, tmp.path());
    EXPECT_EQ(out, expected) << r.word;
    if (r.result) {
      EXPECT_TRUE(found) << r.word;
      EXPECT_EQ(word, tmp.path() + r.result);
    } else {
      EXPECT_FALSE(found) << r.word;
      // A failed lookup must leave the caller's word as it was.
      EXPECT_EQ(word, r.word);
    }
  }
}

}  // namespace
}  // namespace zv
