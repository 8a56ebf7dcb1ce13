/*
 * Checks how the text of an areas file becomes an area table, board and sysop names, and warnings.
 * Nearly all tests go through one fixture, which writes the text to disk, has read_areas_file()
 * read it back and keeps the joined warnings for exact comparison. The fixture's table and titles
 * live for a whole test, so a test that reads several texts also relies on each successful read
 * starting the table anew. Small helpers flatten links, zone gates and per-link settings into
 * plain values or text, so that a row of a table can state the complete expected result. The word
 * splitter and the link sort are also called directly, without a file.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/config_test_support.h"
#include "config/mailer_config.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using namespace std::string_literals;
using config_testing::config_fixture;
using config_testing::noise_bytes;
using config_testing::system_bbs;
using testing_support::make_dirs;

// Leaves out zone and point, so a row can give a link as {107, 5}. Tests in which zone or point
// matters compare whole ftn_address values instead.
struct nn {
  int net, node;
  bool operator==(const nn&) const = default;
};

// Keeps the list's order and its repeats, so comparing the result checks sorting and the dropping
// of duplicates as well as the addresses.
std::vector<nn> nodes_of(const area_entry& e) {
  std::vector<nn> out;
  for (const area_link& l : e.links) out.push_back({l.address.net, l.address.node});
  return out;
}

// Keeps the table's order, which matters here: the first element is the gate itself and the sorted
// nodes follow it.
std::vector<nn> gates_of(const area_table& t) {
  std::vector<nn> out;
  for (const auto& g : t.zone_gates) out.push_back({g.net, g.node});
  return out;
}

// The file access, drive mapping, config, table and titles handed to the reader come from the base
// fixture. This class adds a primary address, two message directories and a record of what the
// last read said.
class AreasFile : public config_fixture {
 protected:
  // Net 107 is what a bare node falls back to: "3" becomes 107/3. Chat is in mixed case while the
  // areas files say CHAT, so the lookup has to ignore case and the stored path can be checked for
  // the spelling on disk.
  void SetUp() override {
    config_fixture::SetUp();
    config.addresses = {{1, 107, 0, 0}};  // primary net
    make_dirs(at("MSGS/TECH"));
    make_dirs(at("MSGS/Chat"));
  }
  // Reads `text` as the areas file: 0 when read, -1 when not; its warnings in `out`.
  int read(const std::string& text) {
    write("AREAS.BBS", text);
    return read_as("areas.bbs");
  }
  // Reads the areas file `name`, as read() does. The reader itself prints nothing.
  int read_as(const std::string& name) {
    config_warnings warnings;
    ::testing::internal::CaptureStdout();
    // The areas and titles members are passed in as the previous read left them. A test that needs
    // a known starting value has to set it before the call.
    status r = read_areas_file(fs, drives, config, name, areas, titles, warnings);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    out.clear();
    // Joined without a separator: each warning brings its own line end, and the expected texts
    // include it.
    for (const std::string& line : warnings) out += line;
    // Set on failure only and not cleared on success, so look at it only after a read that
    // returned -1.
    if (!r) last_failure = r.error();
    return r ? 0 : -1;
  }
  // Uses at(), so an index outside the table throws and fails the test instead of reading beyond
  // the entries.
  const area_entry& entry(int i) const { return areas.entries.at(static_cast<size_t>(i)); }
  std::string out;
  std::optional<failure> last_failure;
};

// Blanks around the dividing "!" are dropped, but those after the sysop's name stay; only the line
// end goes. With the title line read and no area after it, area_count is 0, as against -1 for a
// file of option lines alone.
TEST_F(AreasFile, FirstLineGivesBoardAndSysopNames) {
  struct row {
    const char* line;
    const char* board;
    const char* sysop;
  };
  const std::string long_name(200, 'B');
  const row rows[] = {
      {"The Board  ! John Sysop\n", "The Board", "John Sysop"},
      {"The Board\t!\tJohn Sysop  \r\n", "The Board", "John Sysop  "},
      {"Wow! Board ! Jane\n", "Wow! Board", "Jane"},    // the last "!" divides
      {"Only A Board\n", "Only A Board", "old sysop"},  // no "!": sysop left alone
      {"Board!\n", "Board", ""},
  };
  for (const auto& r : rows) {
    // Set again for each row, because a line without "!" must leave the name as it was. Without
    // this, the "Only A Board" row would see "Jane" from the row before. "Board!" does divide, so
    // it stores an empty name.
    titles.sysop_name = "old sysop";
    ASSERT_EQ(read(r.line), 0);
    EXPECT_EQ(titles.board_name, r.board) << r.line;
    EXPECT_EQ(titles.sysop_name, r.sysop) << r.line;
    EXPECT_EQ(areas.area_count, 0) << r.line;
  }
  // Both names are cut to 126 characters, tried here with 200.
  ASSERT_EQ(read(long_name + "\n"), 0);
  EXPECT_EQ(titles.board_name, long_name.substr(0, 126));
  ASSERT_EQ(read("Board ! " + long_name + "\n"), 0);
  EXPECT_EQ(titles.sysop_name, long_name.substr(0, 126));
}

// A bare number takes the net of the last address accepted on the line, and the primary net before
// that. In "3 abc 109/1 x/5 4" the 3 becomes 107/3, 109/1 switches the net, x/5 is ignored without
// changing it, and 4 becomes 109/4. In 65537/1 the net would wrap to 1 in 16 bits, so the word has
// to be refused. Expected lists are in sorted order, not in the order of the words.
TEST_F(AreasFile, NodeWordsFollowTheCurrentNet) {
  struct row {
    const char* words;
    std::vector<nn> nodes;
  };
  const row rows[] = {
      {"107/1 2 3 109/5 6", {{107, 1}, {107, 2}, {107, 3}, {109, 5}, {109, 6}}},
      // the dropped repeat of 200/5 does not make 200 the current net
      {"200/5 100/1 200/5 7", {{100, 1}, {100, 7}, {200, 5}}},
      {"1:234/5", {{234, 5}}},
      {"3 abc 109/1 x/5 4", {{107, 3}, {109, 1}, {109, 4}}},  // no number: ignored
      {"5 5 107/5", {{107, 5}}},
      {"-1/3 +2 65537/1", {}},  // no signs, no wrapping into 16 bits: no address
      {"250/ 9", {{107, 9}}},   // "250/" is no address
      {"", {}},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(read(std::string("Board ! Sysop\nE:\\MSGS\\TECH\\ TechTalk ") + r.words + "\n"), 0);
    ASSERT_EQ(areas.area_count, 1) << r.words;
    // The drive E: is mapped to the temporary directory and the closing backslash is dropped,
    // which lets paths written with and without it compare equal.
    EXPECT_EQ(entry(0).dir, tmp.path() + "/MSGS/TECH");
    EXPECT_EQ(entry(0).tag, "TECHTALK");
    EXPECT_EQ(nodes_of(entry(0)), r.nodes) << r.words;
  }
}

// A shortened address takes its missing parts from the one before it: after 2:250/1, "3" is
// 2:250/3 and ".5" then is 2:250/3.5. Zone is no sort key, so 2:250/1 stays ahead of 1:250/1 in
// file order. Words that are refused leave the current address alone, which is why the 5 after
// three bad words is 1:107/5.
TEST_F(AreasFile, LinksInFourDimensions) {
  config.addresses = {{1, 107, 1, 0}};
  struct row {
    const char* words;
    std::vector<ftn_address> links;  // in list order (sorted by net and node)
    const char* said;
  };
  const row rows[] = {
      {"2:250/1 3 .5 1:107/7",
       {{1, 107, 7, 0}, {2, 250, 1, 0}, {2, 250, 3, 0}, {2, 250, 3, 5}},
       ""},
      // A bare point is one of ours at first; net/node is in the primary zone.
      {".5 2:250/1 251/2", {{1, 107, 1, 5}, {2, 250, 1, 0}, {1, 251, 2, 0}}, ""},
      {"3:640/5 100/1.5 7.2", {{1, 100, 1, 5}, {1, 100, 7, 2}, {3, 640, 5, 0}}, ""},
      // Repeats are dropped; the same net/node in two zones is two links.
      {"2:250/1 2:250/1 2:250/1@fidonet 1:250/1", {{2, 250, 1, 0}, {1, 250, 1, 0}}, ""},
      {"2:250 0:1/2 2:250/1.x 5",
       {{1, 107, 5, 0}},
       "AREAS.BBS line 2: '2:250' is not an address, ignored\n"
       "AREAS.BBS line 2: '0:1/2' has a part out of range, ignored\n"
       "AREAS.BBS line 2: '2:250/1.x' is not an address, ignored\n"},
  };
  for (const auto& r : rows) {
    write("AREAS.BBS", std::string("Board ! Sysop\nE:\\MSGS\\TECH\\ TechTalk ") + r.words + "\n");
    // The empty name selects the default file, so the warnings expected in the rows begin with
    // "AREAS.BBS".
    ASSERT_EQ(read_as(""), 0);
    std::vector<ftn_address> got;
    for (const area_link& l : entry(0).links) got.push_back(l.address);
    EXPECT_EQ(got, r.links) << r.words;
    EXPECT_EQ(out, r.said) << r.words;
  }
  // Option lines: -PASSWORD for a point and a zone-2 node, -BOSSNODE, -ZONEGATE in 2D.
  ASSERT_EQ(read("-PASSWORD .5 pw1\n-PASSWORD 2:250/1 pw2\n-BOSSNODE=2:250/1\n"
                 "-ZONEGATE=1/1 2:250/5\n-PASSWORD 2:250 pw3\n"),
            0);
  // Two, not three: "2:250" is no full address, so its line is dropped. It gives two messages, one
  // for the word and one for the line.
  ASSERT_EQ(areas.passwords.size(), 2u);
  EXPECT_EQ(areas.passwords[0].address, (ftn_address{1, 107, 1, 5}));
  EXPECT_EQ(areas.passwords[1].address, (ftn_address{2, 250, 1, 0}));
  EXPECT_EQ(areas.boss_net, 250);
  // Gates and boss hold only net and node, so the zone of 2:250/5 is dropped.
  EXPECT_EQ(gates_of(areas), (std::vector<nn>{{1, 1}, {250, 5}}));
  EXPECT_EQ(out,
            "areas.bbs line 5: '2:250' is not an address, ignored\n"
            "Password line for '2:250' has no address or no password, ignoring it\n");
}

// The words say 2 then 1, but the stored links are sorted. Each link has its own copy of the tag,
// which matters once links of several areas are merged into one entry.
TEST_F(AreasFile, LinksCarryTheAreaTag) {
  ASSERT_EQ(read("B ! S\nE:\\MSGS\\TECH TECH 107/2 1\n"), 0);
  const area_entry& e = entry(0);
  EXPECT_EQ(e.links, (std::vector<area_link>{{{1, 107, 1, 0}, "TECH"}, {{1, 107, 2, 0}, "TECH"}}));
  EXPECT_EQ(e.dir_index, 0);
}

// The third line names the first line's directory in other case and with a closing backslash, and
// must still be recognised as the same one.
TEST_F(AreasFile, SameDirectoryOnTwoLinesMakesAnAlias) {
  ASSERT_EQ(read("B ! S\n"
                 "E:\\MSGS\\TECH A 107/5 3\n"
                 "E:\\MSGS\\CHAT C 107/9\n"
                 "e:\\msgs\\tech\\ B 107/4 3\n"),
            0);
  ASSERT_EQ(areas.area_count, 3);
  const area_entry& a = entry(0);
  const area_entry& b = entry(2);
  // Flags are compared whole in this test, so a stray extra flag would fail it too.
  EXPECT_EQ(a.flags, AREA_HAS_ALIASES);
  EXPECT_EQ(b.flags, AREA_IS_ALIAS);
  EXPECT_EQ(entry(1).flags, 0);
  // The first entry for a directory collects the links of its aliases as well. A lists 5 and 3, B
  // lists 4 and 3; sorted together that is 3 (A), 3 (B), 4 (B), 5 (A). 107/3 stays twice because
  // the two links carry different tags. The alias keeps just its own links.
  EXPECT_EQ(nodes_of(a), (std::vector<nn>{{107, 3}, {107, 3}, {107, 4}, {107, 5}}));
  // each node keeps the tag of the line that listed it; equal nodes keep file order
  std::vector<std::string> tags;
  for (const area_link& l : a.links) tags.push_back(l.tag);
  EXPECT_EQ(tags, (std::vector<std::string>{"A", "B", "B", "A"}));
  EXPECT_EQ(nodes_of(b), (std::vector<nn>{{107, 3}, {107, 4}}));
  EXPECT_EQ(b.dir_index, a.dir_index);
  EXPECT_NE(entry(1).dir_index, a.dir_index);
  EXPECT_EQ(areas.directory_count, 2u);
}

// `!name` is a JAM base: its name kept as written (no file of it need exist yet), only
// its directory must; without one, or without a name, the area is a missing one.
TEST_F(AreasFile, BangNamesAJamBase) {
  ASSERT_EQ(read("B ! S\n"
                 "!" + at("MSGS/Chat/tech") + " TECH 107/5\n"
                 "!" + at("MSGS/Chat/tech") + " ALIAS\n"
                 "!" + at("NONE/gone") + " GONE\n"
                 "!" + at("MSGS/Chat/") + " SLASH\n"
                 "! EMPTY\n"
                 "E:\\MSGS\\TECH PLAIN\n"),
            0);
  // Only TECH, ALIAS and PLAIN take a place in the table, so entry(2) is the plain directory from
  // the last line. The three refused lines are kept by tag in areas.missing.
  ASSERT_EQ(areas.area_count, 3);
  EXPECT_EQ(entry(0).dir, "!" + at("MSGS/Chat/tech"));
  EXPECT_EQ(entry(0).kind, base_kind::jam);
  EXPECT_EQ(entry(0).tag, "TECH");
  EXPECT_EQ(nodes_of(entry(0)), (std::vector<nn>{{107, 5}}));
  EXPECT_EQ(entry(1).flags, AREA_IS_ALIAS);
  EXPECT_EQ(entry(1).dir_index, entry(0).dir_index);
  EXPECT_EQ(entry(2).kind, base_kind::msg_dir);
  std::vector<std::string> missing;
  for (const missing_area& m : areas.missing) missing.push_back(m.tag);
  EXPECT_EQ(missing, (std::vector<std::string>{"GONE", "SLASH", "EMPTY"}));
}

// Passwords are stored in upper case and cut to 8 characters: TENCHARSXY becomes TENCHARS. The
// keyword "-PASSWORD" is 9 characters long and whatever follows it counts as the separator, so
// "=", a blank and even "x" work alike.
TEST_F(AreasFile, PasswordLines) {
  struct row {
    const char* line;
    int net, node;
    const char* password;  // nullptr: the line is refused with a message
  };
  const row rows[] = {
      {"-password=107/1 secret", 107, 1, "SECRET"},
      {"-PASSWORD=5 TENCHARSXY", 107, 5, "TENCHARS"},  // bare node: primary net
      {"-PASSWORD 109/2 pw", 109, 2, "PW"},
      {"-PASSWORDx109/3\tpw2", 109, 3, "PW2"},  // the 10th character is skipped
      {"-PASSWORD=109/4", 0, 0, nullptr},
      {"-PASSWORD=nonsense secret", 0, 0, nullptr},
      {"-PASSWORD", 0, 0, nullptr},
  };
  for (const auto& r : rows) {
    ASSERT_EQ(read(std::string(r.line) + "\n"), 0);
    if (r.password) {
      ASSERT_EQ(areas.passwords.size(), 1u) << r.line;
      EXPECT_EQ(areas.passwords[0].address.net, r.net);
      EXPECT_EQ(areas.passwords[0].address.node, r.node);
      EXPECT_EQ(areas.passwords[0].password, r.password);
      EXPECT_EQ(out, "");
    } else {
      EXPECT_TRUE(areas.passwords.empty()) << r.line;
      // A refused line does not fail the read. It leaves no entry and a message that quotes the
      // address word but must not show the password.
      EXPECT_NE(out.find("ignoring it"), std::string::npos) << r.line;
      EXPECT_EQ(out.find("secret"), std::string::npos) << "password shown: " << out;
    }
  }
  ASSERT_EQ(read("-PASSWORD=109/4\n"), 0);
  EXPECT_EQ(out, "Password line for '109/4' has no address or no password, ignoring it\n");
}

// The first address of a route line is the carrier and the words after it are destinations, so
// "-ROUTE=100/0" alone is refused. A bad word ends its line: "bad *" gives one message and no
// route. The bare 5 of the direct line takes the primary net.
TEST_F(AreasFile, NetmailRouteLines) {
  ASSERT_EQ(read("Board ! Sysop\n-ROUTE=100/0 *\n-route=2:250/1 2:*\n-DIRECT=5 1:107/9\n"
                 "-ATTACHDIR=FILES\n-ROUTE=bad *\n-ROUTE=100/0\n"),
            0);
  ASSERT_EQ(areas.netmail.routes.size(), 2u);
  EXPECT_EQ(areas.netmail.routes[0].via, (ftn_address{1, 100, 0, 0}));
  EXPECT_EQ(areas.netmail.routes[1].via, (ftn_address{2, 250, 1, 0}));
  EXPECT_EQ(areas.netmail.direct, (std::vector<ftn_address>{{1, 107, 5, 0}, {1, 107, 9, 0}}));
  EXPECT_EQ(areas.netmail.attach_dirs, std::vector<std::string>{"FILES"});
  EXPECT_EQ(out,
            "-ROUTE= line: 'bad' is no address or destination, the words from it on are ignored\n"
            "-ROUTE=100/0 needs a carrier and at least one destination, ignoring it\n");
}

// Only the first address of the first gate line keeps its place at the front; the rest are sorted,
// including those of later lines. In the second text 9/9 stays first, and 300/2, 250/5, 107/4 and
// 100/1 are put in order behind it. The word "x" is passed over.
TEST_F(AreasFile, ZoneGatesAreSortedBehindTheGate) {
  ASSERT_EQ(read("-ZONEGATE=1/1 250/5 7 300/2\n"), 0);
  EXPECT_EQ(gates_of(areas), (std::vector<nn>{{1, 1}, {250, 5}, {250, 7}, {300, 2}}));
  ASSERT_EQ(read("-zonegate=9/9 300/2 x 250/5\n-ZONEGATE=4 100/1\n"), 0);
  // the bare 4 of the second line takes the primary net
  EXPECT_EQ(gates_of(areas), (std::vector<nn>{{9, 9}, {100, 1}, {107, 4}, {250, 5}, {300, 2}}));
}

// Option names match in any case, and an unknown option does not fail the read.
TEST_F(AreasFile, PointAndBossLines) {
  ASSERT_EQ(read("-POINTNET=3000\n-BossNode=100/5\n-PICKUPDIR=E:\\IN\\\n"), 0);
  EXPECT_EQ(areas.point_net, 3000);
  EXPECT_EQ(areas.boss_net, 100);
  EXPECT_EQ(areas.boss_node, 5);
  ASSERT_EQ(read("-BOSSNODE=100/5\n-BOSSNODE=9\n-POINTNET=1\n-POINTNET=2\n-UNKNOWN=3\n"), 0);
  EXPECT_EQ(areas.boss_net, 107);  // a later line replaces; bare node in primary net
  EXPECT_EQ(areas.boss_node, 9);
  EXPECT_EQ(areas.point_net, 2);
  EXPECT_EQ(areas.area_count, -1);  // only option lines: no areas
}

// The stored numbers are indexes into the entries, and the tag must match as a whole word in any
// case: PASSTHRU2 is an ordinary area.
TEST_F(AreasFile, SpecialTags) {
  ASSERT_EQ(read("B ! S\n"
                 "E:\\MSGS\\TECH passthru\n"
                 "E:\\MSGS\\CHAT RouteThru\n"
                 "E:\\MSGS\\TECH BAD_MSGS\n"
                 "E:\\MSGS\\CHAT ROUTETHRU\n"
                 "E:\\MSGS\\CHAT PASSTHRU2\n"),
            0);
  EXPECT_EQ(areas.passthru_area, 0);
  EXPECT_EQ(areas.routethru_area, 3);  // a later area with the tag replaces the index
  EXPECT_EQ(areas.bad_msgs_area, 2);
  EXPECT_EQ(entry(0).tag, "PASSTHRU");
  // The flags are masked because these lines share two directories and so carry alias flags as
  // well.
  EXPECT_EQ(entry(0).flags & AREA_PASSTHRU, AREA_PASSTHRU);
  EXPECT_EQ(entry(1).flags & AREA_ROUTETHRU, AREA_ROUTETHRU);
  EXPECT_EQ(entry(2).flags & AREA_BAD_MSGS, AREA_BAD_MSGS);
  EXPECT_EQ(entry(4).flags & (AREA_PASSTHRU | AREA_ROUTETHRU | AREA_BAD_MSGS), 0);
}

// Comment, option and blank lines ahead of "B ! S" must not be taken for the title line; otherwise
// "B ! S" itself would be read as an area line.
TEST_F(AreasFile, LinesThatAreIgnored) {
  ASSERT_EQ(read("; comment\n"
                 "-ZONEGATE=1/1\n"
                 "   \n"
                 "B ! S\n"
                 "; E:\\MSGS\\TECH COMMENTED\n"
                 "E:\\MSGS\\TECH\n"            // no tag
                 "E:\\MSGS\\NOWHERE LOST 1\n"  // no such directory
                 "E:\\MSGS\\CHAT KEPT\n"),
            0);
  ASSERT_EQ(areas.area_count, 1);
  EXPECT_EQ(entry(0).tag, "KEPT");
  EXPECT_EQ(entry(0).dir, tmp.path() + "/MSGS/Chat");  // spelt as on disk
  // Compared in full: the missing directory is reported, while the line without a tag is passed
  // over silently.
  EXPECT_EQ(out, "Directory '" + tmp.path() + "/MSGS/NOWHERE' doesn't exist, ignoring this line\n");
}

TEST_F(AreasFile, OnlyCommentsAndOptionsLeaveNoAreas) {
  ASSERT_EQ(read("; just a comment\n-POINTNET=5\n"), 0);
  EXPECT_EQ(areas.area_count, -1);
  // count() turns the -1 of "no title line" into 0, so it can serve as a number of entries where
  // area_count cannot.
  EXPECT_EQ(areas.count(), 0);
}

TEST_F(AreasFile, MissingFileChangesNothing) {
  // Values that no read would leave behind show that a failed open returns before the table or the
  // titles are touched.
  areas.area_count = 7;
  titles.board_name = "kept";
  EXPECT_EQ(read_as("NOSUCH.BBS"), -1);
  // The failure names the file and the reason, for the command's line.
  ASSERT_TRUE(last_failure);
  EXPECT_EQ(last_failure->what, failed::open);
  EXPECT_EQ(last_failure->path, "NOSUCH.BBS");
  EXPECT_EQ(last_failure->error, ENOENT);
  EXPECT_EQ(areas.area_count, 7);
  EXPECT_EQ(titles.board_name, "kept");
}

TEST_F(AreasFile, EmptyNameMeansAreasBbs) {
  write("AREAS.BBS", "Default ! Sysop\n");
  EXPECT_EQ(read_as(""), 0);
  EXPECT_EQ(titles.board_name, "Default");
}

// A number in place of a directory takes the path from SYSTEM<n>.BBS, and 0 means plain
// SYSTEM.BBS. Area 3 has no such file, so its line is dropped with a message and takes no entry;
// that makes the last line entry(2), an alias of the directory found through 0.
TEST_F(AreasFile, AreaNumbersResolveThroughSystemFiles) {
  make_dirs(at("MSGS/TWELVE"));
  write("SYSTEM12.BBS", system_bbs("E:\\MSGS\\TWELVE\\"));
  write("SYSTEM.BBS", system_bbs("e:\\msgs\\tech\\"));
  ASSERT_EQ(read("B ! S\n12 TWELVE 1\n0 ZERO\n3 NONE\nE:\\MSGS\\TECH\\ TECH\n"), 0);
  ASSERT_EQ(areas.area_count, 3);
  EXPECT_EQ(entry(0).dir, tmp.path() + "/MSGS/TWELVE");
  // the SYSTEM file's path is upper-cased like any area directory, so aliases are found
  EXPECT_EQ(entry(1).dir, tmp.path() + "/MSGS/TECH");
  EXPECT_EQ(entry(2).flags, AREA_IS_ALIAS);
  EXPECT_EQ(out, "Fido area SYSTEM3.BBS doesn't exist\n");
}

TEST_F(AreasFile, TablesGrowBeyondTheOldSizes) {
  std::string text = "B ! S\n";
  for (int i = 0; i < 250; ++i)
    text += "E:\\MSGS\\CHAT AREA" + std::to_string(i) + " 1/" + std::to_string(i) + "\n";
  for (int i = 0; i < 150; ++i)
    text += "-PASSWORD=2/" + std::to_string(i) + " P" + std::to_string(i) + "\n";
  // Nodes run from 30 down to 1. The first, 30, is the gate and stays in front; 29 to 1 are sorted
  // upwards behind it, so index 1 holds node 1 and index 29 holds node 29.
  for (int i = 0; i < 30; ++i) text += "-ZONEGATE=3/" + std::to_string(30 - i) + "\n";
  // three lines of 60 nodes each for one directory: 180 nodes in the first entry
  for (int line = 0; line < 3; ++line) {
    text += "E:\\MSGS\\TECH T" + std::to_string(line) + " " + std::to_string(line + 10) + "/1";
    for (int n = 2; n <= 60; ++n) text += " " + std::to_string(n);
    text += "\n";
  }
  ASSERT_EQ(read(text), 0);
  // 250 CHAT lines and 3 TECH lines. The first TECH line is therefore entry 250.
  ASSERT_EQ(areas.area_count, 253);
  EXPECT_EQ(entry(249).tag, "AREA249");
  EXPECT_EQ(entry(0).flags, AREA_HAS_ALIASES);  // all 250 CHAT lines share one directory
  EXPECT_EQ(entry(0).links.size(), 250u);
  EXPECT_EQ(areas.passwords.size(), 150u);
  EXPECT_EQ(areas.passwords[149].password, "P149");
  ASSERT_EQ(areas.zone_gates.size(), 30u);
  EXPECT_EQ(areas.zone_gates[0].node, 30);
  EXPECT_EQ(areas.zone_gates[1].node, 1);
  EXPECT_EQ(areas.zone_gates[29].node, 29);
  const area_entry& tech = entry(250);
  // Each of the three lines has its own net, 10, 11 or 12, with nodes 1 to 60, so nothing is a
  // repeat and all 180 links gather in the first TECH entry. The last one is 12/60 with the tag
  // T2.
  ASSERT_EQ(tech.links.size(), 180u);
  EXPECT_EQ(tech.links[0].address.net, 10);
  EXPECT_EQ(tech.links[179].address.net, 12);
  EXPECT_EQ(tech.links[179].tag, "T2");
}

TEST_F(AreasFile, DamagedFilesAreReadSafely) {
  const std::string garbage = noise_bytes(12345, 20000);
  std::string printable;
  // 7919 leaves 7 when divided by 23, and 7 shares no factor with 23, so each run of 23 steps
  // picks every character once. That puts a line end after at most 23 characters.
  for (int i = 0; i < 5000; ++i)
    printable += " -/0123456789!;AZaz:\\\t\n"[static_cast<size_t>(i * 7919) % 23];
  const std::string long_word(1000, 'W');
  // The "s" suffix on the text with \0 keeps the bytes after the zero, which a plain C string
  // would lose. The literals with \x1A are split because the E that follows is a hex digit and
  // would become part of the escape.
  const std::string cases[] = {
      garbage,
      printable,
      "B ! S\nE:\\MSGS\\TECH TAG 107/1 2",  // last line without a line end
      "B ! S\nE:\\MSGS\\TECH " + long_word + " 1 2\n",
      "B ! S\nE:\\MSGS\\" + long_word + " TAG\n",
      "B ! S\n" + std::string(3000, ' ') + "E:\\MSGS\\TECH X\n",
      "B ! S\nE:\\MSGS\\TECH TAG\0 107/1\n"s,
      std::string("B ! S\nE:\\MSGS\\TECH T\x1A"
                  "E:\\MSGS\\CHAT C\n"),  // Ctrl-Z ends the file
      "-PASSWORD=1/1 " + long_word + "\n-ZONEGATE=" + long_word + "\n-BOSSNODE=\n-POINTNET=\n",
      std::string(100, '\n'),
  };
  // Damaged content is no failure: the read returns 0 and prints nothing. Only a few of the texts
  // have their tables checked below.
  for (const auto& text : cases) EXPECT_EQ(read(text), 0);
  // spot checks of the readable cases
  ASSERT_EQ(read("B ! S\nE:\\MSGS\\TECH TAG 107/1 2"), 0);
  EXPECT_EQ(nodes_of(entry(0)), (std::vector<nn>{{107, 1}, {107, 2}}));
  const std::string tag(200, 'T');  // far past the old 79-character word buffer
  ASSERT_EQ(read("B ! S\nE:\\MSGS\\TECH " + tag + " 1\n"), 0);
  EXPECT_EQ(entry(0).tag, tag);
  EXPECT_EQ(nodes_of(entry(0)), (std::vector<nn>{{107, 1}}));
  ASSERT_EQ(read(std::string("B ! S\nE:\\MSGS\\TECH T\x1A"
                             "E:\\MSGS\\CHAT C\n")),
            0);
  // The CHAT line comes after the Ctrl-Z and must not be read.
  EXPECT_EQ(areas.area_count, 1);
}

TEST_F(AreasFile, LongLinesAreReadWhole) {
  // A hub's link list runs past 255 characters: every link is read, and nothing of the line
  // comes back as an area line of its own.
  std::string links;
  // These links alone take 9*2 + 90*3 + 21*4 = 372 characters.
  for (int node = 1; node <= 120; ++node) links += " " + std::to_string(node);
  ASSERT_EQ(read("B ! S\nE:\\MSGS\\TECH LONG" + links + "\nE:\\MSGS\\CHAT CONT 5\n"), 0);
  ASSERT_EQ(areas.area_count, 2);
  EXPECT_EQ(entry(0).links.size(), 120u);
  EXPECT_EQ(entry(1).tag, "CONT");
}

TEST_F(AreasFile, RestOfAnOverlongLineIsPassedOver) {
  std::string line = "E:\\MSGS\\TECH LONG";
  while (line.size() < 70000) line += " 1";
  ASSERT_EQ(read("B ! S\n" + line + " 9999\nE:\\MSGS\\CHAT CONT 5\n"), 0);
  // The reader has to skip up to the real line end, so that the CHAT line starts as a line of its
  // own.
  ASSERT_EQ(areas.area_count, 2);
  EXPECT_EQ(entry(1).tag, "CONT");
}

TEST_F(AreasFile, ALineOfAtMost65536CharactersIsReadWholeWithoutAWarning) {
  // The line ends with the link "22": a cut line ends with "2" instead.
  struct row {
    size_t length;
    const char* end;  // after the line
    int last_node;
    bool warned;
  };
  const row rows[] = {
      {65535, "\n", 22, false}, {65536, "\n", 22, false},  {65536, "\r\n", 22, false},
      {65536, "", 22, false},   {65537, "\n", 2, true},    {65537, "", 2, true},
  };
  for (const auto& r : rows) {
    std::string line = "E:\\MSGS\\TECH LONG";
    // Pads with blanks so that " 22" ends exactly at r.length. At 65537 characters the cut after
    // 65536 removes the last "2" and leaves the link 107/2. The line end is not counted, so 65536
    // characters followed by "\r\n" still fit.
    line.resize(r.length - 3, ' ');
    line += " 22";
    ASSERT_EQ(read("B ! S\n" + line + r.end), 0) << r.length;
    ASSERT_EQ(areas.area_count, 1) << r.length;
    // Stops the test before back() is called on an empty list.
    ASSERT_GE(entry(0).links.size(), 1u) << r.length;
    EXPECT_EQ(nodes_of(entry(0)).back(), (nn{107, r.last_node})) << r.length << r.end;
    EXPECT_EQ(out.find("longer than 65536 characters") != std::string::npos, r.warned)
        << r.length << r.end;
  }
}

// Leading blanks are skipped and the cursor stops just behind the word: "  abc def" gives "abc"
// and 5. A carriage return or Ctrl-Z ends the line, so the cursor stays on it. A line feed ahead
// of a word is skipped like a blank, which is why "   \n" ends at 4.
TEST(NextWord, Cases) {
  struct row {
    const char* line;
    size_t start;
    const char* word;
    size_t cursor_after;
  };
  const row rows[] = {
      {"  abc def", 0, "abc", 5},
      {"abc def", 3, "def", 7},
      {"abc\tdef\n", 3, "def", 7},
      {"abc", 3, "", 3},
      {"\rabc", 0, "", 0},
      {"\x1A"
       "abc",
       0, "", 0},
      {"   \n", 0, "", 4},
      {"", 0, "", 0},
  };
  for (const auto& r : rows) {
    size_t cursor = r.start;
    // Filled beforehand to show that the word is emptied when none is found.
    std::string word = "stale";
    size_t n = next_word(r.line, cursor, word);
    EXPECT_EQ(word, r.word) << r.line;
    EXPECT_EQ(n, word.size());
    EXPECT_EQ(cursor, r.cursor_after) << r.line;
  }
}

// The input is a 5/2, b -1/9, c 5/1, d 3/4 and e 5/1. Sorted by net and then node this gives b, d,
// c, e, a, with c before e as they came. Read as unsigned, net -1 would be 65535 and b would come
// last.
TEST(SortLinks, StableAndSigned) {
  // Equal nets and nodes keep their order (points of one node, one system under two tags).
  const int16_t nets[] = {5, -1, 5, 3, 5}, nodes[] = {2, 9, 1, 4, 1};
  const char* tags[] = {"a", "b", "c", "d", "e"};
  std::vector<area_link> links;
  for (int i = 0; i < 5; ++i)
    links.push_back({{1, nets[i], nodes[i], static_cast<int16_t>(i)}, tags[i]});
  sort_links(links);
  std::string order;
  for (const area_link& l : links) order += l.tag;
  EXPECT_EQ(order, "bdcea");
  EXPECT_EQ(links[0].address, (ftn_address{1, -1, 9, 1}));
}


// The per-link settings as one line per system, for the table below.
std::string settings_text(const area_table& t) {
  // Writes a setting only if it is present, so the expected text also proves that nothing else was
  // set. A flavour of normal shows as "flavour=0", distinct from no flavour at all.
  std::string out;
  for (const link_settings& s : t.link_table) {
    out += format_address(s.address) + ":";
    if (s.packer) {
      out += s.packer->loose ? " loose" : " packer";
      for (const std::string& w : s.packer->command) out += "|" + w;
    }
    if (s.flavour) out += " flavour=" + std::to_string(static_cast<int>(*s.flavour));
    if (s.paused) out += " paused";
    if (s.areafix) out += " areafix=" + s.areafix->password + "/" + s.areafix->groups;
    if (s.uplink) out += " uplink=" + s.uplink->password;
    out += "\n";
  }
  for (const area_group& g : t.groups) {
    out += std::string("group ") + g.letter + ":";
    for (const std::string& tag : g.tags) out += " " + tag;
    out += "\n";
  }
  return out;
}

// Keeps the order in which the notes were made, which is not always line order: unknown names in a
// group are noted after the later group lines have been read.
std::string notes_text(const area_table& t) {
  std::string out;
  for (const areas_file_note& n : t.notes) out += std::to_string(n.line) + ": " + n.text + "\n";
  return out;
}

TEST_F(AreasFile, PerLinkSettings) {
  struct row {
    const char* lines;     // after "B ! S\nMSGS\\TECH TECH 2:5020/300 301 302 .1\n"
    const char* settings;  // settings_text
    const char* notes;     // notes_text
  };
  const row rows[] = {
      {"-PACKER=2:5020/300 zip -j -q\n-packer=301 arc a\n-PACKER=302 none\n",
       "2:5020/300: packer|zip|-j|-q\n2:5020/301: packer|arc|a\n2:5020/302: loose\n", ""},
      {"-FLAVOUR=2:5020/300 Crash\n-FLAVOUR=2:5020/301 hold\n-FLAVOUR=2:5020/302 normal\n",
       "2:5020/300: flavour=1\n2:5020/301: flavour=2\n2:5020/302: flavour=0\n", ""},
      // the bare node takes the net of the address before it
      {"-PAUSED=2:5020/300 301\n-PAUSED=2:5020/302.1\n",
       "2:5020/300: paused\n2:5020/301: paused\n2:5020/302.1: paused\n", ""},
      {"-AREAFIX=2:5020/300 Secret ab\n-AREAFIX=301 pw\n-AREAFIX=302 pw c d1\n",
       "2:5020/300: areafix=Secret/AB\n2:5020/301: areafix=pw/\n2:5020/302: areafix=pw/CD\n",
       "5: -AREAFIX= for 2:5020/302: '1' is no group letter\n"},
      {"-FORWARD=2:5020/300 Secret\n-FORWARD=301\n-FORWARD=302 pw extra words\n",
       "2:5020/300: uplink=Secret\n2:5020/302: uplink=pw\n",
       "4: -FORWARD= for 2:5020/301 has no password: it is ignored\n"
       "5: -FORWARD= for 2:5020/302 has more than a password: 'extra' and what follows are "
       "ignored\n"},
      // one record per system, whatever the lines; a later line replaces the setting
      {"-PACKER=2:5020/300 arc a\n-PAUSED=2:5020/300\n-PACKER=2:5020/300 zip\n",
       "2:5020/300: packer|zip paused\n", "5: -PACKER= for 2:5020/300 is given again: this line's holds\n"},
      {"-AREAGROUP=a TECH other\n-AREAGROUP=B tech x\n",
       "group A: TECH OTHER\ngroup B: X\n",
       "4: the area TECH is in group A already: it is left out of group B\n"
       "3: group A names OTHER, which is no area of the file\n"
       "4: group B names X, which is no area of the file\n"},
      // settings for no link: a link by its packet password counts
      {"-PASSWORD=2:5020/400 pw\n-FLAVOUR=2:5020/400 crash\n-PAUSED=2:5020/999\n",
       "2:5020/400: flavour=1\n2:5020/999: paused\n",
       "5: settings are given for 2:5020/999, which is no link of an area and has no -PASSWORD line\n"},
      // lines that are refused
      {"-PACKER=2:5020/300\n-PACKER=bad zip\n-FLAVOUR=2:5020/300 fast\n-AREAFIX=2:5020/300\n"
       "-AREAGROUP=AB TECH\n-PAUSED=2:5020/300 x\n",
       "2:5020/300: paused\n",
       "3: -PACKER= for 2:5020/300 names no archiver (NONE for loose packets): it is ignored\n"
       "4: the -PACKER= line has no address at its start: it is ignored\n"
       "5: -FLAVOUR= for 2:5020/300 is 'fast', not normal, crash or hold: it is ignored\n"
       "6: -AREAFIX= for 2:5020/300 has no password: it is ignored\n"
       "7: -AREAGROUP= starts with 'AB', which is no group letter: the line is ignored\n"
       "8: 'x' of the -PAUSED= line is no address\n"},
  };
  // With this primary address a bare 301 means 2:5020/301.
  config.addresses = {{2, 5020, 100, 0}};
  for (const row& r : rows) {
    ASSERT_EQ(read(std::string("B ! S\nMSGS\\TECH TECH 2:5020/300 301 302 .1\n") + r.lines), 0);
    EXPECT_EQ(settings_text(areas), r.settings) << r.lines;
    EXPECT_EQ(notes_text(areas), r.notes) << r.lines;
    // Searching without the first letter catches both "Secret" and "secret".
    EXPECT_EQ(out.find("ecret"), std::string::npos) << out;  // the password is never said
  }
  ASSERT_EQ(read("B ! S\nMSGS\\TECH TECH 2:5020/300\n-AREAGROUP=F TECH\n-PAUSED=2:5020/300\n"), 0);
  // Checked first because the next line follows the pointer. The lookup needs the whole address to
  // match: point 1 of the same node has no record and gives null.
  ASSERT_NE(areas.settings_of({2, 5020, 300, 0}), nullptr);
  EXPECT_TRUE(areas.settings_of({2, 5020, 300, 0})->paused);
  EXPECT_EQ(areas.settings_of({2, 5020, 300, 1}), nullptr);
  // The group lookup ignores the case of the tag and returns 0 for an area in no group.
  EXPECT_EQ(areas.group_of("tech"), 'F');
  EXPECT_EQ(areas.group_of("OTHER"), 0);
}

}  // namespace
}  // namespace zv
