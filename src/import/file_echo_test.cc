#include "import/file_echo.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "import/import_test_support.h"
#include "testing/packet_test_support.h"

namespace zv {
namespace {

// switch_dup_area for area `target` of a table of *.MSG directories.
dup_failures switch_ring(dup_ring& ring, const area_table& areas, int target) {
  msg_dir_base base(system_disk(), areas.entries[static_cast<size_t>(target)].dir);
  return switch_dup_area(system_disk(), ring, areas, target, base);
}

using import_testing::console_of;
using import_testing::import_system;
using import_testing::read_stored;

msg_header received(const std::string& subject = "Hello", int16_t orig_net = 100,
                    int16_t orig_node = 2) {
  msg_header h;
  set_field(h.from_user, "Sender");
  set_field(h.to_user, "All");
  set_field(h.subject, subject);
  set_field(h.date_time, "05 Mar 89 14:22:07");
  h.orig_net = orig_net;
  h.orig_node = orig_node;
  h.dest_net = 100;
  h.dest_node = 1;
  return h;
}

class FileEcho : public import_testing::import_fixture {
 protected:
  file_result file(import_system& sys, const std::string& text, std::string& out,
                   const msg_header& h = received()) {
    file_result r{};
    out = console_of(
        [&] { r = file_echo_message(sys.run, "P.PKT", h, text, 3, echo_source::packet); });
    return r;
  }
};

TEST_F(FileEcho, TheAreaLineIsFoundAndCutOff) {
  areas({"ECHO fido_sysop"});
  struct line_case {
    std::string text, stored;
  };
  const line_case cases[] = {
      {"AREA:FIDO_SYSOP\r\nBody\r", "Body\r"},
      {"AREA: fido_sysop\rBody\r", "Body\r"},
      {"AREA:\x01 \x8D"
       "Fido_Sysop\nBody",
       "Body"},
      // Blanks after the tag belong to the AREA line; other words after it do not.
      {"AREA:FIDO_SYSOP \rBody\r", "Body\r"},
      {"AREA:FIDO_SYSOP \t  \r\nBody\r", "Body\r"},
      {"AREA:FIDO_SYSOP   \nBody\r", "Body\r"},
      {"AREA:FIDO_SYSOP   ", ""},
      {"AREA:FIDO_SYSOP  \r\r", "\r"},
      {"AREA:FIDO_SYSOP words\rBody\r", "words\rBody\r"},
      {"AREA:FIDO_SYSOP", ""},
      {"AREA:FIDO_SYSOP\r", ""},
  };
  int number = 1;
  for (const auto& c : cases) {
    import_system sys(home);
    std::string out;
    EXPECT_EQ(file(sys, c.text, out, received("S" + std::to_string(number))), file_result::filed)
        << c.text;
    ++number;
    auto m = read_stored(at("ECHO/" + std::to_string(number) + ".MSG"));
    EXPECT_EQ(m.text, c.stored) << c.text;
    EXPECT_NE(out.find("MAIL PKT P.PKT:MSG 3 -=> FIDO_SYSOP:" + std::to_string(number) + ".MSG\n"),
              std::string::npos);
    EXPECT_TRUE(sys.run.echo_imported);
  }
}

TEST_F(FileEcho, StoredHeaderKeepsOnlyPrivateAndReceived) {
  areas({"ECHO FIDO_SYSOP"});
  import_system sys(home);
  msg_header h = received();
  h.attribute = 0xFFFF;
  h.cost = 55;
  std::string out;
  ASSERT_EQ(file(sys, "AREA:FIDO_SYSOP\rx", out, h), file_result::filed);
  auto m = read_stored(at("ECHO/2.MSG"));
  EXPECT_EQ(m.header.attribute, 0x0005);
  EXPECT_EQ(m.header.cost, 0);
  EXPECT_STREQ(m.header.subject, "Hello");
}

TEST_F(FileEcho, FailuresLeaveTheDecisionToTheCaller) {
  areas({"ECHO FIDO_SYSOP 100/2"});
  import_system sys(home);
  std::string out;
  EXPECT_EQ(file(sys, "AREA:  \r", out), file_result::failed);
  EXPECT_EQ(out, "Can't find the AREA name after the AREA:");
  EXPECT_EQ(file(sys, "AREA:OTHER\r", out), file_result::failed);
  EXPECT_EQ(out, "Unknown Area Name 'OTHER'");
  EXPECT_TRUE(names("ECHO").empty());
  EXPECT_FALSE(sys.run.echo_imported);
}

TEST_F(FileEcho, SenderTestOfDashS) {
  areas({"ECHO FIDO_SYSOP .5 100/2 2:250/1"});
  import_system sys(home);
  sys.run.opts.check_sender = true;
  struct row {
    ftn_address sender;
    int16_t orig_net, orig_node;  // of the message
    const char* refusal;          // nullptr: filed
  } rows[] = {
      // From one of our own addresses: refused before the node list is looked at.
      {{0, 100, 2, 0}, 100, 9, "Node number 100/9 not tossable"},
      {{0, 100, 3, 0}, 100, 2, "Node number 100/3 not tossable"},
      {{0, 100, 2, 0}, 100, 2, nullptr},
      {{1, 100, 2, 0}, 100, 2, nullptr},
      // Our point writes our address into its messages; it is a link of the area.
      {{1, 100, 1, 5}, 100, 1, nullptr},
      {{1, 100, 1, 6}, 100, 1, "Node number 1:100/1.6 not tossable"},
      {{1, 100, 2, 5}, 100, 2, "Node number 1:100/2.5 not tossable"},
      {{2, 250, 1, 0}, 250, 1, nullptr},
      {{3, 250, 1, 0}, 250, 1, "Node number 3:250/1 not tossable"},  // another zone
  };
  int n = 0;
  for (const row& r : rows) {
    std::string out;
    sys.run.tossing_sender = r.sender;
    file_result got = file(sys, "AREA:FIDO_SYSOP\r", out,
                           received("s" + std::to_string(++n), r.orig_net, r.orig_node));
    EXPECT_EQ(got, r.refusal ? file_result::failed : file_result::filed) << n;
    if (r.refusal) {
      EXPECT_EQ(out, r.refusal) << n;
    }
  }
}

TEST_F(FileEcho, AMessageFromAPointEndsWithTheLineThatNamesIt) {
  areas({"ECHO FIDO_SYSOP .5 100/2"});
  import_system sys(home);
  struct row {
    ftn_address sender;
    const char* text;
    const char* stored;
  } rows[] = {
      {{1, 100, 1, 5},
       "AREA:FIDO_SYSOP\rHi\rSEEN-BY: 100/1\r",
       "Hi\rSEEN-BY: 100/1\r\x01"
       "FROMPOINT: 1:100/1.5\r"},
      {{0, 100, 1, 5},
       "AREA:FIDO_SYSOP\rHi",  // a type-2 zone: the primary one
       "Hi\r\x01"
       "FROMPOINT: 1:100/1.5\r"},
      // A node's message cannot name a point itself: such a last line is dropped.
      {{0, 100, 2, 0},
       "AREA:FIDO_SYSOP\rHi\r\x01"
       "FROMPOINT: 1:100/1.5\r",
       "Hi\r"},
      {{0, 100, 2, 0}, "AREA:FIDO_SYSOP\rHi\rSEEN-BY: 100/2\r", "Hi\rSEEN-BY: 100/2\r"},
  };
  int n = 1;
  for (const row& r : rows) {
    std::string out;
    sys.run.tossing_sender = r.sender;
    ASSERT_EQ(file(sys, r.text, out, received("p" + std::to_string(n))), file_result::filed);
    ++n;
    EXPECT_EQ(read_stored(at("ECHO/" + std::to_string(n) + ".MSG")).text, r.stored) << r.text;
  }
}

TEST_F(FileEcho, DuplicatesIgnoreAReplyPrefixAndCase) {
  areas({"ECHO FIDO_SYSOP", "OTHER OTHER"});
  import_system sys(home);
  std::string out;
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\r", out, received("HELLO")), file_result::filed);
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\r", out, received("Re: hello")), file_result::duplicate);
  EXPECT_EQ(out, "DUPLICATE MESSAGE");
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\r", out, received("RE: hello")), file_result::duplicate);
  // The same message in another area is new there; coming back, the first area's
  // ring still knows it (A, B, A).
  EXPECT_EQ(file(sys, "AREA:OTHER\r", out, received("HELLO")), file_result::filed);
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\r", out, received("hello")), file_result::duplicate);
  EXPECT_EQ(file(sys, "AREA:OTHER\r", out, received("HELLO")), file_result::duplicate);
  unload_dup_table(sys.run.fs(), sys.run.dups);
  EXPECT_EQ(names("ECHO"), (std::vector<std::string>{"2.MSG", "ZELVDUPS.DAT"}));
}

// Messages of one sender, addressee and subject written in one minute: a second copy is
// refused only when it is the same message (its MSGID, or without one its text before the
// SEEN-BY lines), whichever route wrote its SEEN-BY and PATH lines.
TEST_F(FileEcho, DuplicatesAreOneMessageNeverTwoWithOneHeader) {
  const std::string first = "AREA:FIDO_SYSOP\r\x01MSGID: 1:100/2 00000001\rFirst\rSEEN-BY: 100/2\r";
  struct row {
    const char* what;
    std::string text;
    file_result second;
  };
  const row rows[] = {
      {"the same MSGID by another route",
       "AREA:FIDO_SYSOP\r\x01MSGID: 1:100/2 00000001\rFirst\rSEEN-BY: 100/3\r\x01PATH: 100/3\r",
       file_result::duplicate},
      {"another MSGID", "AREA:FIDO_SYSOP\r\x01MSGID: 1:100/2 00000002\rFirst\rSEEN-BY: 100/2\r",
       file_result::filed},
      {"no MSGID", "AREA:FIDO_SYSOP\rFirst\rSEEN-BY: 100/2\r", file_result::filed},
  };
  for (const auto& r : rows) {
    areas({"ECHO FIDO_SYSOP"});
    import_system sys(home);
    std::string out;
    EXPECT_EQ(file(sys, first, out), file_result::filed) << r.what;
    EXPECT_EQ(file(sys, r.text, out), r.second) << r.what;
    unload_dup_table(sys.run.fs(), sys.run.dups);
    clear("ECHO");
  }
  // Without MSGIDs the texts tell two messages apart, and two copies of one.
  areas({"ECHO FIDO_SYSOP"});
  import_system sys(home);
  std::string out;
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\rYes.\rSEEN-BY: 100/2\r", out), file_result::filed);
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\rNo.\rSEEN-BY: 100/2\r", out), file_result::filed);
  EXPECT_EQ(file(sys, "AREA:FIDO_SYSOP\rNo.\rSEEN-BY: 100/3\r", out), file_result::duplicate);
}

TEST_F(FileEcho, PassthruKeepsTheAreaLineAndHasNoRing) {
  areas({"ECHO FIDO_SYSOP", "PASS PASSTHRU"});
  import_system sys(home);
  std::string out;
  EXPECT_EQ(file(sys, "AREA:ELSEWHERE\rx", out), file_result::filed);
  EXPECT_EQ(file(sys, "AREA:ELSEWHERE\rx", out), file_result::filed);  // never a duplicate
  EXPECT_EQ(read_stored(at("PASS/3.MSG")).text, "AREA:ELSEWHERE\rx");
  unload_dup_table(sys.run.fs(), sys.run.dups);
  EXPECT_FALSE(exists("PASS/ZELVDUPS.DAT"));
}

TEST(DupRing, SwitchingParksRingsAndUnloadWritesTheChangedOnes) {
  testing_support::scratch_dir tmp;
  for (const char* d : {"A", "B", "BAD", "C"}) testing_support::make_dirs(tmp / d);
  // C's file is exactly a ring of the window: taken up, never changed, never written.
  std::string c_file = std::string("\0\0\xCD\xAB", 4) + std::string(100, '\x07');
  testing_support::write_file(tmp / "C/ZELVDUPS.DAT", c_file);
  area_table areas;
  for (auto [dir, flags] :
       {std::pair{"A", 0}, std::pair{"B", 0}, std::pair{"BAD", int{AREA_BAD_MSGS}},
        std::pair{"C", 0}, std::pair{"a", 0}}) {
    area_entry e;
    e.dir = tmp / dir;
    e.flags = static_cast<uint8_t>(flags);
    areas.entries.push_back(e);
  }
  dup_ring ring;
  reset_dup_ring(ring, 10);
  switch_ring(ring, areas, 0);
  check_duplicate(ring, msg_signature{1, {1, 0, 2, 0, 3, 0}});
  switch_ring(ring, areas, 1);
  check_duplicate(ring, msg_signature{2, {1, 0, 2, 0, 3, 0}});
  switch_ring(ring, areas, 2);  // BAD gets no ring
  EXPECT_EQ(ring.area, -1);
  switch_ring(ring, areas, 3);
  EXPECT_FALSE(testing_support::file_exists(tmp / "A/ZELVDUPS.DAT"));  // parked, not written
  switch_ring(ring, areas, 0);
  EXPECT_TRUE(check_duplicate(ring, msg_signature{1, {1, 0, 2, 0, 3, 0}}));
  EXPECT_FALSE(check_duplicate(ring, msg_signature{2, {1, 0, 2, 0, 3, 0}}));  // B's, not A's
  // Another line naming A's directory in another case shares A's ring.
  switch_ring(ring, areas, 4);
  EXPECT_TRUE(check_duplicate(ring, msg_signature{2, {1, 0, 2, 0, 3, 0}}));
  unload_dup_table(system_disk(), ring);
  EXPECT_EQ(ring.area, -1);
  EXPECT_EQ(testing_support::read_file(tmp / "A/ZELVDUPS.DAT").size(), 104u);
  EXPECT_EQ(testing_support::read_file(tmp / "B/ZELVDUPS.DAT").size(), 104u);
  EXPECT_EQ(testing_support::read_file(tmp / "C/ZELVDUPS.DAT"), c_file);
  EXPECT_FALSE(testing_support::file_exists(tmp / "BAD/ZELVDUPS.DAT"));
  // The rings stay parked, the same as their files: the next packet takes them from
  // memory, and an unload with nothing new writes nothing.
  testing_support::write_file(tmp / "B/ZELVDUPS.DAT", "mark");
  reset_dup_ring(ring, 10);
  switch_ring(ring, areas, 1);
  EXPECT_TRUE(check_duplicate(ring, msg_signature{2, {1, 0, 2, 0, 3, 0}}));
  unload_dup_table(system_disk(), ring);
  EXPECT_EQ(testing_support::read_file(tmp / "B/ZELVDUPS.DAT"), "mark");
  // A ring of another window is read from the file again.
  reset_dup_ring(ring, 20);
  switch_ring(ring, areas, 1);
  EXPECT_FALSE(check_duplicate(ring, msg_signature{2, {1, 0, 2, 0, 3, 0}}));
}

// The files a run of switches leaves are those that writing each changed ring back at
// every change of area (and reading the next one from its file) leaves, whether the
// rings stay parked until the end or pass the memory bound on the way.
TEST(DupRing, FilesEqualWritingBackAtEveryChangeOfArea) {
  constexpr int AREAS = 30;
  // A window whose rings pass the parked limit before the areas are all met.
  constexpr int WINDOW = 65535;
  static_assert(size_t{AREAS} * WINDOW * DUP_RECORD_SIZE > DUP_PARKED_LIMIT);
  testing_support::scratch_dir cached_tmp, direct_tmp;
  area_table cached, direct;
  for (int a = 0; a < AREAS; ++a) {
    for (auto [tmp, table] : {std::pair{&cached_tmp, &cached}, std::pair{&direct_tmp, &direct}}) {
      std::string dir = *tmp / ("A" + std::to_string(a));
      testing_support::make_dirs(dir);
      area_entry e;
      e.dir = dir;
      table->entries.push_back(e);
    }
  }
  // Area 5 starts with a file of another window: rewritten although nothing is added.
  for (const auto* tmp : {&cached_tmp, &direct_tmp})
    testing_support::write_file(*tmp / "A5/ZELVDUPS.DAT", std::string("\0\0\xCD\xAB", 4) + "xyz");
  dup_ring ring, plain;
  reset_dup_ring(ring, WINDOW);
  reset_dup_ring(plain, WINDOW);
  int32_t date = 1;
  auto visit = [&](int a, int messages) {
    switch_ring(ring, cached, a);
    if (plain.area != a) {
      unload_dup_table(system_disk(), plain);
      load_dup_table(system_disk(), plain, a, dup_ring_file(direct.entries[static_cast<size_t>(a)].dir));
    }
    for (int m = 0; m < messages; ++m, ++date) {
      msg_signature s{date % 7 == 0 ? date - 3 : date, {1, 0, 2, 0, 3, 0}};  // some repeat
      EXPECT_EQ(check_duplicate(ring, s), check_duplicate(plain, s));
    }
  };
  for (int round = 0; round < 3; ++round)
    for (int a = 0; a < AREAS; ++a) visit((a * 7 + round) % AREAS, a % 4 == 3 ? 0 : 1 + a % 3);
  visit(5, 0);
  unload_dup_table(system_disk(), ring);
  unload_dup_table(system_disk(), plain);
  for (int a = 0; a < AREAS; ++a) {
    std::string name = "A" + std::to_string(a) + "/ZELVDUPS.DAT";
    EXPECT_EQ(testing_support::file_exists(cached_tmp / name),
              testing_support::file_exists(direct_tmp / name))
        << name;
    if (testing_support::file_exists(direct_tmp / name)) {
      EXPECT_TRUE(testing_support::read_file(cached_tmp / name) ==
                  testing_support::read_file(direct_tmp / name))
          << name;
    }
  }
}

// -AUTOCREATE=: echomail of an unknown tag from a system the line names makes its area,
// on a name safe on disk whatever the tag holds, with its line added to the areas file
// linked to the sender; from any other system, or where the area cannot be made, the
// mail goes where it went before and the file stays as it was.
TEST_F(FileEcho, UnknownTagsFromAnAutoCreateLinkMakeTheirArea) {
  struct c {
    const char* pattern;
    std::string tag;
    ftn_address sender;
    std::string line;  // added to AREAS.BBS, "" none
    std::string said;
  };
  const std::vector<c> cases = {
      {"NEW/%t",
       "Tech.Talk",
       {1, 100, 2, 0},
       "NEW/tech.talk TECH.TALK 1:100/2\r\n",
       "Area TECH.TALK created in 'NEW/tech.talk' for its first echomail, from 100/2; its line "
       "is added to 'AREAS.BBS'\n"},
      {"!NEW/%t",
       "Tech.Talk",
       {1, 100, 2, 0},
       "!NEW/tech.talk TECH.TALK 1:100/2\r\n",
       "Area TECH.TALK created in '!NEW/tech.talk'"},
      {"NEW/%t",
       "../../etc",
       {0, 100, 2, 0},
       "NEW/_._.._etc ../../ETC 1:100/2\r\n",
       "Area ../../ETC created in 'NEW/_._.._etc'"},
      {"NEW/%t", "Tech.Talk", {1, 100, 3, 0}, "", "Unknown Area Name 'Tech.Talk'"},
      {"NEW/%t",
       "BAD_MSGS",
       {1, 100, 2, 0},
       "",
       "Area BAD_MSGS is not created: its tag cannot name a new area\nUnknown Area Name"},
      {"NEW/%t",
       "A\x01"
       "B",
       {1, 100, 2, 0},
       "",
       "Area A?B is not created: its tag cannot"},
      {"NEW/%t",
       "Old",
       {1, 100, 2, 0},
       "",
       "Area Old is not created: 'NEW/old' is the area KEPT's already\n"},
      {"GONE/%t",
       "Tech.Talk",
       {1, 100, 2, 0},
       "",
       "Area Tech.Talk is not created: 'GONE/tech.talk' cannot be made: "},
      // Made by a run stopped before the areas file took the line, and not an area's: used.
      {"NEW/%t",
       "Left",
       {1, 100, 2, 0},
       "NEW/left LEFT 1:100/2\r\n",
       "Area LEFT created in 'NEW/left'"},
  };
  for (const auto& k : cases) {
    clear("NEW/tech.talk");
    (void)system_disk().remove_directory(at("NEW/tech.talk"));
    (void)system_disk().remove_directory(at("NEW/_._.._etc"));
    clear("NEW/left");
    clear("NEW");
    areas({"ECHO ECHO 100/2", "NEW/old KEPT 100/2"},
          std::string("-AUTOCREATE=") + k.pattern + " 100/2\r\n");
    testing_support::make_dirs(at("NEW/left"));
    const std::string before = read("AREAS.BBS");
    import_system sys(home);
    sys.run.tossing_sender = k.sender;
    sys.run.opts.check_sender = true;
    std::string out, second;
    file_result r = file(sys, "AREA:" + k.tag + "\rFirst\r", out);
    EXPECT_EQ(read("AREAS.BBS"), before + k.line) << k.tag << out;
    EXPECT_NE(out.find(k.said), std::string::npos) << k.tag << out;
    if (k.line.empty()) {
      EXPECT_EQ(r, file_result::failed) << k.tag;
      EXPECT_EQ(sys.ctx.areas.entries.size(), 2u) << k.tag;
      continue;
    }
    // Filed there, and the next message of the run goes there too.
    EXPECT_EQ(r, file_result::filed) << k.tag << out;
    EXPECT_EQ(file(sys, "AREA:" + k.tag + "\rSecond\r", second, received("Again")),
              file_result::filed)
        << k.tag << second;
    EXPECT_EQ(second.find("created"), std::string::npos) << second;
    const area_entry& made = sys.ctx.areas.entries.back();
    std::unique_ptr<message_base> base = open_base(sys.ctx, made.dir);
    EXPECT_EQ(base->numbers().size(), 2u) << k.tag;
    // The next run reads the area from the file as this one made it.
    import_system next(home);
    ASSERT_EQ(next.ctx.areas.entries.size(), 3u) << k.tag;
    const area_entry& read_back = next.ctx.areas.entries.back();
    EXPECT_EQ(read_back.dir, made.dir) << k.tag;
    EXPECT_EQ(read_back.tag, made.tag) << k.tag;
    EXPECT_EQ(read_back.links, made.links) << k.tag;
    EXPECT_EQ(read_back.kind, made.kind) << k.tag;
  }
}

}  // namespace
}  // namespace zv
