#include "post/post_command.h"

#include <gtest/gtest.h>

#include "base/fatal.h"
#include "testing/memory_base.h"
#include "testing/memory_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

// POST's exit code, a fatal end's too, and what it printed.
int run_post(command_context& ctx, std::vector<std::string>& words, std::string& out) {
  ::testing::internal::CaptureStdout();
  int code = -1;
  try {
    code = post_command(ctx, words);
  } catch (const fatal_exit& e) {
    code = static_cast<int>(e.code);
  }
  out = ::testing::internal::GetCapturedStdout();
  return code;
}

// A system on a disk in memory: CONFIG.DOG, AREAS.BBS (after its board line), the text
// file TEXT ("Hello.") and the directory `dir`, its message bases in memory.
struct post_system {
  post_system(const std::string& config, const std::string& areas, const std::string& dir) {
    d.put("/CONFIG.DOG", config);
    d.put("/AREAS.BBS", "Board ! Sysop\r\n" + areas);
    d.put("/TEXT", "Hello.\n");
    EXPECT_TRUE(d.make_directory(dir));
    ctx.bases = &bases;
  }
  memory_disk d;
  memory_bases bases;
  session_state session;
  command_context ctx{d, session};
};

TEST(StoredText, LineEndsBecomeCarriageReturnsAndTheTextEndsWhereReadersEndIt) {
  struct example {
    const char* name;
    std::string in, want;
  };
  // The length 4 keeps the NUL inside the string; "after" stands apart so that its 'a' does not
  // join the hex escape.
  const example table[] = {
      {"LF line ends", "one\ntwo\n", "one\rtwo\r"},
      {"CR LF line ends", "one\r\ntwo\r\n", "one\rtwo\r"},
      {"CR line ends kept", "one\rtwo\r", "one\rtwo\r"},
      {"a lone CR before a CR LF", "a\r\r\nb", "a\r\rb"},
      {"Ctrl-Z ends the text", "text\n\x1a" "after", "text\r"},
      {"NUL bytes dropped", std::string("a\0b\n", 4), "ab\r"},
      {"empty", "", ""},
  };
  for (const auto& ex : table) EXPECT_EQ(stored_text(ex.in), ex.want) << ex.name;
}

// Which number a post takes, in areas held in memory: the first after the highest, 2 at
// least in an echomail area (1.MSG holds its mark), the next free one when another
// writer took that one (the base's create_free, held by its own test), and none past the
// last number a message can have.
TEST(Post, TakesTheFirstFreeNumberAfterTheHighest) {
  struct example {
    const char* name;
    std::vector<int> before;   // the echo area's numbers
    int posted;                // 0: nothing posted
    const char* console;       // a part of what POST prints
  };
  const example table[] = {
      {"empty area", {}, 2, "Posted ECHO:2.MSG"},
      {"only the marker", {1}, 2, "Posted ECHO:2.MSG"},
      {"after the highest, not in a hole", {1, 2, 9}, 10, "Posted ECHO:10.MSG"},
      {"no number left", {1, 32767}, 0,
       "/ECHO/32768.MSG could not be written: no message number is left - nothing posted"},
  };
  for (const example& ex : table) {
    memory_disk d;
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL /MAIL\r\n");
    d.put("/AREAS.BBS", "Board ! Sysop\r\n/ECHO ECHO 100/5\r\n");
    d.put("/TEXT", "Hello.\n");
    EXPECT_TRUE(d.make_directory("/ECHO"));  // the areas file names existing directories only
    memory_bases bases;
    for (int n : ex.before) bases.area("/ECHO").put(n, msg_header{}, "old\r");
    session_state session;
    command_context ctx(d, session);
    ctx.bases = &bases;
    std::vector<std::string> words{"POST", "-s", "Rules", "-i", "TEXT", "ECHO"};
    std::string out;
    int code = run_post(ctx, words, out);
    EXPECT_NE(out.find(ex.console), std::string::npos) << ex.name << ": " << out;
    std::vector<int> after = bases.area("/ECHO").numbers();
    std::vector<int> want = ex.before;
    if (ex.posted) want.push_back(ex.posted);
    EXPECT_EQ(after, want) << ex.name;
    EXPECT_EQ(code, ex.posted ? 0 : static_cast<int>(exit_code::failed)) << ex.name;
    if (ex.posted) {
      EXPECT_NE(bases.area("/ECHO").text(ex.posted)->find("Hello.\r"), std::string::npos)
          << ex.name;
    }
  }
}

// A post carries its time zone, charset and program after its MSGID: the charset of the
// areas file's -CHARSET= line, else the locale's (read at the start of the process).
TEST(Post, NamesItsCharsetTimeZoneAndProgram) {
  struct example {
    const char* option_line;
    const char* locale_charset;
    const char* chrs;
    bool warned;
  };
  const example table[] = {
      {"", "UTF-8 4", "UTF-8 4", false},
      {"", "CP437 2", "CP437 2", false},
      {"-CHARSET=cp866 2\r\n", "UTF-8 4", "CP866 2", false},
      {"-CHARSET=LATIN-1 9\r\n", "UTF-8 4", "UTF-8 4", true},
  };
  for (const example& ex : table) {
    memory_disk d;
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL /MAIL\r\n");
    d.put("/AREAS.BBS", std::string("Board ! Sysop\r\n") + ex.option_line + "/ECHO ECHO 100/5\r\n");
    d.put("/TEXT", "Hello.\n");
    EXPECT_TRUE(d.make_directory("/ECHO"));
    memory_bases bases;
    session_state session;
    session.settings.charset = ex.locale_charset;
    command_context ctx(d, session);
    ctx.bases = &bases;
    std::vector<std::string> words{"POST", "-s", "Rules", "-i", "TEXT", "ECHO"};
    std::string out;
    ASSERT_EQ(run_post(ctx, words, out), 0) << out;
    EXPECT_EQ(out.find("-CHARSET=LATIN-1 9 is no charset") != std::string::npos, ex.warned) << out;
    std::string text = *bases.area("/ECHO").text(2);
    ASSERT_TRUE(text.starts_with("\x01MSGID: 1:100/1 ")) << text;
    EXPECT_EQ(testing_support::after_written_kludges(text.substr(text.find('\r') + 1), ex.chrs),
              "Hello.\r")
        << ex.option_line;
  }
}

// A post to an area speaks with the own address of the zone of the first node its line
// links, as the line lists it (the links are kept sorted), as EXPORT's copies of it will;
// a point of the fakenet way (-BOSSNODE=) under its 4D address, so that the fakenet
// address never leaves it.
TEST(Post, SpeaksInTheZoneOfTheAreasFirstLink) {
  const char* ZONES = "NET 100\r\nNODE 1:100/1\r\nAKA 2:250/10\r\nMAIL /MAIL\r\n";
  struct example {
    const char* config;
    const char* options;
    const char* links;
    const char* msgid;
  };
  const example table[] = {
      {ZONES, "", "2:250/1 1:100/2", "\x01MSGID: 2:250/10 "},
      {ZONES, "", "1:100/2 2:250/1", "\x01MSGID: 1:100/1 "},
      {ZONES, "", "", "\x01MSGID: 1:100/1 "},
      {"NET 6000\r\nNODE 2:6000/1\r\nMAIL /MAIL\r\n", "-POINTNET=6000\r\n-BOSSNODE=5020/100\r\n",
       "5020/100", "\x01MSGID: 2:5020/100.1 "},
      {"NET 5020\r\nNODE 2:5020/100.1\r\nMAIL /MAIL\r\n", "", "5020/100",
       "\x01MSGID: 2:5020/100.1 "},
  };
  for (const example& ex : table) {
    post_system s(ex.config, std::string(ex.options) + "/ECHO ECHO " + ex.links + "\r\n", "/ECHO");
    std::vector<std::string> words{"POST", "-s", "Rules", "-i", "TEXT", "ECHO"};
    std::string out;
    ASSERT_EQ(run_post(s.ctx, words, out), 0) << out;
    std::string text = *s.bases.area("/ECHO").text(2);
    EXPECT_TRUE(text.starts_with(ex.msgid)) << ex.links << ": " << text;
  }
}

// Netmail names both ends in full: INTL with the nodes, FMPT when this system is a
// point, TOPT for a point addressee; the header carries the nodes alone.
TEST(Post, NetmailNamesBothEndsInItsKludges) {
  const char* NODE = "NET 100\r\nNODE 1:100/1\r\nMAIL /MAIL\r\n";
  const char* POINT = "NET 5020\r\nNODE 2:5020/100.1\r\nMAIL /MAIL\r\n";
  struct example {
    const char* config;
    const char* destination;
    const char* kludges;  // how the text starts
    int16_t orig_net, orig_node, dest_net, dest_node;
  };
  const example table[] = {
      {NODE, "1:100/2", "\x01INTL 1:100/2 1:100/1\r\x01MSGID: 1:100/1 ", 100, 1, 100, 2},
      {NODE, "1:100/1.5", "\x01INTL 1:100/1 1:100/1\r\x01TOPT 5\r\x01MSGID: 1:100/1 ", 100, 1, 100,
       1},
      {POINT, "2:5020/100",
       "\x01INTL 2:5020/100 2:5020/100\r\x01"
       "FMPT 1\r\x01MSGID: 2:5020/100.1 ",
       5020, 100, 5020, 100},
      {POINT, "2:5020/100.2",
       "\x01INTL 2:5020/100 2:5020/100\r\x01"
       "FMPT 1\r\x01TOPT 2\r\x01MSGID: 2:5020/100.1 ",
       5020, 100, 5020, 100},
      {POINT, "1:100/2",
       "\x01INTL 1:100/2 2:5020/100\r\x01"
       "FMPT 1\r\x01MSGID: 2:5020/100.1 ",
       5020, 100, 100, 2},
  };
  for (const example& ex : table) {
    post_system s(ex.config, "", "/MAIL");
    std::vector<std::string> words{"POST", "-s", "Hi", "-i", "TEXT", "-d", ex.destination};
    std::string out;
    ASSERT_EQ(run_post(s.ctx, words, out), 0) << ex.destination << ": " << out;
    std::string text = *s.bases.area("/MAIL").text(1);
    EXPECT_TRUE(text.starts_with(ex.kludges)) << ex.destination << ": " << text;
    msg_header h = s.bases.area("/MAIL").header(1);
    EXPECT_EQ(h.orig_net, ex.orig_net) << ex.destination;
    EXPECT_EQ(h.orig_node, ex.orig_node) << ex.destination;
    EXPECT_EQ(h.dest_net, ex.dest_net) << ex.destination;
    EXPECT_EQ(h.dest_node, ex.dest_node) << ex.destination;
  }
}

// What POST takes from its command line: no control character in a name or the subject
// (the console shows what it posted without one either), and a directory only when it
// is an area's.
TEST(Post, RefusesControlCharactersAndDirectoriesThatAreNoArea) {
  struct example {
    const char* name;
    std::vector<std::string> words;  // after "POST -i TEXT"
    bool posted;
    std::string console;  // a part of what POST prints
    bool locked = false;  // another writer holds the area's lock
  };
  const example table[] = {
      {"escape in the subject", {"-s", "\x1b[2JHi", "ECHO"}, false,
       "The subject (-s) holds a control character - nothing posted\n"},
      {"line end in the sender", {"-s", "Hi", "-f", "Ada\rBob", "ECHO"}, false,
       "The sender (-f) holds a control character - nothing posted\n"},
      {"DEL in the addressee", {"-s", "Hi", "-t", "Bob\x7f", "ECHO"}, false,
       "The addressee (-t) holds a control character - nothing posted\n"},
      {"8-bit letters are names", {"-s", "Gr\xfc\xdf" "e", "-f", "J\xc3\xbcrgen", "ECHO"}, true,
       "from 'J\xc3\xbcrgen' to 'All', subject 'Gr\xfc\xdf" "e'\n"},
      {"a C1 control is shown harmless", {"-s", "A\xc2\x9b" "B", "ECHO"}, true,
       "subject 'A?B'\n"},
      {"the area's directory", {"-s", "Hi", "/ECHO/"}, true, "Posted ECHO:2.MSG"},
      {"a directory of no area", {"-s", "Hi", "/ECHO/../OTHER"}, false,
       "'/ECHO/../OTHER' is a directory but no area of the areas file - nothing posted\n"},
      {"the netmail directory", {"-s", "Hi", "/MAIL"}, false, "is a directory but no area"},
      {"an area another writer holds locked", {"-s", "Hi", "ECHO"}, false,
       "/ECHO/2.MSG could not be written: Resource temporarily unavailable - nothing posted\n",
       true},
  };
  for (const example& ex : table) {
    memory_disk d;
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL /MAIL\r\n");
    d.put("/AREAS.BBS", "Board ! Sysop\r\n/ECHO ECHO 100/5\r\n");
    d.put("/TEXT", "Hello.\n");
    for (const char* dir : {"/ECHO", "/OTHER", "/MAIL"}) EXPECT_TRUE(d.make_directory(dir));
    memory_bases bases;
    session_state session;
    command_context ctx(d, session);
    ctx.bases = &bases;
    bases.area("/ECHO").locked = ex.locked;
    std::vector<std::string> words{"POST", "-i", "TEXT"};
    words.insert(words.end(), ex.words.begin(), ex.words.end());
    std::string out;
    int code = run_post(ctx, words, out);
    EXPECT_NE(out.find(ex.console), std::string::npos) << ex.name << ": " << out;
    EXPECT_EQ(code, ex.posted ? 0 : static_cast<int>(exit_code::failed)) << ex.name;
    size_t stored = 0;
    for (const char* dir : {"/ECHO", "/OTHER", "/MAIL"}) stored += bases.area(dir).numbers().size();
    EXPECT_EQ(stored, ex.posted ? 1u : 0u) << ex.name;
  }
}

}  // namespace
}  // namespace zv
