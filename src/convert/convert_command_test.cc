#include "convert/convert_command.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "convert/convert_test_support.h"
#include "msgstore/jam_base.h"
#include "testing/fake_clock.h"
#include "testing/fake_processes.h"
#include "testing/memory_disk.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

std::string message(const char* from, const char* subject, int reply_to, int next_reply,
                    uint16_t attribute = 0) {
  return testing_support::echo_message(from, subject, reply_to, next_reply, attribute);
}

msg_header header_of_message(const std::string& bytes) {
  msg_header h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(bytes.data()), MSG_HEADER_SIZE),
                h);
  return h;
}

const std::string AREAS =
    "Lakeside ! Sysop\r\n; the echoes\r\n/m/tech   TECH 100/2 100/3\r\n/m/chat CHAT 100/2\r\n";

class Convert : public ::testing::Test {
 protected:
  void SetUp() override {
    fs.put("/AREAS.BBS", AREAS);
    (void)fs.make_directory("/m");
    (void)fs.make_directory("/m/tech");
    (void)fs.make_directory("/m/chat");
    (void)fs.change_directory("/");
  }
  // Runs CONVERT with `args`; its exit code in `code`, its output returned.
  std::string run(std::vector<std::string> args, disk* on = nullptr) {
    std::vector<std::string> words{"CONVERT"};
    words.insert(words.end(), args.begin(), args.end());
    session_state session;
    fake_processes none;
    command_context ctx(on ? *on : fs, session, none, clock);
    ::testing::internal::CaptureStdout();
    try {
      code = convert_command(ctx, words);
    } catch (const fatal_exit& e) {
      code = static_cast<int>(e.code);
    }
    return ::testing::internal::GetCapturedStdout();
  }
  // The tech area's messages 2, 3, 5 and 7 (3 and 5 answer 2, 7 answers 5), its marks 5
  // and 3 in the marker 1.MSG, and its duplicate ring.
  void fill_tech() {
    msg_dir_base tech(fs, "/m/tech");
    ASSERT_TRUE(tech.store_mark(MARK_IN_REPLY_TO, 5, clock.now_local()));
    ASSERT_TRUE(tech.store_mark(MARK_IN_NEXT_REPLY, 3, clock.now_local()));
    fs.put("/m/tech/2.MSG", message("Ada", "A first", 0, 3));
    fs.put("/m/tech/3.MSG", message("Bob", "B answer", 2, 0, MSG_SENT));
    fs.put("/m/tech/5.MSG", message("Cy", "C answer", 2, 7, MSG_LOCAL | MSG_PRIVATE));
    fs.put("/m/tech/7.MSG", message("Di", "D deeper", 5, 0, MSG_LOCAL));
    fs.put("/m/tech/ZELVDUPS.DAT", std::string("\xCD\xAB\x02\x00", 4) + std::string(20, 'r'));
  }
  std::map<std::string, std::string> tech_files() { return fs.files("/m/tech"); }

  memory_disk fs;
  fake_clock clock;
  int code = -1;
};

// Into JAM and back: every message, its links (ReplyNext made from them), the marks and
// the ring go over, the areas file changes in the path word alone, the old base goes;
// back in *.MSG every file is the one it was.
TEST_F(Convert, AnAreaGoesIntoJamAndBackWholeAndTheAreasFileFollows) {
  fill_tech();
  const auto before = tech_files();
  std::string out = run({"tech", "jam"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out,
            "Converting an Area of Zelvanor System:\n\n"
            "Converting TECH from '/m/tech' to '!/m/tech'\n"
            "4 messages copied and read back equal, high water marks 5 and 3\n"
            "AREAS.BBS names '!/m/tech' for TECH now\n"
            "'/m/tech' removed\n");
  EXPECT_EQ(fs.get("/AREAS.BBS"),
            "Lakeside ! Sysop\r\n; the echoes\r\n!/m/tech   TECH 100/2 100/3\r\n"
            "/m/chat CHAT 100/2\r\n");
  EXPECT_FALSE(fs.exists("/m/tech"));
  EXPECT_FALSE(check_jam_base(fs, "/m/tech"));
  jam_base jam(fs, "!/m/tech", "/m/tech");
  EXPECT_EQ(jam.numbers(), (std::vector<int16_t>{2, 3, 5, 7}));
  EXPECT_EQ(jam.read_mark(MARK_IN_REPLY_TO), 5);
  EXPECT_EQ(jam.read_mark(MARK_IN_NEXT_REPLY), 3);
  EXPECT_EQ(fs.get("/m/tech.zdp"), before.at("ZELVDUPS.DAT"));
  struct links {
    uint32_t to, first, next;
  };
  const std::pair<int, links> expected[] = {
      {2, {0, 3, 0}}, {3, {2, 0, 5}}, {5, {2, 7, 0}}, {7, {5, 0, 0}}};
  for (const auto& [n, l] : expected) {
    std::optional<jam_message_header> h = jam.stored_header(n);
    ASSERT_TRUE(h) << n;
    EXPECT_EQ(h->reply_to, l.to) << n;
    EXPECT_EQ(h->reply_1st, l.first) << n;
    EXPECT_EQ(h->reply_next, l.next) << n;
  }
  EXPECT_EQ(jam.stored_header(3)->attribute, JAM_TYPEECHO | JAM_SENT);

  out = run({"TECH", "MSG"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(fs.get("/AREAS.BBS"), AREAS);
  EXPECT_EQ(tech_files(), before);
  for (const char* gone :
       {"/m/tech.jhr", "/m/tech.jdt", "/m/tech.jdx", "/m/tech.jlr", "/m/tech.zhw", "/m/tech.zdp"})
    EXPECT_FALSE(fs.exists(gone)) << gone;
}

// A JAM base that starts at message 1 (as readers and other tossers write them) moves
// up by one into a *.MSG area, whose 1.MSG holds the mark; links and marks move along.
// -K keeps the old base; a second run finds the area converted.
TEST_F(Convert, AJamBaseWithAMessageOneMovesUpByOne) {
  fs.put("/AREAS.BBS", "Lakeside ! Sysop\n!/m/news NEWS 100/2\n");
  {
    jam_base news(fs, "!/m/news", "/m/news");
    ASSERT_TRUE(news.create(1, header_of_message(message("Ada", "A first", 0, 2)), "Hi\r"));
    ASSERT_TRUE(news.create(2, header_of_message(message("Bob", "B answer", 1, 0)), "Yes\r"));
    ASSERT_TRUE(news.store_mark(MARK_IN_REPLY_TO, 2, clock.now_local()));
    fs.put("/m/news.jlr", std::string(16, '\x01'));
  }
  std::string out = run({"-K", "NEWS", "msg"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_NE(out.find("Every message numbered up by one"), std::string::npos) << out;
  EXPECT_NE(out.find("2 messages copied and read back equal, high water marks 3 and 0\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("The last-read records of '!/m/news' are not carried over\n"),
            std::string::npos);
  EXPECT_NE(out.find("'!/m/news' kept\n"), std::string::npos) << out;
  EXPECT_EQ(fs.get("/AREAS.BBS"), "Lakeside ! Sysop\n/m/news NEWS 100/2\n");
  msg_dir_base news(fs, "/m/news");
  EXPECT_EQ(news.numbers(), (std::vector<int16_t>{1, 2, 3}));
  EXPECT_EQ(news.read_mark(MARK_IN_REPLY_TO), 3);
  msg_header h;
  ASSERT_GE(news.read_header(2, h), 0);
  EXPECT_EQ(field_text(h.from_user), "Ada");
  EXPECT_EQ(h.next_reply, 3);
  ASSERT_GE(news.read_header(3, h), 0);
  EXPECT_EQ(h.reply_to, 2);
  EXPECT_TRUE(fs.exists("/m/news.jhr"));  // kept

  out = run({"NEWS", "MSG"});
  EXPECT_EQ(code, 0);
  EXPECT_NE(out.find("NEWS is kept in '/m/news' already - nothing to do"), std::string::npos)
      << out;
}

// Lines that share the area's directory move with it: the tags keep one base.
TEST_F(Convert, EveryLineOfTheDirectoryMoves) {
  fs.put("/AREAS.BBS", "B ! S\n/m/tech TECH 100/2\n/m/chat CHAT\n/m/tech/ TECH.LOCAL\n");
  fs.put("/m/tech/2.MSG", message("Ada", "A first", 0, 0));
  std::string out = run({"TECH.LOCAL", "JAM", "-D", "/m/jamtech"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(fs.get("/AREAS.BBS"),
            "B ! S\n!/m/jamtech TECH 100/2\n/m/chat CHAT\n!/m/jamtech TECH.LOCAL\n");
  EXPECT_NE(out.find("names '!/m/jamtech' for TECH TECH.LOCAL now"), std::string::npos) << out;
}

// Whatever keeps a conversion from being sound refuses it before anything is written:
// the areas file, the old base and the place of the new one stay as they were.
TEST_F(Convert, WhatCannotBeConvertedIsRefusedAndLeftAlone) {
  struct row {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // laid down first
    std::string said;
  };
  std::string damaged = std::string("JAX", 4) + std::string(1020, '\0');
  const row rows[] = {
      {"unknown tag", {"NOSUCH", "JAM"}, {}, "Unknown area 'NOSUCH'\n"},
      {"no kind", {"TECH"}, {}, "Usage: zv CONVERT"},
      {"a wrong kind", {"TECH", "SQUISH"}, {}, "Don't understand 'SQUISH'"},
      {"-D without a path", {"TECH", "JAM", "-D"}, {}, "-D needs a path"},
      {"a JAM file there",
       {"TECH", "JAM"},
       {{"/m/tech.jdt", ""}},
       "Cannot convert TECH: '/m/tech.jdt' exists already - the area stays in '/m/tech'\n"},
      {"no such directory",
       {"TECH", "JAM", "-D", "/nowhere/tech"},
       {},
       "the directory of '!/nowhere/tech' does not exist"},
      {"another area's base",
       {"TECH", "JAM", "-D", "!/m/news"},
       {{"/AREAS.BBS", AREAS + "!/m/news NEWS\r\n"}},
       "the areas file gives '!/m/news' to NEWS already"},
      {"a blank in the path",
       {"TECH", "JAM", "-D", "/m/te ch"},
       {},
       "its areas-file line cannot be changed: the tag or directory cannot be written"},
      {"messages in the new directory",
       {"NEWS", "MSG", "-D", "/m/chat"},
       {{"/AREAS.BBS", AREAS + "!/m/news NEWS\r\n"}, {"/m/chat/2.MSG", message("X", "X", 0, 0)}},
       "'/m/chat' holds messages already"},
      {"a damaged base",
       {"NEWS", "MSG"},
       {{"/AREAS.BBS", AREAS + "!/m/news NEWS\r\n"},
        {"/m/news.jhr", damaged},
        {"/m/news.jdt", ""},
        {"/m/news.jdx", ""},
        {"/m/news.jlr", ""}},
       "the JAM base is damaged: '/m/news.jhr' "},
  };
  for (const row& r : rows) {
    SetUp();
    fs.put("/m/tech/2.MSG", message("Ada", "A first", 0, 0));
    for (const auto& [path, bytes] : r.files) fs.put(path, bytes);
    const auto files = fs.files();
    std::string out = run(r.args);
    EXPECT_EQ(code, 2) << r.what;
    EXPECT_NE(out.find(r.said), std::string::npos) << r.what << ":\n" << out;
    EXPECT_EQ(fs.files(), files) << r.what;
  }
}

// A JAM base whose messages would be numbered past 32767 in *.MSG: refused, nothing
// of it touched.
TEST_F(Convert, AJamMessagePastTheLastMsgNumberIsRefused) {
  fs.put("/AREAS.BBS", "B ! S\n!/m/big BIG\n");
  jam_base big(fs, "!/m/big", "/m/big");
  ASSERT_TRUE(big.create(1, header_of_message(message("Ada", "A", 0, 0)), "Hi\r"));
  ASSERT_TRUE(big.create(MAX_MESSAGE_NUMBER, header_of_message(message("Bob", "B", 0, 0)), "Yo\r"));
  const auto files = fs.files();
  std::string out = run({"BIG", "MSG"});
  EXPECT_EQ(code, 2);
  EXPECT_NE(out.find("Cannot convert BIG: its message 32767 would need a number past 32767"),
            std::string::npos)
      << out;
  EXPECT_EQ(fs.files(), files);
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// A disk that asks, just before the areas file is replaced and before each file of the
// old JAM base is removed, whether another process could take that base's lock then.
class lock_probe final : public disk_wrapper {
 public:
  lock_probe(disk& inner, std::string jhr) : disk_wrapper(inner), jhr_(std::move(jhr)) {}
  std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
    if (path.ends_with(".zvnew")) ask();
    return disk_wrapper::open(path, mode);
  }
  status remove(const std::string& path) override {
    ask();
    return disk_wrapper::remove(path);
  }
  int asked = 0, lockable = 0;

 private:
  void ask() {
    if (!inner_.exists(jhr_)) return;
    ++asked;
    lockable += testing_support::another_process_can_lock(jhr_);
  }
  std::string jhr_;
};

// A reader that posts into the old JAM base while it is converted would lose its
// message: the base's lock is held from before the copy until the base is gone.
TEST(ConvertLock, TheOldJamBaseStaysLockedUntilItIsRemoved) {
  testing_support::scratch_dir dir;
  const std::string base = dir / "news";
  {
    jam_base news(system_disk(), "!" + base, base);
    ASSERT_TRUE(news.create(2, header_of_message(message("Ada", "A", 0, 0)), "Hi\r"));
  }
  testing_support::write_file(dir / "AREAS.BBS", "B ! S\n!" + base + " NEWS\n");
  lock_probe probe(system_disk(), base + ".jhr");
  rooted_disk here(dir.path(), probe);
  session_state session;
  fake_processes none;
  fake_clock clock;
  command_context ctx(here, session, none, clock);
  std::vector<std::string> words{"CONVERT", "NEWS", "MSG"};
  ::testing::internal::CaptureStdout();
  int code = convert_command(ctx, words);
  std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(code, 0) << out;
  EXPECT_GE(probe.asked, 2);
  EXPECT_EQ(probe.lockable, 0);
  EXPECT_TRUE(testing_support::file_exists(dir / "news/2.MSG"));
}

}  // namespace
}  // namespace zv
