/*
 * Checks the request parser and the two matchers with tables of input and expected result.
 * commands_text flattens a parsed request into one string, so that a row can state verbs,
 * arguments, rescans and their order at once. The limits on line length and command count are
 * tested apart from the tables, with generated input.
 */
#include "import/areafix_request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// The commands as "verb argument rescan" words, for the table.
std::string commands_text(const areafix_request& r) {
  // Indexed by the value of areafix_verb, so the names must keep the order of the enum. A verb
  // added there needs its name at the same place here, or the later ones are misnamed and the last
  // index runs past the array.
  static const char* const VERBS[] = {"link",     "unlink",   "rescan", "list",   "query",
                                      "unlinked", "help",     "pause",  "resume", "rescan_all",
                                      "password", "compress", "unknown"};
  std::string out;
  for (const areafix_command& c : r.commands) {
    out += VERBS[static_cast<int>(c.verb)];
    if (!c.argument.empty()) out += " " + c.argument;
    // Prints a stored 0 as "R=0" and nothing for an empty rescan, which is how the rows tell
    // "+TECH,r" from "+TECH,R=0".
    if (c.rescan) out += " R=" + std::to_string(*c.rescan);
    out += "|";
  }
  return out;
}

TEST(AreafixRequest, OneCommandPerLine) {
  using namespace std::string_literals;
  struct row {
    // A std::string rather than a const char*, because one row holds a NUL in its middle and must
    // reach the parser whole.
    std::string text;
    const char* commands;
  };
  const row rows[] = {
      {"+linux.talk\rsysops\r-FIDO.*\r", "link LINUX.TALK|link SYSOPS|unlink FIDO.*|"},
      {"  +Tech  \r\n\r\n\tchat\n", "link TECH|link CHAT|"},  // blanks, blank lines, LF
      {"+TECH,R=20\r+TECH,r\r=TECH,R=5\r+TECH,R=\r+TECH,R=-1\r+TECH,X\r-TECH,R=2\r=TECH\r",
       "link TECH R=20|link TECH R=0|rescan TECH R=5|unknown|unknown|unknown|unknown|unknown|"},
      // none asked for: no rescan (",R" alone is as many as the robot sends)
      {"+TECH,R=0\r=TECH,R=0\r+TECH,R=00\r", "link TECH|unknown|link TECH|"},
      {"%list\r%Query\r%LINKED\r%UNLINKED\r%help\r%PAUSE\r%passive\r%RESUME\r%active\r%RESCAN\r",
       "list|query|query|unlinked|help|pause|pause|resume|resume|rescan_all|"},
      {"%PWD NewOne\r%COMPRESS zip\r%COMPRESS ?\r%PWD\r%PWD a b\r%LIST x\r%NOSUCH\r",
       "password NewOne|compress zip|compress ?|unknown|unknown|unknown|unknown|"},
      // kludges skipped; the tear line ends the request
      {"\x01MSGID: 1:1/1 1\r+A\r--- editor\r+B\r * Origin: x (1:1/1)\r", "link A|"},
      {"+A\r---\r+B", "link A|"},
      // a NUL ends the text; bytes that are no tag make no command of a tag
      {"+A\0+B"s, "link A|"},
      {"+\x81\x82\r+\r-\r+A,B\r", "unknown|unknown|unknown|unknown|"},
  };
  for (const row& r : rows) {
    // The subject carries no switches, so the commands compared come from the text alone.
    areafix_request got = parse_areafix_request("pw", r.text);
    EXPECT_EQ(commands_text(got), r.commands) << r.text;
  }
}

TEST(AreafixRequest, SubjectAndAnswerLines) {
  // "-l" shows that switches ignore case, and "-R=5" that an unknown one adds no command.
  areafix_request r = parse_areafix_request("  Secret -l -Q -R=5 ", "+A\r");
  EXPECT_EQ(r.password, "Secret");
  EXPECT_EQ(commands_text(r), "list|query|link A|");
  EXPECT_EQ(parse_areafix_request("", "").password, "");
  // the line for the answer: printable, bounded
  r = parse_areafix_request("pw", "  +A\x07" + std::string(200, 'B') + "\r");
  // Stops the test here if the list is empty, before commands[0] is read.
  ASSERT_EQ(r.commands.size(), 1u);
  EXPECT_EQ(r.commands[0].verb, areafix_verb::unknown);
  // The leading blanks go before the cut and the control byte becomes "?": "+A?" is 3 characters,
  // so 67 of the 200 B's fill the line to 70.
  EXPECT_EQ(r.commands[0].line, "+A?" + std::string(AREAFIX_LINE_CHARS - 3, 'B'));
  // a flood of lines is answered for the first AREAFIX_COMMANDS
  std::string many;
  for (int i = 0; i < 600; ++i) many += "+A\r";
  r = parse_areafix_request("pw", many);
  EXPECT_EQ(r.commands.size(), AREAFIX_COMMANDS);
  EXPECT_TRUE(r.truncated);
}

TEST(AreafixRequest, RobotNamesAndTagPatterns) {
  const std::vector<std::string> more{"ConfMgr"};
  for (const char* name : {"AreaFix", "areafix", " AREAMGR ", "confmgr"})
    EXPECT_TRUE(is_areafix_name(name, more)) << name;
  // "AreaFixer" shows that the whole name must match, not just its beginning.
  for (const char* name : {"AreaFixer", "Sysop", ""})
    EXPECT_FALSE(is_areafix_name(name, more)) << name;
  struct row {
    const char* pattern;
    const char* tag;
    bool matches;
  };
  // A dot stands for itself: "FIDO.*" does not match FIDONET, and "*.*.*" needs two dots where
  // "A.B" has one. '*' may match nothing, '?' may not.
  const row rows[] = {
      {"FIDO.*", "fido.sysop", true},
      {"FIDO.*", "FIDONET", false},
      {"*", "", true},
      {"?", "", false},
      {"L?NUX", "LINUX", true},
      {"*TALK", "LINUX.TALK", true},
      {"*.*.*", "A.B", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
      {"TECH", "tech", true},
      {"TECH", "TECH2", false},
  };
  for (const row& r : rows)
    EXPECT_EQ(tag_matches(r.pattern, r.tag), r.matches) << r.pattern << " " << r.tag;
}

}  // namespace
}  // namespace zv
