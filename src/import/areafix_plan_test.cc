#include "import/areafix_plan.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

const ftn_address LINK{2, 5020, 300, 0};

// Areas TECH (linked to LINK, group A), CHAT (no group), LINUX.TALK and LINUX.DEV
// (group B), SECRET (group C), BAD_MSGS; LINK has the groups AB.
area_table hub() {
  area_table t;
  auto add = [&](const char* tag, bool linked, uint8_t flags = 0) {
    area_entry e;
    e.tag = tag;
    e.flags = flags;
    if (linked) e.links.push_back({LINK, tag});
    e.links.push_back({{2, 5020, 1, 0}, tag});
    t.entries.push_back(e);
  };
  add("TECH", true);
  add("CHAT", false);
  add("LINUX.TALK", false);
  add("LINUX.DEV", false);
  add("SECRET", false);
  add("OLDSECRET", true);  // in group C, linked by the sysop's hand
  add("BAD_MSGS", false, AREA_BAD_MSGS);
  t.area_count = static_cast<int>(t.entries.size());
  t.groups = {
      {'A', {"TECH"}, 1}, {'B', {"LINUX.TALK", "LINUX.DEV"}, 2}, {'C', {"SECRET", "OLDSECRET"}, 3}};
  link_settings s;
  s.address = LINK;
  s.areafix = link_areafix{"Secret", "AB"};
  t.link_table.push_back(s);
  return t;
}

std::string changes_text(const areafix_plan& p) {
  std::string out;
  for (const areas_change& c : p.changes)
    out += (c.kind == areas_change_kind::add_link ? "+" : "-") + c.tag + " ";
  for (const areafix_rescan& r : p.rescans)
    out += "R" + std::to_string(r.count) + ":" + r.tag + " ";
  return out;
}

std::string answer_text(const areafix_plan& p) {
  std::string out;
  for (const std::string& line : p.answer) out += line + "\n";
  return out;
}

TEST(AreafixPlan, EachCommandAnswersAndChanges) {
  struct row {
    const char* text;
    const char* changes;
    const char* answer;
  };
  const row rows[] = {
      {"+chat\rTECH\r-TECH\r-CHAT\r-CHAT\r", "+CHAT -TECH -CHAT ",
       "+chat: CHAT linked\nTECH: TECH is linked already\n-TECH: TECH unlinked\n"
       "-CHAT: CHAT unlinked\n-CHAT: CHAT is not linked\n"},
      {"+LINUX.*\r-*\r", "+LINUX.TALK +LINUX.DEV -TECH -LINUX.TALK -LINUX.DEV -OLDSECRET ",
       "+LINUX.*: LINUX.TALK linked\n+LINUX.*: LINUX.DEV linked\n-*: TECH unlinked\n"
       "-*: LINUX.TALK unlinked\n-*: LINUX.DEV unlinked\n-*: OLDSECRET unlinked\n"},
      // outside its groups, or not carried, or never linkable
      {"+SECRET\r+NOSUCH\r+NO.*\r+BAD_MSGS\r", "",
       "+SECRET: SECRET is not open to your system, refused\n+NOSUCH: no area here has this tag\n"
       "+NO.*: no area here matches it\n+BAD_MSGS: BAD_MSGS is not open to your system, refused\n"},
      {"+CHAT,R=5\r=TECH,R=500\r=CHAT,R=1\r+LINUX.DEV\r%RESCAN\r",
       "+CHAT +LINUX.DEV R5:CHAT R100:TECH R1:CHAT R100:CHAT R100:LINUX.DEV ",
       "+CHAT,R=5: CHAT linked\n+CHAT,R=5: the last 5 messages of CHAT go out again\n"
       "=TECH,R=500: the last 100 messages of TECH go out again\n"
       "=CHAT,R=1: the last message of CHAT goes out again\n+LINUX.DEV: LINUX.DEV linked\n"
       "%RESCAN: the last 100 messages of CHAT go out again\n"
       "%RESCAN: the last 100 messages of LINUX.DEV go out again\n"},
      {"%LIST\r", "",
       "%LIST:\n* TECH\n  CHAT\n  LINUX.TALK\n  LINUX.DEV\n* OLDSECRET\n5 areas (* linked)\n"},
      {"%QUERY\r%UNLINKED\r", "",
       "%QUERY:\n  TECH\n  OLDSECRET\n2 areas\n%UNLINKED:\n  CHAT\n  LINUX.TALK\n  LINUX.DEV\n3 "
       "areas\n"},
      {"%PWD NewPass\r%COMPRESS ?\r%COMPRESS zip\r%COMPRESS rar\r%BOGUS\r", "",
       "%PWD: your AreaFix password is changed\n%COMPRESS ?: ARC ZIP NONE\n"
       "%COMPRESS zip: your mail is packed with ZIP from now on\n"
       "%COMPRESS rar: not offered, refused (ARC ZIP NONE)\n%BOGUS: not understood, nothing "
       "done\n"},
  };
  const area_table t = hub();
  areafix_policy policy{{"ARC", "ZIP", "NONE"}, 100, {}};
  for (const row& r : rows) {
    areafix_plan p = plan_areafix(parse_areafix_request("secret", r.text), LINK, t, policy);
    EXPECT_FALSE(p.refused);
    EXPECT_EQ(changes_text(p), r.changes) << r.text;
    EXPECT_EQ(answer_text(p), r.answer) << r.text;
  }
  areafix_plan p = plan_areafix(
      parse_areafix_request("secret", "%PAUSE\r%HELP\r%PWD x\r%COMPRESS none\r"), LINK, t, policy);
  EXPECT_EQ(p.paused, true);
  EXPECT_TRUE(p.send_help);
  EXPECT_EQ(p.password, "x");
  EXPECT_EQ(p.packer, "NONE");
  EXPECT_EQ(
      plan_areafix(parse_areafix_request("secret", "%PAUSE\r%RESUME\r"), LINK, t, policy).paused,
      false);
}

// A plain tag not carried here goes on to the first uplink whose new areas create
// themselves here; without such an uplink, or for a pattern, an unlink or a tag that
// cannot name an area, the request line is answered as before. An unlink of a tag asked
// for (in this request or waiting in the forward queue) takes the link off the waiting.
TEST(AreafixPlan, AreasNotCarriedGoOnToTheUplink) {
  const ftn_address UP{2, 5020, 1, 0}, OTHER{2, 5020, 2, 0};
  struct row {
    bool uplink, creates;  // -FORWARD= for UP; -AUTOCREATE= listing UP
    const char* text;
    const char* forwards;
    const char* answer;
    const char* waiting = "";    // the tag the link waits for in the forward queue
    const char* withdrawn = "";  // the tag it then waits for no more
  };
  const std::string LONG(65, 'X');
  const std::string long_line = "+" + LONG + "\r";
  const row rows[] = {
      {true, true, "+NEWS\r+news\r", "NEWS@2:5020/1 ",
       "+NEWS: not carried here, asked for at 2:5020/1; linked to you when its first mail "
       "arrives\n+news: not carried here, asked for at 2:5020/1; linked to you when its first "
       "mail arrives\n"},
      {true, false, "+NEWS\r", "", "+NEWS: no area here has this tag\n"},
      {false, true, "+NEWS\r", "", "+NEWS: no area here has this tag\n"},
      {true, true, "+NEW*\r-NEWS\r", "",
       "+NEW*: no area here matches it\n-NEWS: no area here has this tag\n"},
      {true, true, long_line.c_str(), "", ""},
      // a carried area is linked as ever
      {true, true, "+CHAT\r", "", "+CHAT: CHAT linked\n"},
      {true, true, "+NEWS\r-news\r", "",
       "+NEWS: not carried here, asked for at 2:5020/1; linked to you when its first mail "
       "arrives\n-news: not carried here; you no longer wait for it\n"},
      {true, true, "-NEWS\r", "", "-NEWS: not carried here; you no longer wait for it\n", "NEWS",
       "NEWS"},
      {true, true, "-NEWS\r+NEWS\r", "NEWS@2:5020/1 ", "", "NEWS", ""},
      {true, true, "-OTHER\r", "", "-OTHER: no area here has this tag\n", "NEWS", ""},
  };
  for (const row& r : rows) {
    areafix_policy policy{{}, 100, {}};
    if (*r.waiting) policy.waiting = {r.waiting};
    area_table t = hub();
    link_settings other;
    other.address = OTHER;
    other.uplink = link_uplink{"NotThisOne"};  // it creates no areas here
    t.link_table.push_back(other);
    link_settings up;
    up.address = UP;
    if (r.uplink) up.uplink = link_uplink{"UpPass"};
    t.link_table.push_back(up);
    if (r.creates) t.auto_create.push_back({"/srv/%t", {UP}, 9});
    areafix_plan p = plan_areafix(parse_areafix_request("secret", r.text), LINK, t, policy);
    std::string forwards;
    for (const areafix_forward& f : p.forwards) forwards += f.tag + "@" + format_address(f.uplink) + " ";
    EXPECT_EQ(forwards, r.forwards) << r.text;
    std::string withdrawn;
    for (const std::string& tag : p.withdrawn) withdrawn += tag;
    EXPECT_EQ(withdrawn, r.withdrawn) << r.text;
    if (*r.answer) {
      EXPECT_EQ(answer_text(p), r.answer) << r.text;
    }
  }
}

// A wrong password or a system without AreaFix access changes nothing.
TEST(AreafixPlan, RefusedRequestsChangeNothing) {
  const area_table t = hub();
  struct row {
    const char* subject;
    ftn_address from;
    const char* answer;
  };
  const row rows[] = {
      {"wrong", LINK, "The password in the subject is wrong: nothing was done\n"},
      {"", LINK, "The password in the subject is wrong: nothing was done\n"},
      {"Secret",
       {2, 5020, 300, 1},
       "2:5020/300.1 is no AreaFix link of this system: nothing was done\n"},
      {"Secret", {2, 5020, 1, 0}, "2:5020/1 is no AreaFix link of this system: nothing was done\n"},
  };
  for (const row& r : rows) {
    areafix_plan p =
        plan_areafix(parse_areafix_request(r.subject, "+CHAT\r%PAUSE\r%PWD x\r"), r.from, t, {});
    EXPECT_TRUE(p.refused);
    EXPECT_EQ(answer_text(p), r.answer);
    EXPECT_TRUE(p.changes.empty());
    EXPECT_FALSE(p.paused || p.password || p.packer || p.send_help);
  }
}

}  // namespace
}  // namespace zv
