#include "config/areas_update.h"

#include <gtest/gtest.h>

#include <string>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "testing/fault_disk.h"
#include "testing/memory_disk.h"

namespace zv {
namespace {

const address_context HOME{2, {2, 5020, 100, 0}};

areas_change add_link(const char* tag, ftn_address a) {
  return link_change(areas_change_kind::add_link, tag, a);
}
areas_change remove_link(const char* tag, ftn_address a) {
  return link_change(areas_change_kind::remove_link, tag, a);
}
areas_change add_area(const char* dir, const char* tag, ftn_address a) {
  return new_area_change(dir, tag, a);
}
areas_change set_option(const char* keyword, ftn_address a, const char* value) {
  return option_change(keyword, a, value);
}
areas_change pause(ftn_address a) { return link_change(areas_change_kind::pause_link, {}, a); }
areas_change resume(ftn_address a) { return link_change(areas_change_kind::resume_link, {}, a); }
areas_change set_path(const char* tag, const char* dir) { return path_change(tag, dir); }

// Each change gives exactly these bytes: the line changed as said, every other byte kept.
TEST(AreasUpdate, ChangesKeepEveryOtherByte) {
  struct row {
    std::string before;
    areas_change change;
    areas_edit outcome;
    std::string after;  // the text as it is after the change (before, when unchanged)
  };
  const std::string lf =
      "; hub\nHub ! Sysop\n-PASSWORD=300 pw\n/m/tech TECH 2:5020/300 301\n"
      "/m/chat CHAT  301 \n";
  const std::string crlf = "Hub ! Sysop\r\n;/m/x TECH 1:1/1\r\n/m/tech tech 300\r\n\x1A";
  const row rows[] = {
      {lf, add_link("tech", {2, 5020, 302, 0}), areas_edit::changed,
       "; hub\nHub ! Sysop\n-PASSWORD=300 pw\n/m/tech TECH 2:5020/300 301 2:5020/302\n"
       "/m/chat CHAT  301 \n"},
      // after the last word, before the blanks that end the line
      {lf, add_link("CHAT", {1, 100, 1, 5}), areas_edit::changed,
       "; hub\nHub ! Sysop\n-PASSWORD=300 pw\n/m/tech TECH 2:5020/300 301\n"
       "/m/chat CHAT  301 1:100/1.5 \n"},
      // CR LF kept, the commented line and the ^Z left alone
      {crlf, add_link("TECH", {2, 5020, 5, 0}), areas_edit::changed,
       "Hub ! Sysop\r\n;/m/x TECH 1:1/1\r\n/m/tech tech 300 2:5020/5\r\n\x1A"},
      {lf, add_link("TECH", {2, 5020, 301, 0}), areas_edit::already_linked, lf},
      {lf, add_link("NOSUCH", {2, 5020, 301, 0}), areas_edit::no_such_area, lf},
      // the area line of the first tag only
      {"B ! S\n/a X 1\n/b X\n", add_link("x", {2, 5020, 9, 0}), areas_edit::changed,
       "B ! S\n/a X 1 2:5020/9\n/b X\n"},
      // the board line is no area line, even when it looks like one
      {"/m/tech TECH\n", add_link("TECH", {2, 5020, 9, 0}), areas_edit::no_such_area,
       "/m/tech TECH\n"},
      // a link taken off with the blanks before it; "301", read after 2:5020/300, reads
      // the same without it and stays as written
      {lf, remove_link("TECH", {2, 5020, 300, 0}), areas_edit::changed,
       "; hub\nHub ! Sysop\n-PASSWORD=300 pw\n/m/tech TECH 301\n/m/chat CHAT  301 \n"},
      {lf, remove_link("chat", {2, 5020, 301, 0}), areas_edit::changed,
       "; hub\nHub ! Sysop\n-PASSWORD=300 pw\n/m/tech TECH 2:5020/300 301\n/m/chat CHAT \n"},
      // a later short word that reads the same after the removal is kept as written;
      // a repeat goes with the first
      {"B ! S\n/a A 1:1/1 2 3:3/3 4 1:1/1\n", remove_link("A", {1, 1, 1, 0}), areas_edit::changed,
       "B ! S\n/a A 1:1/2 3:3/3 4\n"},
      // ".5" is written in full; "7" after it reads as 1:1/7 still
      {"B ! S\n/a A 1:1/1 .5 x 7\n", remove_link("A", {1, 1, 1, 0}), areas_edit::changed,
       "B ! S\n/a A 1:1/1.5 x 7\n"},
      {"B ! S\n/a A 1:1/1 7\n", remove_link("A", {1, 1, 1, 0}), areas_edit::changed,
       "B ! S\n/a A 1:1/7\n"},
      {lf, remove_link("TECH", {2, 5020, 302, 0}), areas_edit::not_linked, lf},
      {lf, remove_link("TECH", {2, 5020, 300, 1}), areas_edit::not_linked, lf},
      {lf, add_area("/m/new", "NEW.ECHO", {2, 5020, 1, 0}), areas_edit::changed,
       lf + "/m/new NEW.ECHO 2:5020/1\n"},
      {crlf, add_area("/m/new", "NEW", {}), areas_edit::changed,
       "Hub ! Sysop\r\n;/m/x TECH 1:1/1\r\n/m/tech tech 300\r\n/m/new NEW\r\n\x1A"},
      // a last line without its line end gets one
      {"B ! S\r\n/a A", add_area("/b", "B", {}), areas_edit::changed, "B ! S\r\n/a A\r\n/b B\r\n"},
      {lf, add_area("/m/t2", "tech", {}), areas_edit::area_exists, lf},
      {lf, add_area("/m/x y", "X", {}), areas_edit::bad_word, lf},
      {lf, add_area("/m/x", "X\r", {}), areas_edit::bad_word, lf},
      {lf, add_area(";x", "X", {}), areas_edit::bad_word, lf},
      {lf, add_area("-X=", "X", {}), areas_edit::bad_word, lf},
      {lf, add_area("/m/x", "", {}), areas_edit::bad_word, lf},
      {"; only\n-PAUSED=1:1/1\n", add_area("/m/x", "X", {}), areas_edit::no_board_line,
       "; only\n-PAUSED=1:1/1\n"},
      // the last line for the link is the one the reader keeps; other links' lines and a
      // line of another keyword stay; without a line for the link one is added
      {"B ! S\r\n-PACKER=2:5020/300 arc a\r\n-packer=300 lha\r\n-PACKER=301 arj\r\n"
       "-FLAVOUR=300 hold\r\n",
       set_option("-PACKER=", {2, 5020, 300, 0}, "zip -j"), areas_edit::changed,
       "B ! S\r\n-PACKER=2:5020/300 arc a\r\n-PACKER=2:5020/300 zip -j\r\n-PACKER=301 arj\r\n"
       "-FLAVOUR=300 hold\r\n"},
      {lf, set_option("-Flavour=", {2, 5020, 300, 0}, "crash"), areas_edit::changed,
       lf + "-FLAVOUR=2:5020/300 crash\n"},
      {"B ! S", set_option("-AREAFIX=", {2, 5020, 300, 0}, "pw AB"), areas_edit::changed,
       "B ! S\n-AREAFIX=2:5020/300 pw AB\n"},
      {lf, set_option("PACKER", {2, 5020, 300, 0}, "zip"), areas_edit::bad_word, lf},
      {lf, set_option("-PACKER=", {2, 5020, 300, 0}, "zip\r\n-X"), areas_edit::bad_word, lf},
      // %PAUSE adds a line; %RESUME takes the link off every line naming it, a line
      // that named nothing else with its line end, a line keeping others written anew
      // in full (301 was short for 2:5020/301 after 300)
      {lf, pause({2, 5020, 300, 0}), areas_edit::changed, lf + "-PAUSED=2:5020/300\n"},
      {"B ! S\r\n-paused=2:5020/300 301\r\n", pause({2, 5020, 301, 0}), areas_edit::paused_already,
       "B ! S\r\n-paused=2:5020/300 301\r\n"},
      {"B ! S\r\n-paused=2:5020/300 301\r\n;x\r\n-PAUSED=300\r\n-PAUSED=1:1/1\r\n",
       resume({2, 5020, 300, 0}), areas_edit::changed,
       "B ! S\r\n-PAUSED=2:5020/301\r\n;x\r\n-PAUSED=1:1/1\r\n"},
      {"B ! S\n-PAUSED=300", resume({2, 5020, 300, 0}), areas_edit::changed, "B ! S\n"},
      {"B ! S\n-PAUSED=300\n\x1A-PAUSED=301\n", resume({2, 5020, 301, 0}), areas_edit::not_paused,
       "B ! S\n-PAUSED=300\n\x1A-PAUSED=301\n"},
      // the path word alone changes: its blanks, the links and the line end stay
      {crlf, set_path("TECH", "!/m/jam/tech"), areas_edit::changed,
       "Hub ! Sysop\r\n;/m/x TECH 1:1/1\r\n!/m/jam/tech tech 300\r\n\x1A"},
      {"B ! S\n  !/j/chat\tCHAT  301 \n/m/x X\n", set_path("chat", "/m/chat"), areas_edit::changed,
       "B ! S\n  /m/chat\tCHAT  301 \n/m/x X\n"},
      {"B ! S\n/a X 1\n/b X\n", set_path("x", "!/a"), areas_edit::changed,
       "B ! S\n!/a X 1\n/b X\n"},
      {lf, set_path("NOSUCH", "/m/x"), areas_edit::no_such_area, lf},
      {lf, set_path("TECH", "/m/x y"), areas_edit::bad_word, lf},
      {lf, set_path("TECH", ";/m/x"), areas_edit::bad_word, lf},
      {lf, set_path("TECH", ""), areas_edit::bad_word, lf},
      {"B ! S\n/a A" + std::string(AREAS_LINE - 7, ' ') + "1\n", set_path("A", "/abc"),
       areas_edit::line_too_long, "B ! S\n/a A" + std::string(AREAS_LINE - 7, ' ') + "1\n"},
      {"B ! S\n/a A" + std::string(AREAS_LINE - 8, ' ') + "1\n", add_link("A", {1, 1, 1, 0}),
       areas_edit::line_too_long, "B ! S\n/a A" + std::string(AREAS_LINE - 8, ' ') + "1\n"},
  };
  for (const row& r : rows) {
    std::string text = r.before;
    const std::string shown = r.before.substr(0, 200);
    EXPECT_EQ(apply_areas_change(text, r.change, HOME), r.outcome) << shown;
    EXPECT_TRUE(text == r.after) << shown << "\ngives\n" << text.substr(0, 200);
  }
}

// The areas file the reader reads after a change has the link, or has it no more.
TEST(AreasUpdate, TheReaderReadsTheChange) {
  memory_disk fs;
  EXPECT_TRUE(fs.make_directory("/m"));
  EXPECT_TRUE(fs.make_directory("/m/tech"));
  fs.put("/AREAS.BBS", "Hub ! Sysop\n/m/tech TECH 2:5020/300 301 .1\n");
  ASSERT_TRUE(fs.change_directory("/"));
  mailer_config config;
  config.addresses = {{2, 5020, 100, 0}};
  auto links = [&] {
    area_table areas;
    area_titles titles;
    config_warnings warnings;
    EXPECT_TRUE(
        read_areas_file(fs, drive_map{}, config, "AREAS.BBS", areas, titles, warnings).ok());
    std::string out;
    for (const area_link& l : areas.entries.at(0).links) out += format_address(l.address) + " ";
    return out;
  };
  const areas_change changes[] = {remove_link("TECH", {2, 5020, 300, 0}),
                                  add_link("TECH", {1, 1, 1, 0}),
                                  remove_link("TECH", {2, 5020, 301, 0})};
  const char* expected[] = {"2:5020/301 2:5020/301.1 ", "1:1/1 2:5020/301 2:5020/301.1 ",
                            "1:1/1 2:5020/301.1 "};
  for (size_t i = 0; i < std::size(changes); ++i) {
    result<areas_edit> got = change_areas_file(fs, "/AREAS.BBS", changes[i], HOME);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got.value(), areas_edit::changed);
    EXPECT_EQ(links(), expected[i]) << i << *fs.get("/AREAS.BBS");
  }
  EXPECT_EQ(fs.files().size(), 1u);  // no temporary left

  // The area moved into a JAM base beside its directory: the reader takes the line for
  // one, links and all.
  ASSERT_TRUE(change_areas_file(fs, "/AREAS.BBS", set_path("tech", "!/m/tech"), HOME).ok());
  area_table areas;
  area_titles titles;
  config_warnings warnings;
  ASSERT_TRUE(read_areas_file(fs, drive_map{}, config, "AREAS.BBS", areas, titles, warnings).ok());
  ASSERT_EQ(areas.entries.size(), 1u);
  EXPECT_EQ(areas.entries[0].dir, "!/m/tech");
  EXPECT_EQ(areas.entries[0].kind, base_kind::jam);
  EXPECT_EQ(areas.entries[0].links.size(), 2u);
}

// Whichever disk operation fails, the areas file is the old one or the new one, no
// temporary is left, a failure says which file and why, and the next run makes the change.
TEST(AreasUpdate, AFailureAtAnyOperationLeavesTheOldFileOrTheNew) {
  const std::string before = "Hub ! Sysop\r\n; note\r\n/m/tech TECH 300\r\n";
  const std::string after = "Hub ! Sysop\r\n; note\r\n/m/tech TECH 300 2:5020/7\r\n";
  const areas_change change = add_link("TECH", {2, 5020, 7, 0});
  auto make = [&](memory_disk& d) { d.put("/AREAS.BBS", before); };
  int ops = 0;
  {
    memory_disk d;
    make(d);
    fault_disk counting(d);
    ASSERT_TRUE(change_areas_file(counting, "/AREAS.BBS", change, HOME).ok());
    ops = counting.ops;
  }
  ASSERT_GT(ops, 2);
  for (int n = 1; n <= ops; ++n) {
    memory_disk d;
    make(d);
    fault_disk failing(d);
    failing.fail_op_at = n;
    result<areas_edit> got = change_areas_file(failing, "/AREAS.BBS", change, HOME);
    std::string now = d.get("/AREAS.BBS").value_or("");
    EXPECT_TRUE(now == before || now == after) << failing.failed_op;
    EXPECT_EQ(got.ok(), now == after) << failing.failed_op;
    if (!got.ok()) {
      EXPECT_FALSE(got.error().path.empty()) << failing.failed_op;
      EXPECT_NE(got.error().error, 0) << failing.failed_op;
    }
    // a failed remove of the temporary may leave it; the next run writes over it
    result<areas_edit> again = change_areas_file(d, "/AREAS.BBS", change, HOME);
    ASSERT_TRUE(again.ok()) << failing.failed_op;
    EXPECT_EQ(d.get("/AREAS.BBS"), after) << failing.failed_op;
    EXPECT_EQ(d.files().size(), 1u) << failing.failed_op;
  }
}

}  // namespace
}  // namespace zv
