#include "maint/maint_command.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "maint/maint_messages.h"
#include "maint/maint_test_support.h"
#include "testing/memory_base.h"

namespace zv {
namespace {

using maint_testing::dir_block;
using maint_testing::HEADING;
using maint_testing::msg_spec;
using testing_support::make_dirs;

// The usage text: nine lines, the lines after the first indented by seven spaces, lines
// 3 to 8 ending in one space.
std::string system_bbs(const std::string& dos_path) {
  std::string rec(206, '\0');
  rec.replace(4, dos_path.size(), dos_path);
  return rec;
}

class MaintCommand : public maint_testing::maint_fixture {
 protected:
  void SetUp() override {
    maint_fixture::SetUp();
    for (const char* d : {"MSGS/TECH", "MSGS/PASS", "MSGS/SEVEN", "MSGS/FIDO7", "MSGS/OTHER"})
      make_dirs(at(d));
    write("AREAS.BBS",
          "Board ! Sysop\r\n"
          "MSGS/TECH TECH 107/1\r\n"
          "MSGS/PASS PASSTHRU 107/2\r\n"
          "msgs\\tech\\ CHAT 107/3\r\n"
          "MSGS/SEVEN 7 107/4\r\n");
    write("SYSTEM7.BBS", system_bbs("MSGS\\FIDO7\\"));
  }
};

// Each case: the command words, the exit code and the whole output.
TEST_F(MaintCommand, ArgumentsAndTheirFailures) {
  struct row {
    std::vector<std::string> words;
    int rc;
    std::string out;
  };
  const row rows[] = {
      {{"MAINT"}, 2, std::string(HEADING) + maint_text::USAGE},
      {{"MAINT", "-f", "NOPE.LST", "TECH"},
       2,
       std::string(HEADING) + "Cannot open 'NOPE.LST': No such file or directory - exiting\n"},
      {{"MAINT", "-n", "-f"}, 2, std::string(HEADING) + "-f needs a file\n" + maint_text::USAGE},
      {{"MAINT", "+NOPE.BBS", "TECH"},
       2,
       std::string(HEADING) + "Could not process AREAS file 'NOPE.BBS': No such file or directory\n"},
      {{"MAINT", "-n"}, 0, HEADING},
      {{"MAINT", "-N", "+"}, 0, HEADING},  // "+" alone is the default areas file
      // Out of order, an option is an area name.
      {{"MAINT", "TECH", "-n"},
       0,
       HEADING + dir_block("MSGS/TECH", 0) + "Unknown Area Name '-n'\n"},
      {{"MAINT", "+AREAS.BBS", "-n"}, 0, std::string(HEADING) + "Unknown Area Name '-n'\n"},
      {{"MAINT", "-f", "EMPTY.LST", "-n"}, 0, std::string(HEADING) + "Unknown Area Name '-n'\n"},
      {{"MAINT", "-n", "-n"}, 0, std::string(HEADING) + "Unknown Area Name '-n'\n"},
  };
  write("EMPTY.LST", "");
  for (const auto& r : rows) {
    EXPECT_EQ(run(r.words), r.rc) << r.words.back();
    EXPECT_EQ(out, r.out) << r.words.back();
  }
}

TEST_F(MaintCommand, NoMailerConfigurationEndsTheCommand) {
  ASSERT_TRUE(system_disk().remove(at("CONFIG.DOG")));
  EXPECT_EQ(run({"MAINT", "TECH"}), 2);
  EXPECT_EQ(out.rfind(std::string(HEADING) + "Can't find a SEAdog CONFIG.DOG, or a Fido MAIL.SYS file\n"
                     "Looked for CONFIG.DOG in ", 0),
            0u)
      << out;
}

// Area numbers go to SYSTEM*.BBS before the tags; tags match in any case; PASSTHRU and
// alias areas are reported and skipped; directories are taken as they are; the names
// after a skipped one are still processed.
TEST_F(MaintCommand, NamesResolveInTheirOrder) {
  const std::string long_dir = "MSGS/" + std::string(90, 'L');
  make_dirs(at(long_dir));
  EXPECT_EQ(run({"MAINT", "7", "tech", "PassThru", "chat", "msgs\\other\\", "NOSUCH", "07",
                 long_dir, "8", long_dir + "X"}),
            0);
  EXPECT_EQ(out, HEADING + dir_block("MSGS/FIDO7", 0) + dir_block("MSGS/TECH", 0) +
                     "    Not processing the PASSTHRU directory\n"
                     "    Directory MSGS/TECH already processed under an alias name\n" +
                     dir_block("msgs/other", 0) + "Unknown Area Name 'NOSUCH'\n" +
                     dir_block("MSGS/FIDO7", 0) + dir_block(long_dir, 0) +
                     "Unknown Area Name '8'\n"
                     "Unknown Area Name '" +
                     long_dir + "X'\n");
}

// The names of the command line come first, then one per line of the -f file.
TEST_F(MaintCommand, NameFileFollowsTheCommandLine) {
  const std::string long_dir = "MSGS/" + std::string(200, 'F');
  make_dirs(at(long_dir));
  write("NAMES.LST",
        "msgs/other and the rest of the line\r\n"
        "\tTECH\r\n"
        "  TECH\r\n"
        "\r\n"
        "7\n" +
            long_dir +
            " comment\r\n"
            "NOSUCH\x1AMSGS/TECH\r\n");
  EXPECT_EQ(run({"MAINT", "-n", "-f", "names.lst", "TECH", "msgs/seven"}), 0);
  EXPECT_EQ(out, HEADING + dir_block("MSGS/TECH", 0) + dir_block("msgs/seven", 0) +
                     dir_block("msgs/other", 0) + dir_block("MSGS/FIDO7", 0) +
                     dir_block(long_dir, 0) + "Unknown Area Name 'NOSUCH'\n");
}

TEST_F(MaintCommand, NameFileOfBinaryGarbageIsSafe) {
  std::string junk;
  uint32_t x = 12345;
  for (int i = 0; i < 4096; ++i) {
    x = x * 1103515245u + 12345u;
    char c = static_cast<char>(x >> 16);
    junk += c == 0x1A ? 'z' : c;  // a Ctrl-Z would end the file at once
  }
  write("JUNK.LST", junk);
  EXPECT_EQ(run({"MAINT", "-f", "JUNK.LST"}), 0);
  EXPECT_NE(out.find("Unknown Area Name '"), std::string::npos);
  EXPECT_EQ(out.find("Loading"), std::string::npos);
}

TEST_F(MaintCommand, NameFileLinesAreCutAtNulAndCtrlZ) {
  struct row {
    std::string line;
    std::string name;
  };
  const row rows[] = {
      {"TECH\r\n", "TECH"},
      {"TECH rest\n", "TECH"},
      {" TECH\n", ""},
      {"\tTECH\n", ""},
      {"\n", ""},
      {std::string("TE\0CH\n", 6), "TE"},
      {"TE\x1A"
       "CH\n",
       "TE"},
      {"TECH", "TECH"},
      {"TECH\vX\n", "TECH"},
  };
  for (const auto& r : rows) EXPECT_EQ(maint_name_of_line(r.line), r.name) << r.line;
}

TEST_F(MaintCommand, ExitCodeTellsWhetherDuplicatesWereFound) {
  msg_spec a{3};
  msg_spec b{4};
  put("MSGS/OTHER", a);
  EXPECT_EQ(run({"MAINT", "TECH", "MSGS/OTHER"}), 0);
  put("MSGS/TECH", a);
  put("MSGS/TECH", b);
  EXPECT_EQ(run({"MAINT", "TECH", "MSGS/OTHER"}), 1);
  EXPECT_FALSE(has("MSGS/TECH", 4));
  EXPECT_EQ(run({"MAINT", "TECH", "MSGS/OTHER"}), 0);
}

// In a command script MAINT returns to the script, whose end gives the exit code.
TEST_F(MaintCommand, InAScriptItReturnsToTheScript) {
  put_all("MSGS/TECH", {msg_spec{3}, msg_spec{4}});
  write("NIGHT.LST", "kdups -n tech\r\nfastkdup tech\r\nmaint tech\r\n");
  std::string printed;
  int rc = testing_support::run_zv_binary({"FILE", "NIGHT.LST"}, tmp.path(), printed);
  EXPECT_EQ(rc, 0);
  EXPECT_NE(printed.find("    Marked SENT #0004 - Keeping #0003\n"), std::string::npos);
  EXPECT_NE(printed.find("    Deleted #0004 - Keeping #0003\n"), std::string::npos);
  size_t commands = 0;
  for (size_t p = printed.find("Performing"); p != std::string::npos;
       p = printed.find("Performing", p + 1))
    ++commands;
  EXPECT_EQ(commands, 3u);
  EXPECT_FALSE(has("MSGS/TECH", 4));
}

// The real binary on a scratch tree, under one of the other names of the command.
TEST_F(MaintCommand, EndToEndOnARealTree) {
  auto message = [](int n, const char* subject, const char* date) {
    msg_spec s{n};
    s.subject = subject;
    s.date = date;
    return s;
  };
  put_all("MSGS/TECH",
          {message(2, "Hi", "01 Jan 88 10:00:00"), message(3, "Hi", "01 Jan 88 10:00:00"),
           message(5, "Re: Hi", "02 Jan 88 10:00:00")});
  std::string printed;
  int rc = testing_support::run_zv_binary({"kdups", "TECH"}, tmp.path(), printed);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(printed, "Zelvanor - Revision: 3.31P\n\n" + std::string(HEADING) +
                         dir_block("MSGS/TECH", 3, "    Deleted #0003 - Keeping #0002\n"));
  EXPECT_FALSE(has("MSGS/TECH", 3));
  EXPECT_EQ(header("MSGS/TECH", 5).reply_to, 0);  // its predecessor 3 was killed
  rc = testing_support::run_zv_binary({"kdups", "TECH"}, tmp.path(), printed);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(header("MSGS/TECH", 5).reply_to, 2);
  EXPECT_EQ(header("MSGS/TECH", 2).next_reply, 5);
  EXPECT_NE(printed.find("    Linked Message #0002 to #0005\n"), std::string::npos);
}

// MAINT on areas held in memory: the duplicate of one area goes and its reply is linked,
// and an area whose base another program holds locked is skipped with its line, the
// run ending with exit code 2.
TEST(MaintOnMemoryBases, DuplicatesGoRepliesLinkAndALockedAreaIsSkipped) {
  memory_disk d;
  d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL /MAIL\r\n");
  d.put("/AREAS.BBS", "Board ! Sysop\r\n/TECH TECH 100/5\r\n/CHAT CHAT 100/6\r\n");
  for (const char* dir : {"/MAIL", "/TECH", "/CHAT"}) EXPECT_TRUE(d.make_directory(dir));
  memory_bases bases;
  auto message = [](const char* subject, const char* msgid, const char* reply) {
    msg_header h;
    set_field(h.from_user, "Writer");
    set_field(h.to_user, "All");
    set_field(h.subject, subject);
    set_field(h.date_time, "05 Mar 89 14:22:07");
    std::string text = std::string("\x01MSGID: ") + msgid + "\r";
    if (*reply) text += std::string("\x01REPLY: ") + reply + "\r";
    return std::make_pair(h, text + "Text\r");
  };
  memory_area& tech = bases.area("/TECH");
  for (auto [n, m] : {std::pair{2, message("Hello", "100/2 1", "")},
                      std::pair{3, message("Hello", "100/2 1", "")},
                      std::pair{4, message("Re: Hello", "100/3 1", "100/2 1")}})
    tech.put(n, m.first, m.second);
  bases.area("/CHAT").put(2, message("Chat", "100/2 2", "").first, "Text\r");
  std::unique_ptr<message_base> holder = bases.open("/CHAT");
  std::unique_ptr<base_lock> held = holder->lock();  // another program holds CHAT

  session_state session;
  command_context ctx(d, session);
  ctx.bases = &bases;
  std::vector<std::string> words{"MAINT", "TECH", "CHAT"};
  ::testing::internal::CaptureStdout();
  int code = maint_command(ctx, words);
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(code, static_cast<int>(exit_code::failed)) << out;
  EXPECT_EQ(tech.numbers(), (std::vector<int>{2, 4})) << out;
  EXPECT_EQ(tech.header(4).reply_to, 2);
  EXPECT_EQ(tech.header(2).next_reply, 4);
  EXPECT_NE(out.find("Cannot read directory '/CHAT'"), std::string::npos) << out;
  EXPECT_EQ(bases.area("/CHAT").numbers(), (std::vector<int>{2}));
}

}  // namespace
}  // namespace zv
