#include "import/areafix_robot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "ftn/msg_header.h"
#include "import/import_command.h"
#include "import/import_test_support.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

using import_testing::header_from;
using import_testing::message;
using import_testing::packet_bytes;

// A hub 2:5020/100 whose link 2:5020/2 may use AreaFix (password Secret, groups A) and
// whose link 2:5020/3 may not.
const std::string AREAS =
    "Hub ! Sysop\r\n"
    "; the robot\r\n"
    "-AREAFIX=2:5020/2 Secret A\r\n"
    "-AREAFIXPACKER=ZIP zip -j -q\r\n"
    "-AREAFIXPACKER=NONE\r\n"
    "-AREAFIXRESCAN=50\r\n"
    "-AREAGROUP=B PRIVATE\r\n"
    "TECH TECH 2:5020/3\r\n"
    "CHAT CHAT 2:5020/2 3\r\n"
    "PRIVATE PRIVATE 2:5020/3\r\n";

void lay_down(memory_disk& d, const std::string& areas = AREAS) {
  d.put("/CONFIG.DOG", "NET 5020\r\nNODE 2:5020/100\r\nMAIL MAIL\r\nFILES INBOUND\r\n");
  d.put("/AREAS.BBS", areas);
  for (const char* dir : {"/MAIL", "/INBOUND", "/TECH", "/CHAT", "/PRIVATE"})
    EXPECT_TRUE(d.make_directory(dir));
}

// A packet from node `from` of net 5020 with one netmail to `to` at 2:5020/100.
std::string request_packet(int16_t from, const std::string& to, const std::string& subject,
                           const std::string& text, const std::string& sender = "Link Sysop") {
  packed_msg m = message(text, subject, sender, to);
  m.orig_net = m.dest_net = 5020;
  m.orig_node = from;
  m.dest_node = 100;
  return packet_bytes(header_from(5020, from, 5020, 100), {m});
}

struct mail_message {
  msg_header header;
  std::string text;
};

// The messages of the netmail directory, by number.
std::map<int, mail_message> netmail(memory_disk& d) {
  std::map<int, mail_message> out;
  for (const auto& [name, bytes] : d.files("/MAIL")) {
    if (bytes.size() < MSG_HEADER_SIZE) continue;
    mail_message m;
    decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                      reinterpret_cast<const uint8_t*>(bytes.data()), MSG_HEADER_SIZE),
                  m.header);
    m.text = bytes.substr(MSG_HEADER_SIZE);
    out[std::stoi(name.substr(name.rfind('/') + 1))] = m;
  }
  return out;
}

std::string run_import(disk& fs) {
  return testing_support::run_quietly(import_command, fs, {"IMPORT", "AREAS.BBS"});
}

// One request that links, unlinks, pauses, picks a packer, changes the password and asks
// for a rescan: the areas file gets exactly these lines, the link one answer line per
// request line, the queue the rescan; the request stays, marked received, and a second
// run answers nothing.
TEST(AreafixRobot, ARequestIsAnsweredChangedAndMarked) {
  memory_disk d;
  lay_down(d);
  d.put("/INBOUND/00000001.PKT",
        request_packet(2, "AreaFix", "secret",
                       "\x01MSGID: 2:5020/2 12345678\r+TECH,R=10\r-chat\r%PAUSE\r%COMPRESS zip\r"
                       "+PRIVATE\r%PWD NewOne\r%HELP\r--- tear\r+CHAT\r"));
  std::string console = run_import(d);
  EXPECT_EQ(*d.get("/AREAS.BBS"),
            "Hub ! Sysop\r\n"
            "; the robot\r\n"
            "-AREAFIX=2:5020/2 NewOne A\r\n"
            "-AREAFIXPACKER=ZIP zip -j -q\r\n"
            "-AREAFIXPACKER=NONE\r\n"
            "-AREAFIXRESCAN=50\r\n"
            "-AREAGROUP=B PRIVATE\r\n"
            "TECH TECH 2:5020/3 2:5020/2\r\n"
            "CHAT CHAT 3\r\n"
            "PRIVATE PRIVATE 2:5020/3\r\n"
            "-PAUSED=2:5020/2\r\n"
            "-PACKER=2:5020/2 zip -j -q\r\n");
  EXPECT_EQ(d.get("/AREAS.BBS.rescan").value_or(""), "TECH 2:5020/2 10\n");
  for (const char* line :
       {"AreaFix request MAIL/1.MSG from 2:5020/2: 7 commands\n",
        "AreaFix: 2:5020/2 linked to TECH\n", "AreaFix: 2:5020/2 unlinked from CHAT\n",
        "AreaFix: 2:5020/2 paused\n", "AreaFix: 2:5020/2 given a new AreaFix password\n",
        "AreaFix: 2:5020/2 given -PACKER=zip -j -q\n",
        "AreaFix: 2:5020/2 gets the last 10 messages of TECH again with the next EXPORT\n",
        "AreaFix: 2:5020/2 refused PRIVATE, which is in none of its groups\n",
        "AreaFix answer MAIL/2.MSG written, request MAIL/1.MSG marked received\n"})
    EXPECT_NE(console.find(line), std::string::npos) << line << "\nin\n" << console;
  EXPECT_EQ(console.find("NewOne"), std::string::npos);

  auto mail = netmail(d);
  ASSERT_EQ(mail.size(), 2u);
  EXPECT_TRUE(mail[1].header.attribute & MSG_RECEIVED);
  const mail_message& answer = mail[2];
  EXPECT_EQ(field_text(answer.header.from_user), "AreaFix");
  EXPECT_EQ(field_text(answer.header.to_user), "Link Sysop");
  EXPECT_EQ(answer.header.dest_node, 2);
  EXPECT_EQ(answer.header.orig_node, 100);
  EXPECT_EQ(answer.header.attribute, MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT);
  EXPECT_EQ(answer.text.find("\x01INTL"), std::string::npos);
  EXPECT_NE(answer.text.find("\r\x01REPLY: 2:5020/2 12345678\r"), std::string::npos);
  EXPECT_EQ(answer.text.rfind("\x01MSGID: 2:5020/100 ", 0), 0u);
  for (const char* kludge : {"\x01TZUTC: ", "\x01" "CHRS: ", "\x01PID: "})
    EXPECT_NE(answer.text.find(kludge), std::string::npos) << kludge;
  std::string lines = answer.text.substr(answer.text.find("+TECH,R=10:"));
  EXPECT_EQ(lines.substr(0, lines.find("\r\r")),
            "+TECH,R=10: TECH linked\r"
            "+TECH,R=10: the last 10 messages of TECH go out again\r"
            "-chat: CHAT unlinked\r"
            "%PAUSE: your system gets no echomail until %RESUME\r"
            "%COMPRESS zip: your mail is packed with ZIP from now on\r"
            "+PRIVATE: PRIVATE is not open to your system, refused\r"
            "%PWD: your AreaFix password is changed\r"
            "%HELP: the help text follows");
  EXPECT_NE(answer.text.find("\r\rSend a netmail to AreaFix"), std::string::npos);
  EXPECT_EQ(answer.text.find("NewOne"), std::string::npos);

  // Nothing is answered twice; %RESUME and %COMPRESS NONE undo what was set.
  std::string again = run_import(d);
  EXPECT_EQ(again.find("AreaFix"), std::string::npos) << again;
  EXPECT_EQ(netmail(d).size(), 2u);
  d.put("/INBOUND/00000002.PKT",
        request_packet(2, "areamgr", "NEWONE",
                       "%RESUME\r%compress none\r=TECH,R=30\r=TECH,R=5\r"));
  run_import(d);
  // Rescans of one area for one link are one, with the most messages any asked for.
  EXPECT_EQ(d.get("/AREAS.BBS.rescan").value_or(""), "TECH 2:5020/2 30\n");
  std::string areas = *d.get("/AREAS.BBS");
  EXPECT_EQ(areas.find("-PAUSED="), std::string::npos) << areas;
  EXPECT_NE(areas.find("\r\n-PACKER=2:5020/2 NONE\r\n"), std::string::npos) << areas;
  EXPECT_EQ(field_text(netmail(d)[4].header.from_user), "areamgr");
  d.put("/INBOUND/00000003.PKT", request_packet(2, "AreaFix", "NewOne", "%QUERY\r"));
  std::string one = run_import(d);
  EXPECT_NE(one.find("AreaFix request MAIL/5.MSG from 2:5020/2: 1 command\n"), std::string::npos)
      << one;
}

// A wrong password, a system that is no AreaFix link, and what is no request (another
// addressee, a local message, mail for another system, a robot's message to the robot)
// change nothing; the first two get one refusal line each and a line on the console.
TEST(AreafixRobot, RefusalsChangeNothing) {
  struct row {
    int16_t from;
    const char* to;
    const char* subject;
    const char* answer;  // nullptr: not taken for a request
    const char* console;
    const char* sender = "Link Sysop";
  };
  const row rows[] = {
      {2, "AreaFix", "wrong", "The password in the subject is wrong: nothing was done\r",
       "AreaFix request MAIL/1.MSG from 2:5020/2 refused: The password in the subject is "
       "wrong: nothing was done\n"},
      {3, "AreaFix", "Secret", "2:5020/3 is no AreaFix link of this system: nothing was done\r",
       "AreaFix request MAIL/1.MSG from 2:5020/3 refused: 2:5020/3 is no AreaFix link of this "
       "system: nothing was done\n"},
      {2, "Sysop", "Secret", nullptr, nullptr},
      {2, "AreaFixer", "Secret", nullptr, nullptr},
      // Answering another robot would start an endless exchange of refusals.
      {2, "AreaFix", "AreaFix answer", nullptr, nullptr, "AreaFix"},
      {2, "areafix", "Secret", nullptr, nullptr, "AREAMGR"},
  };
  for (const row& r : rows) {
    memory_disk d;
    lay_down(d);
    d.put("/INBOUND/00000001.PKT", request_packet(r.from, r.to, r.subject, "+TECH\r-CHAT\r", r.sender));
    std::string console = run_import(d);
    EXPECT_EQ(*d.get("/AREAS.BBS"), AREAS) << r.subject;
    EXPECT_FALSE(d.get("/AREAS.BBS.rescan")) << r.subject;
    auto mail = netmail(d);
    if (!r.answer) {
      EXPECT_EQ(mail.size(), 1u) << r.to;
      EXPECT_FALSE(mail[1].header.attribute & MSG_RECEIVED) << r.to;
      EXPECT_EQ(console.find("AreaFix"), std::string::npos) << console;
      continue;
    }
    ASSERT_EQ(mail.size(), 2u) << r.subject;
    EXPECT_NE(mail[2].text.find(std::string("\r") + r.answer + "\r\n---"), std::string::npos)
        << mail[2].text;
    EXPECT_NE(console.find(r.console), std::string::npos) << console;
  }
  // A change the file cannot take (an area line at the length the reader reads) is said
  // in the answer and on the console; the rest of the request goes on.
  {
    memory_disk d;
    const std::string full = "Hub ! S\r\n-AREAFIX=2:5020/2 Secret\r\nTECH TECH" +
                             std::string(AREAS_LINE - 12, ' ') + "3\r\nCHAT CHAT 3\r\n";
    lay_down(d, full);
    d.put("/INBOUND/00000001.PKT", request_packet(2, "AreaFix", "Secret", "+TECH\r+CHAT\r"));
    std::string console = run_import(d);
    EXPECT_NE(console.find("AreaFix: 2:5020/2 not linked to TECH: the area line would be too long\n"),
              std::string::npos)
        << console;
    EXPECT_NE(d.get("/AREAS.BBS")->find("\r\nCHAT CHAT 3 2:5020/2\r\n"), std::string::npos);
    EXPECT_NE(netmail(d)[2].text.find(
                  "\rNot done: your system linked to TECH: the area line would be too long\r"),
              std::string::npos)
        << netmail(d)[2].text;
  }
  // Without any -AREAFIX= line the robot is not at work: a request stays as it is.
  memory_disk d;
  lay_down(d, "Hub ! Sysop\r\nTECH TECH 2:5020/3\r\n");
  d.put("/INBOUND/00000001.PKT", request_packet(2, "AreaFix", "Secret", "+TECH\r"));
  run_import(d);
  EXPECT_EQ(netmail(d).size(), 1u);
  EXPECT_FALSE(netmail(d)[1].header.attribute & MSG_RECEIVED);
}

// A run killed at any disk operation, then a whole run: the request is answered exactly
// once, marked, and the areas file is the one an undisturbed run leaves (the file is the
// old or the new one in between, never a mixture).
TEST(AreafixRobot, AKillAnywhereNeitherLosesNorAnswersTwice) {
  auto make = [](memory_disk& d) {
    lay_down(d);
    d.put("/INBOUND/00000001.PKT",
          request_packet(2, "AreaFix", "Secret", "+TECH\r-CHAT\r%PAUSE\r+TECH,R=5\r"));
  };
  memory_disk clean;
  make(clean);
  fault_disk counting(clean);
  run_import(counting);
  const std::string want = *clean.get("/AREAS.BBS");
  ASSERT_NE(want, AREAS);
  for (int n = 1; n <= counting.ops; ++n) {
    memory_disk d;
    make(d);
    fault_disk killed(d);
    killed.fail_op_at = n;
    killed.killed_at_fail = true;
    run_import(killed);
    std::string between = *d.get("/AREAS.BBS");
    EXPECT_TRUE(between == AREAS || between == want) << n << ": " << killed.failed_op;
    run_import(d);
    const std::string failed = std::to_string(n) + ": " + killed.failed_op;
    EXPECT_EQ(*d.get("/AREAS.BBS"), want) << failed;
    EXPECT_EQ(d.get("/AREAS.BBS.rescan").value_or(""), "TECH 2:5020/2 5\n") << failed;
    // (A kill between storing the netmail and deleting its packet tosses the request
    // twice: its copy is known by the answer's MSGID and only marked.)
    int answers = 0, requests = 0, marked = 0;
    for (const auto& [number, m] : netmail(d)) {
      answers += field_text(m.header.from_user) == "AreaFix";
      requests += field_text(m.header.to_user) == "AreaFix";
      marked += (m.header.attribute & MSG_RECEIVED) != 0;
    }
    EXPECT_EQ(answers, 1) << failed;
    EXPECT_GE(requests, 1) << failed;
    EXPECT_EQ(marked, requests) << failed;
    EXPECT_FALSE(d.get("/AREAS.BBS.zvnew")) << failed;
  }
}

// Echomail a rescan sent is stored as sent, so that EXPORT never passes it on; the
// kludge counts among the lines that begin the text only.
TEST(AreafixRobot, RescannedEchomailIsStoredAsSent) {
  memory_disk d;
  lay_down(d);
  std::vector<packed_msg> msgs;
  for (const char* text : {"AREA:TECH\r\x01MSGID: 2:5020/2 1\r\x01RESCANNED 2:5020/2\rOld\r",
                           "AREA:TECH\r\x01MSGID: 2:5020/2 2\rNew\r\x01RESCANNED 2:5020/2\r"}) {
    packed_msg m = message(text, "Subject");
    m.orig_net = m.dest_net = 5020;
    m.orig_node = 2;
    m.dest_node = 100;
    msgs.push_back(m);
  }
  d.put("/INBOUND/00000001.PKT", packet_bytes(header_from(5020, 2, 5020, 100), msgs));
  run_import(d);
  auto attribute = [&](const char* path) {
    std::string bytes = d.get(path).value_or("");
    msg_header h;
    if (bytes.size() >= MSG_HEADER_SIZE)
      decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                        reinterpret_cast<const uint8_t*>(bytes.data()), MSG_HEADER_SIZE),
                    h);
    return h.attribute;
  };
  EXPECT_TRUE(attribute("/TECH/2.MSG") & MSG_SENT);
  EXPECT_FALSE(attribute("/TECH/3.MSG") & MSG_SENT);
  EXPECT_TRUE(d.get("/TECH/3.MSG"));
}

// A link that asked for an area not carried here and then unlinks it no longer waits for
// it: the area the uplink's first mail creates is not linked to it. The others still wait.
TEST(AreafixRobot, AnUnlinkTakesTheLinkOffTheForwardQueue) {
  memory_disk d;
  lay_down(d, AREAS + "-FORWARD=2:5020/1 UpPw\r\n-AUTOCREATE=/%t 2:5020/1\r\n");
  d.put("/AREAS.BBS.forward", "NEWS 2:5020/2 2:5020/1\nNEWS 2:5020/3 2:5020/1\n");
  d.put("/INBOUND/00000001.PKT", request_packet(2, "AreaFix", "Secret", "-NEWS\r"));
  std::string console = run_import(d);
  EXPECT_EQ(d.get("/AREAS.BBS.forward").value_or(""), "NEWS 2:5020/3 2:5020/1\n");
  EXPECT_NE(console.find("AreaFix: 2:5020/2 no longer waits for NEWS\n"), std::string::npos)
      << console;
  EXPECT_NE(netmail(d)[2].text.find("\r-NEWS: not carried here; you no longer wait for it\r"),
            std::string::npos);
}

}  // namespace
}  // namespace zv
