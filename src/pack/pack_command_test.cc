#include "pack/pack_command.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <map>
#include <set>

#include "base/bytes.h"
#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "ftn/packet_header2.h"
#include "ftn/node_flag.h"
#include "pack/bso_update.h"
#include "pack/pack_test_support.h"
#include "testing/fake_clock.h"
#include "testing/fault_disk.h"
#include "testing/packet_test_support.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using namespace testing_support;

// What a packet holds: its header and the subjects and texts of its whole messages.
struct packet_view {
  // True when the closing zero word was found and is the last thing in the file.
  bool whole = false;
  packet_ends ends;
  std::string password;
  std::vector<std::string> subjects, texts;
};

// Walks the packet message by message. Each early return leaves whole false, so a cut or malformed
// file shows up as such, with the messages read so far.
packet_view read_packet_file(const std::string& path) {
  packet_view v;
  std::string data = read_file(path);
  // The smallest packet is a header and the closing zero word; anything shorter would make the
  // reads below run past the data.
  if (data.size() < PKT_HEADER_SIZE + 2) return v;
  const auto* p = reinterpret_cast<const uint8_t*>(data.data());
  v.ends = read_packet_ends(std::span<const uint8_t, PKT_HEADER_SIZE>(p, PKT_HEADER_SIZE));
  // The password field starts at byte 26 and is 8 bytes long. It has no terminator when full,
  // hence strnlen.
  v.password = std::string(data.data() + 26, strnlen(data.data() + 26, 8));
  size_t pos = PKT_HEADER_SIZE;
  while (pos + 2 <= data.size()) {
    if (get_u16(p + pos) != PACKED_MSG_TYPE) {
      // Trailing bytes after the zero word also make the packet not whole.
      v.whole = get_u16(p + pos) == 0 && pos + 2 == data.size();
      return v;
    }
    // Skips the fixed part of the message. Five zero-terminated strings follow it, of which the
    // fourth is the subject and the fifth the text.
    pos += PACKED_FIXED_SIZE;
    std::string s[5];
    for (std::string& f : s) {
      size_t end = data.find('\0', pos);
      if (end == std::string::npos) return v;
      f = data.substr(pos, end - pos);
      pos = end + 1;
    }
    v.subjects.push_back(s[3]);
    v.texts.push_back(s[4]);
  }
  return v;
}

// System 1:100/1 with links 100/2 and 100/3 (echo area TECH), netmail in MAIL and the
// outbound OUT; the command's current directory.
class Pack : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"MAIL", "OUT", "TECH", "FILES"}) make_dirs(tmp / d);
    write_file(tmp / "CONFIG.DOG", "NET 100\r\nNODE 1:100/1\r\nAKA 2:250/5\r\nMAIL MAIL\r\n");
    areas("");
  }
  void areas(const std::string& extra) {
    write_file(tmp / "AREAS.BBS",
               "Board ! Ada\n-PASSWORD=100/2 secret\nTECH TECHTALK 100/2 100/3\n" + extra);
  }
  // Stores netmail n to (net, node) with the attribute and text.
  void netmail(int n, int16_t net, int16_t node, uint16_t attr, const std::string& subject,
               const std::string& text = "Text\r") {
    msg_header h = pack_testing::netmail_header(subject, attr, net, node);
    uint8_t raw[MSG_HEADER_SIZE];
    encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(raw, MSG_HEADER_SIZE));
    write_file(tmp / ("MAIL/" + std::to_string(n) + ".MSG"),
               std::string(reinterpret_cast<char*>(raw), sizeof raw) + text);
  }
  uint16_t attribute(int n) {
    msg_header h;
    EXPECT_EQ(read_header(system_disk(), tmp / ("MAIL/" + std::to_string(n) + ".MSG"), h), 190);
    return h.attribute;
  }
  std::string run(disk& fs, std::vector<std::string> args = {"AREAS.BBS", "-o", "OUT"}) {
    args.insert(args.begin(), "PACK");
    session_state session;
    command_context ctx(fs, session, system_processes(), clock);
    ::testing::internal::CaptureStdout();
    try {
      result = pack_command(ctx, args);
    } catch (const fatal_exit& e) {
      result = static_cast<int>(e.code);
    }
    return ::testing::internal::GetCapturedStdout();
  }
  std::string run(std::vector<std::string> args = {"AREAS.BBS", "-o", "OUT"}) {
    return run(here, std::move(args));
  }

  scratch_dir tmp;
  rooted_disk here{tmp.path()};  // the disk the command sees, in tmp
  fake_clock clock;              // 2026-03-14 12:00:00 UTC
  int result = -1;
};

TEST_F(Pack, EachMessageGoesIntoThePacketOfItsNodeAndFlavour) {
  areas("-ROUTE=2:250/1 2:*\n-DIRECT=1:100/3.5\n");
  netmail(1, 100, 2, MSG_LOCAL, "normal");
  netmail(2, 100, 3, MSG_CRASH, "crash");
  netmail(3, 100, 2, MSG_HOLD | MSG_KILL_SENT, "hold");
  netmail(4, 100, 2, 0, "direct",
          "\x01"
          "FLAGS DIR\rText\r");
  netmail(5, 1, 2, 0, "zone two", "\x01INTL 2:250/7 1:100/1\rText\r");
  netmail(6, 100, 3, 0, "point", "\x01TOPT 5\rText\r");
  netmail(7, 100, 3, 0, "boss of a point", "\x01TOPT 6\rText\r");
  netmail(8, 100, 1, 0, "for us");
  netmail(9, 100, 2, MSG_SENT, "sent before");
  netmail(10, 300, 1, 0, "nowhere");
  netmail(11, 250, 5, 0, "for our zone-2 address, stored without INTL");
  std::string out = run();
  ASSERT_EQ(result, 0) << out;
  struct row {
    const char* file;
    std::vector<std::string> subjects;
    ftn_address dest;
  } rows[] = {
      {"OUT/00640002.out", {"normal"}, {1, 100, 2, 0}},
      {"OUT/00640002.hut", {"hold"}, {1, 100, 2, 0}},
      {"OUT/00640002.dut", {"direct"}, {1, 100, 2, 0}},
      {"OUT/00640003.cut", {"crash"}, {1, 100, 3, 0}},
      {"OUT/00640003.out", {"boss of a point"}, {1, 100, 3, 0}},
      {"OUT/00640003.pnt/00000005.out", {"point"}, {1, 100, 3, 5}},
      {"OUT.002/00fa0001.out", {"zone two"}, {2, 250, 1, 0}},
  };
  for (const row& r : rows) {
    packet_view p = read_packet_file(tmp / r.file);
    EXPECT_TRUE(p.whole) << r.file;
    EXPECT_EQ(p.subjects, r.subjects) << r.file;
    EXPECT_EQ(p.ends.dest, r.dest) << r.file;
    EXPECT_TRUE(p.ends.type2plus) << r.file;
  }
  EXPECT_EQ(read_packet_file(tmp / "OUT/00640002.out").password, "SECRET");
  // The header has the full year; the Via line the time in UTC, marked so (FTS-4009).
  std::string normal = read_file(tmp / "OUT/00640002.out");
  EXPECT_EQ(get_u16(reinterpret_cast<const uint8_t*>(normal.data()) + 4), 2026);
  EXPECT_TRUE(read_packet_file(tmp / "OUT/00640002.out")
                  .texts.at(0)
                  .ends_with("Text\r\x01Via 1:100/1 @20260314.120000.UTC Zelvanor V3.31P\r"))
      << normal;
  EXPECT_EQ(read_packet_file(tmp / "OUT/00640003.out").password, "");
  // The zone-2 packet comes from the zone-2 address.
  EXPECT_EQ(read_packet_file(tmp / "OUT.002/00fa0001.out").ends.orig, (ftn_address{2, 250, 5, 0}));
  for (int n : {1, 2, 4, 5, 6, 7}) EXPECT_TRUE(attribute(n) & MSG_SENT) << n;
  EXPECT_FALSE(file_exists(tmp / "MAIL/3.MSG"));  // Kill/sent
  for (int n : {8, 10, 11}) EXPECT_FALSE(attribute(n) & MSG_SENT) << n;
  EXPECT_NE(out.find("MAIL:5.MSG -=> 2:250/7 via 2:250/1 (OUT.002/00fa0001.out)\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("MAIL:10.MSG for 1:300/1: no link or -ROUTE= line reaches it"),
            std::string::npos);
  EXPECT_NE(out.find("Packed 7 netmail messages into 7 packets\n"), std::string::npos) << out;
  for (const std::string& n : list_names(tmp / "OUT"))
    EXPECT_EQ(n.find(".bsy"), std::string::npos) << n;

  // Nothing left to do: a second run writes nothing.
  std::string before = read_file(tmp / "OUT/00640002.out");
  out = run();
  EXPECT_NE(out.find("Packed 0 netmail messages into 0 packets"), std::string::npos) << out;
  EXPECT_EQ(read_file(tmp / "OUT/00640002.out"), before);
}

// A point listed by its fakenet address (-POINTNET=6000, 6000/5) is a direct link under
// its 4D name: its netmail goes into its .pnt directory, with its packet password, and
// netmail for a point of ours that no line lists stays.
TEST_F(Pack, APointListedByFakenetGetsItsNetmailUnderIts4DName) {
  write_file(tmp / "AREAS.BBS",
             "Board ! Ada\n-POINTNET=6000\n-PASSWORD=6000/5 ptpass\nTECH TECHTALK 100/2 6000/5\n");
  netmail(1, 100, 1, 0, "to the point", "\x01TOPT 5\rText\r");
  netmail(2, 100, 1, 0, "to another point", "\x01TOPT 6\rText\r");
  netmail(3, 6000, 5, 0, "to its fakenet address");
  std::string out = run();
  ASSERT_EQ(result, 0) << out;
  packet_view p = read_packet_file(tmp / "OUT/00640001.pnt/00000005.out");
  EXPECT_EQ(p.subjects, std::vector<std::string>{"to the point"}) << out;
  EXPECT_EQ(p.ends.dest, (ftn_address{1, 100, 1, 5}));
  EXPECT_EQ(p.password, "PTPASS");
  EXPECT_EQ(read_packet_file(tmp / "OUT/17700005.out").subjects,
            std::vector<std::string>{"to its fakenet address"});
  EXPECT_FALSE(attribute(2) & MSG_SENT);
}

// A point (NODE 2:5020/100.1) keeps its own netmail (the TOPT of its number, as its boss
// and IMPORT's notices write it) and sends the rest, for its boss and for every other
// system, to its boss from its 4D address. A point of the fakenet way (6000/1 under
// -BOSSNODE=100/1) sends from its 4D address too, never from the fakenet one.
TEST_F(Pack, APointKeepsItsOwnNetmailAndSendsTheRestToItsBoss) {
  write_file(tmp / "CONFIG.DOG", "NET 5020\r\nNODE 2:5020/100.1\r\nMAIL MAIL\r\n");
  write_file(tmp / "AREAS.BBS",
             "Board ! Ada\n-PASSWORD=2:5020/100 bosspw\nTECH TECHTALK 2:5020/100\n");
  netmail(1, 5020, 100, 0, "for the point", "\x01INTL 2:5020/100 2:5020/100\r\x01TOPT 1\rText\r");
  netmail(2, 5020, 100, 0, "notice",
          "\x01"
          "FMPT 1\r\x01TOPT 1\rText\r");
  netmail(3, 5020, 100, 0, "for the boss",
          "\x01INTL 2:5020/100 2:5020/100\r\x01"
          "FMPT 1\rText\r");
  netmail(4, 5030, 7, 0, "elsewhere",
          "\x01INTL 2:5030/7 2:5020/100\r\x01"
          "FMPT 1\rText\r");
  std::string out = run();
  ASSERT_EQ(result, 0) << out;
  EXPECT_EQ(list_names(tmp / "OUT"), std::vector<std::string>{"139c0064.out"});
  packet_view p = read_packet_file(tmp / "OUT/139c0064.out");
  EXPECT_EQ(p.subjects, (std::vector<std::string>{"for the boss", "elsewhere"})) << out;
  EXPECT_EQ(p.ends.orig, (ftn_address{2, 5020, 100, 1}));
  EXPECT_EQ(p.ends.dest, (ftn_address{2, 5020, 100, 0}));
  EXPECT_EQ(p.password, "BOSSPW");
  ASSERT_EQ(p.texts.size(), 2u);
  EXPECT_NE(p.texts[1].find("\r\x01Via 2:5020/100.1 @"), std::string::npos) << p.texts[1];
  EXPECT_FALSE(attribute(1) & MSG_SENT);
  EXPECT_FALSE(attribute(2) & MSG_SENT);

  write_file(tmp / "CONFIG.DOG", "NET 6000\r\nNODE 1:6000/1\r\nMAIL MAIL\r\n");
  write_file(tmp / "AREAS.BBS",
             "Board ! Ada\n-POINTNET=6000\n-BOSSNODE=100/1\nTECH TECHTALK 100/1\n");
  netmail(5, 100, 1, 0, "fakenet");
  out = run();
  ASSERT_EQ(result, 0) << out;
  packet_view f = read_packet_file(tmp / "OUT/00640001.out");
  EXPECT_EQ(f.subjects, std::vector<std::string>{"fakenet"}) << out;
  EXPECT_EQ(f.ends.orig, (ftn_address{1, 100, 1, 1}));
  ASSERT_EQ(f.texts.size(), 1u);
  EXPECT_NE(f.texts[0].find("\r\x01Via 1:100/1.1 @"), std::string::npos) << f.texts[0];
}

TEST_F(Pack, AppendsToTheWaitingPacketAndLeavesADamagedOneAlone) {
  netmail(1, 100, 2, 0, "first");
  run();
  std::string header = read_file(tmp / "OUT/00640002.out").substr(0, PKT_HEADER_SIZE);
  netmail(2, 100, 2, 0, "second");
  run();
  packet_view p = read_packet_file(tmp / "OUT/00640002.out");
  EXPECT_TRUE(p.whole);
  EXPECT_EQ(p.subjects, (std::vector<std::string>{"first", "second"}));
  // Appending keeps the header of the waiting packet byte for byte, including its creation time.
  EXPECT_EQ(read_file(tmp / "OUT/00640002.out").substr(0, PKT_HEADER_SIZE), header);

  // 70 bytes is longer than a header with its terminator, so the file has to be rejected for what
  // it holds, not for being short.
  write_file(tmp / "OUT/00640003.out", std::string(70, 'x'));  // no terminator
  netmail(3, 100, 3, 0, "third");
  std::string out = run();
  EXPECT_EQ(read_file(tmp / "OUT/00640003.out"), std::string(70, 'x'));
  EXPECT_FALSE(attribute(3) & MSG_SENT);
  EXPECT_NE(out.find("does not end as a packet does"), std::string::npos) << out;
}

// Only a packet that is not there is started anew: one that cannot be opened now (out
// of descriptors, say) would be replaced and its mail lost, and a link or FIFO under its
// name is neither read through nor replaced.
TEST_F(Pack, AWaitingPacketThatCannotBeReadIsNeverReplaced) {
  netmail(1, 100, 2, 0, "first");
  run();
  std::string waiting = read_file(tmp / "OUT/00640002.out");
  write_file(tmp / "elsewhere", waiting);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "OUT/00640003.out").c_str()), 0);
  struct row {
    const char* packet;
    packet_start want;
  } rows[] = {{"OUT/00640002.out", packet_start::failed},
              {"OUT/00640003.out", packet_start::not_a_file}};
  for (const row& r : rows) {
    fault_disk fs(here);
    fs.fail_op_at = 1;  // the open of the waiting packet
    packet_update update(fs, r.packet, "OUT/00640002.pk$");
    std::array<uint8_t, PKT_HEADER_SIZE> header{};
    EXPECT_EQ(update.start(header), r.want) << r.packet;
    EXPECT_FALSE(update.finish()) << r.packet;
    EXPECT_EQ(read_file(tmp / r.packet), waiting) << r.packet;
  }
  EXPECT_FALSE(here.exists("OUT/00640002.pk$"));
  EXPECT_EQ(here.type_of("OUT/00640003.out"), entry_type::symlink);
}

TEST_F(Pack, FileAttachesGoIntoTheFlowFileOnlyFromAllowedDirectories) {
  areas("-ATTACHDIR=FILES\n");
  write_file(tmp / "FILES/a.zip", "a");
  write_file(tmp / "FILES/b.zip", "b");
  // A real file next to the allowed directory, so message 4 is refused for its place and not
  // because the file is missing.
  write_file(tmp / "secret", "s");
  netmail(1, 100, 2, MSG_FILE_ATTACHED | MSG_CRASH, "FILES/a.zip",
          "\x01"
          "FLAGS KFS\rHere\r");
  // A DOS separator and the wrong case must still lead to the name as it stands on disk,
  // FILES/b.zip.
  netmail(2, 100, 2, MSG_FILE_ATTACHED, "files\\B.ZIP",
          "\x01"
          "FLAGS TFS\rHere\r");
  netmail(3, 100, 2, MSG_FILE_ATTACHED, "FILES/b.zip FILES/none.zip");
  netmail(4, 100, 2, MSG_FILE_ATTACHED, "FILES/../secret");
  netmail(5, 100, 2, MSG_FILE_ATTACHED, "");
  std::string out = run();
  ASSERT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "OUT/00640002.clo"), "^" + tmp.path() + "/FILES/a.zip\r\n");
  // b.zip twice (# and plain): two lines; the missing file is named on the console.
  EXPECT_EQ(read_file(tmp / "OUT/00640002.flo"),
            "#" + tmp.path() + "/FILES/b.zip\r\n" + tmp.path() + "/FILES/b.zip\r\n");
  // The packed subject carries the bare file names, without the sender's directories. The missing
  // none.zip stays in it.
  EXPECT_EQ(read_packet_file(tmp / "OUT/00640002.out").subjects,
            (std::vector<std::string>{"B.ZIP", "b.zip none.zip"}));
  EXPECT_NE(out.find("MAIL:3.MSG attaches 'FILES/none.zip', which does not exist"),
            std::string::npos);
  EXPECT_FALSE(attribute(4) & MSG_SENT);
  EXPECT_NE(out.find("MAIL:4.MSG attaches 'FILES/../secret', which is not inside an -ATTACHDIR="),
            std::string::npos);
  EXPECT_FALSE(attribute(5) & MSG_SENT);
  // A line already in the FLO file is not added again.
  netmail(6, 100, 2, MSG_FILE_ATTACHED | MSG_CRASH, "FILES/a.zip",
          "\x01"
          "FLAGS KFS\rAgain\r");
  run();
  EXPECT_EQ(read_file(tmp / "OUT/00640002.clo"), "^" + tmp.path() + "/FILES/a.zip\r\n");
}

TEST_F(Pack, ABusyNodeIsLeftAloneAndAStaleFlagOfPackIsTakenOver) {
  netmail(1, 100, 2, 0, "to the busy node");
  netmail(2, 100, 3, 0, "to the free node");
  write_file(tmp / "OUT/00640002.bsy", "1234\n");  // binkd's
  std::string out = run();
  EXPECT_NE(out.find("Node 1:100/2 is busy, its netmail waits for the next run\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(file_exists(tmp / "OUT/00640002.out"));
  EXPECT_FALSE(attribute(1) & MSG_SENT);
  EXPECT_TRUE(attribute(2) & MSG_SENT);
  EXPECT_EQ(read_file(tmp / "OUT/00640002.bsy"), "1234\n");

  // A PACK that was killed left its flag: the process it names is gone.
  pid_t child = fork();
  // _exit ends the child at once, without flushing the output buffers or running the exit handlers
  // it shares with the test process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  // Until it is waited for, an ended child still occupies its process number and could look alive.
  waitpid(child, nullptr, 0);
  write_file(tmp / "OUT/00640002.bsy", node_flag_text(child));
  out = run();
  EXPECT_TRUE(attribute(1) & MSG_SENT) << out;
  EXPECT_FALSE(file_exists(tmp / "OUT/00640002.bsy"));
  // A flag of a PACK that still runs is respected.
  netmail(3, 100, 2, 0, "again");
  // The parent process is certain to be another process that exists now, so its number stands for
  // a PACK still at work.
  write_file(tmp / "OUT/00640002.bsy", node_flag_text(getppid()));
  run();
  EXPECT_FALSE(attribute(3) & MSG_SENT);
}

TEST_F(Pack, CommandLineAndConfigurationErrors) {
  struct row {
    std::vector<std::string> args;
    const char* says;
  } rows[] = {
      {{"AREAS.BBS"}, "No outbound directory given (-o dir)"},
      {{"AREAS.BBS", "-o"}, "-o needs a directory\nUsage: zv PACK"},
      {{"AREAS.BBS", "-x", "-o", "OUT"}, "Don't understand '-x'"},
      {{"AREAS.BBS", "-o", "OUT", "extra"}, "Usage: zv PACK [areasfile] -o outbound [-q]"},
      {{"AREAS.BBS", "-o", "NOSUCH"}, "Outbound directory 'NOSUCH' does not exist - exiting"},
      {{"NOSUCH.BBS", "-o", "OUT"},
       "Could not process AREAS file 'NOSUCH.BBS': No such file or directory"},
  };
  for (const row& r : rows) {
    std::string out = run(r.args);
    EXPECT_EQ(result, 2) << out;
    EXPECT_NE(out.find(r.says), std::string::npos) << out;
  }
}

// Fails the n-th create, write, rename or removal of a run: whatever the failure,
// every message either waits unsent in MAIL or is in a whole packet, the packet that
// was waiting keeps its message, and a run on a sound disk then packs the rest.
TEST_F(Pack, AFailingDiskLosesNothing) {
  const std::vector<std::string> subjects{"a", "b", "c", "d"};
  auto setup = [&] {
    for (const std::string& n : list_names(tmp / "MAIL")) ::unlink((tmp / ("MAIL/" + n)).c_str());
    (void)system_disk().remove(tmp / "OUT/00640002.out");
    (void)system_disk().remove(tmp / "OUT/00640003.cut");
    netmail(1, 100, 2, 0, "a");
    netmail(2, 100, 2, MSG_KILL_SENT, "b");
    netmail(3, 100, 3, MSG_CRASH, "c");
    netmail(4, 100, 3, MSG_CRASH | MSG_KILL_SENT, "d");
    std::string waiting = read_file(tmp / "waiting.out");
    write_file(tmp / "OUT/00640002.out", waiting);
  };
  netmail(1, 100, 2, 0, "old");
  run();
  ::rename((tmp / "OUT/00640002.out").c_str(), (tmp / "waiting.out").c_str());
  auto check = [&](const std::string& when, bool final) {
    std::set<std::string> packed;
    for (const char* f : {"OUT/00640002.out", "OUT/00640003.cut"}) {
      if (!file_exists(tmp / f)) continue;
      packet_view p = read_packet_file(tmp / f);
      EXPECT_TRUE(p.whole) << f << when;
      packed.insert(p.subjects.begin(), p.subjects.end());
    }
    EXPECT_TRUE(packed.count("old")) << when;
    for (int n = 1; n <= 4; ++n) {
      const std::string& s = subjects[static_cast<size_t>(n - 1)];
      bool waits =
          file_exists(tmp / ("MAIL/" + std::to_string(n) + ".MSG")) && !(attribute(n) & MSG_SENT);
      EXPECT_TRUE(packed.count(s) || waits) << s << " lost" << when;
      if (final) {
        EXPECT_TRUE(packed.count(s) && !waits) << s << when;
      }
    }
    if (!final) return;
    for (const std::string& n : list_names(tmp / "OUT"))
      EXPECT_TRUE(n.ends_with(".out") || n.ends_with(".cut")) << n << " left" << when;
  };
  for (int kind = 0; kind < 4; ++kind) {
    for (int n = 1;; ++n) {
      setup();
      fault_disk fs(here);
      int* at[] = {&fs.fail_create_at, &fs.fail_write_at, &fs.fail_rename_at, &fs.fail_remove_at};
      *at[kind] = n;
      std::string out = run(fs);
      std::string when = " (operation " + std::to_string(kind) + " #" + std::to_string(n) + ")";
      check(when, false);
      bool failed = result != 0;
      run();
      EXPECT_EQ(result, 0) << when;
      check(when, true);
      if (!failed) break;  // the run got past its last operation of this kind
      ASSERT_LT(n, 100);
    }
  }
}

}  // namespace
}  // namespace zv
