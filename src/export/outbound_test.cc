#include "export/outbound.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "arcmail/arcmail_step.h"
#include "export/export_test_support.h"
#include "ftn/packet_header2.h"
#include "testing/disk_wrapper.h"
#include "testing/fault_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using export_testing::contains;
using export_testing::export_system;
using export_testing::LOCAL;
using export_testing::msg_spec;
using export_testing::read_back_packet;
using export_testing::read_packet;
using testing_support::file_exists;
using testing_support::list_names;
using testing_support::read_file;
using testing_support::write_file;

// Every packet in the directory is whole; returns them by name.
std::map<std::string, read_packet> packets_in(const std::string& dir) {
  std::map<std::string, read_packet> out;
  for (const std::string& name : list_names(dir)) {
    read_packet p = read_back_packet(dir + "/" + name);
    EXPECT_TRUE(p.valid) << name << ": " << p.error;
    out[name] = p;
  }
  return out;
}

TEST(Outbound, PacketNamesAndHeader) {
  export_system s;
  std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
  s.areas_file("-PASSWORD 100/5 secretword\r\n" + d + " ECHO 100/5 200/7\r\n");
  s.put(d, 2, LOCAL, "One\r");
  s.put(d, 3, LOCAL, "Two\r");
  EXPECT_EQ(s.run({"-o", out}), 0);
  auto packets = packets_in(out);
  ASSERT_EQ(packets.size(), 2u);
  const read_packet& p = packets.at("00640005.OUT");
  EXPECT_EQ(p.header.orig_net, 100);
  EXPECT_EQ(p.header.orig_node, 1);
  EXPECT_EQ(p.header.dest_net, 100);
  EXPECT_EQ(p.header.dest_node, 5);
  EXPECT_EQ(p.header.packet_type, 2);
  EXPECT_EQ(p.header.product_code, 1);
  EXPECT_EQ(p.header.product_rev, 33);
  EXPECT_EQ(p.header.product_data[0], 0x31);
  EXPECT_GE(p.header.year, 2026);  // the full year
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.header.password), 8), "SECRETWO");
  const read_packet& q = packets.at("00c80007.OUT");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(q.header.password), 8), std::string(8, '\0'));
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(p.messages[0].dest_node, 5);
  EXPECT_EQ(p.messages[0].orig_node, 1);
  EXPECT_EQ(p.messages[0].attribute, MSG_KILL_SENT);
  EXPECT_EQ(p.messages[0].from_user, "Local User");
  EXPECT_EQ(p.messages[0].text.substr(0, 14), "AREA:ECHO\rOne\r");
  EXPECT_TRUE(contains(p.messages[1].text, "SEEN-BY: 100/1 5 9 200/7 \r\n\x01PATH: 100/1\r\n\r\n"));
}

TEST(Outbound, PacketFileNames) {
  struct c {
    bool outbound_given, outbound_arcmail;
    ftn_address to;
    std::string expected;
  };
  for (const auto& k : std::vector<c>{
           {false, false, {1, 100, 5, 0}, "E/00640005.FS$"},
           {true, false, {1, 100, 5, 0}, "E/00640005.OUT"},
           {true, true, {1, 100, 5, 0}, "E/00640005.FS$"},
           {true, false, {0, 100, 5, 0}, "E/00640005.OUT"},  // no zone known: the primary one
           // Other zones and points: the BSO directories beside the outbound.
           {true, false, {2, 250, 1, 0}, "E.002/00fa0001.OUT"},
           {true, false, {1, 100, 1, 5}, "E/00640001.pnt/00000005.OUT"},
           {true, false, {2, 250, 1, 7}, "E.002/00fa0001.pnt/00000007.OUT"},
       }) {
    session_state session;
    command_context ctx(system_disk(), session);
    export_run run(ctx);
    run.dirs.packets = "E/";
    run.opts.outbound_given = k.outbound_given;
    run.opts.arcmail.outbound_arcmail = k.outbound_arcmail;
    EXPECT_EQ(packet_file_name(outbound_place_of(run), k.to), k.expected) << format_address(k.to);
  }
}

TEST(Outbound, ExistingPacketIsExtendedOverItsTerminator) {
  export_system s;
  std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
  s.areas_file("-PASSWORD 100/5 first\r\n" + d + " ECHO 100/5\r\n");
  s.put(d, 2, LOCAL, "One\r");
  s.run({"-o", out});
  std::string first = read_file(out + "/00640005.OUT");
  // The next run has another password and another date; the old header stays.
  s.areas_file("-PASSWORD 100/5 second\r\n" + d + " ECHO 100/5\r\n");
  s.put(d, 3, LOCAL, "Two\r");
  s.run({"-o", out});
  std::string both = read_file(out + "/00640005.OUT");
  EXPECT_EQ(both.substr(0, first.size() - 2), first.substr(0, first.size() - 2));
  read_packet p = read_back_packet(out + "/00640005.OUT");
  ASSERT_TRUE(p.valid) << p.error;
  ASSERT_EQ(p.messages.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.header.password), 5), "FIRST");
}

// A run killed between creating a packet and writing its header leaves it empty or cut;
// the next run starts that packet again instead of giving up on the node.
TEST(Outbound, PacketCutBeforeItsHeaderIsStartedAgain) {
  for (size_t left : {size_t{0}, size_t{30}}) {
    export_system s;
    std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
    s.areas_file(d + " ECHO 100/5\r\n");
    s.put(d, 2, LOCAL, "One\r");
    s.put(d, 3, LOCAL, "Two\r");
    write_file(out + "/00640005.OUT", std::string(left, '\x01'));
    s.run({"-o", out});
    read_packet p = read_back_packet(out + "/00640005.OUT");
    ASSERT_TRUE(p.valid) << left << ": " << p.error;
    EXPECT_EQ(p.messages.size(), 2u) << left;
  }
}

TEST(Outbound, RoutedMessageClosesItsPacketAtOnce) {
  export_system s;
  std::string r = s.area_dir("ROUTE"), out = s.area_dir("OUT");
  s.areas_file(r + " ROUTETHRU\r\n");
  msg_spec m{"Joe", "Ann", "S", MSG_IN_TRANSIT, 300, 3, 200, 7};
  s.put(r, 2, m, "AREA:OTHER\rText\r");
  s.run({"-o", out});
  std::string bytes = read_file(out + "/00c80007.OUT");
  EXPECT_EQ(bytes.substr(bytes.size() - 11), std::string("Text\r\n\r\n\0\0\0", 11));
  read_packet p = read_back_packet(out + "/00c80007.OUT");
  ASSERT_TRUE(p.valid) << p.error;
  EXPECT_EQ(p.messages[0].orig_net, 100);
  EXPECT_EQ(p.messages[0].dest_node, 7);
}

TEST(Outbound, RoutedMessageGoesToTheZoneAndPointOfItsIntlAndTopt) {
  export_system s;
  s.own({{1, 100, 1}, {2, 250, 10}});
  std::string r = s.area_dir("ROUTE"), out = s.area_dir("OUT");
  s.areas_file(r + " ROUTETHRU\r\n");
  msg_spec m{"Joe", "Ann", "S", MSG_IN_TRANSIT, 300, 3, 250, 7};
  s.put(r, 2, m, "AREA:OTHER\r\x01INTL 2:250/7 1:300/3\r\x01TOPT 4\rText\r");
  // An INTL line for another node (a gate's routing) leaves the header's node as it is.
  m.dest_net = 200;
  s.put(r, 3, m, "AREA:OTHER\r\x01INTL 2:250/7 1:300/3\rText\r");
  ASSERT_EQ(s.run({"-o", out}), 0) << s.out();
  read_packet p = read_back_packet(s.path("OUT.002/00fa0007.pnt/00000004.OUT"));
  ASSERT_TRUE(p.valid) << p.error << s.out();
  EXPECT_EQ(read_packet_ends(p.header).orig, (ftn_address{2, 250, 10, 0}));
  EXPECT_EQ(read_packet_ends(p.header).dest, (ftn_address{2, 250, 7, 4}));
  EXPECT_TRUE(read_back_packet(out + "/00c80007.OUT").valid);
}

TEST(Outbound, PacketsPassBetweenAreasAndReopenLater) {
  export_system s;
  std::string a = s.area_dir("A"), b = s.area_dir("B"), c = s.area_dir("C"), r = s.area_dir("R"),
              out = s.area_dir("OUT");
  // A and B share 100/5 (handed on); C lacks it; R, the ROUTETHRU area, lists 200/7 and
  // gets a routed message for 200/7 while B's packet for 200/7 is handed to it.
  s.areas_file(a + " A 100/5\r\n" + b + " B 100/5 200/7\r\n" + r + " ROUTETHRU 200/7\r\n" + c +
               " C 100/6\r\n" + a + " AGAIN 100/5\r\n");
  s.put(a, 2, LOCAL, "In A\r");
  s.put(b, 2, LOCAL, "In B\r");
  s.put(c, 2, LOCAL, "In C\r");
  msg_spec routed{"Joe", "Ann", "S", MSG_IN_TRANSIT, 300, 3, 200, 7};
  s.put(r, 2, routed, "AREA:OTHER\rRouted\r");
  EXPECT_EQ(s.run({"-o", out}), 0);
  auto packets = packets_in(out);
  ASSERT_EQ(packets.size(), 3u);
  // A's alias AGAIN lists 100/5 too: the main area A sends each message under both tags.
  const auto& p5 = packets.at("00640005.OUT").messages;
  ASSERT_EQ(p5.size(), 3u);
  EXPECT_EQ(p5[0].text.substr(0, 7), "AREA:A\r");
  EXPECT_EQ(p5[1].text.substr(0, 11), "AREA:AGAIN\r");
  EXPECT_EQ(p5[2].text.substr(0, 7), "AREA:B\r");
  EXPECT_EQ(packets.at("00c80007.OUT").messages.size(), 2u);
}

TEST(Outbound, EvictionWhenNoMorePacketsMayBeOpen) {
  export_system s;
  std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
  std::string nodes;
  for (int i = 1; i <= 20; ++i) nodes += " " + std::to_string(i + 10);
  s.areas_file(d + " ECHO 300/0" + nodes + "\r\n");
  s.put(d, 2, LOCAL, "One\r");
  s.put(d, 3, LOCAL, "Two\r");
  EXPECT_EQ(s.run({"-q", "-o", out}, nullptr, 19), 0);
  auto packets = packets_in(out);
  ASSERT_EQ(packets.size(), 21u);
  for (const auto& [name, p] : packets) EXPECT_EQ(p.messages.size(), 2u) << name;
}

// An EXPORT -o run in a scratch outbound with one area of `links` nodes (300/1 ...),
// for driving its packets directly.
struct packet_rig {
  explicit packet_rig(int links) {
    ctx.config.addresses = {{1, 100, 1, 0}};
    a.entry = &entry;
    for (int i = 0; i < links; ++i)
      a.links.push_back({{1, 300, static_cast<int16_t>(i + 1), 0}, "ECHO"});
    a.packets.assign(a.links.size(), -1);
    run.dirs.packets = dir.path() + "/";
    run.opts.no_arcmail = false;
    run.opts.outbound_given = true;
  }
  int open(int node) {
    return open_node_packet(outbound_place_of(run), run.packets, run.round, run.area, a, node);
  }

  session_state session;
  testing_support::scratch_dir dir;
  command_context ctx{system_disk(), session};
  area_entry entry;
  area_plan a;
  export_run run{ctx};
};

TEST(Outbound, EvictionParksTheNodeBeforeThisOne) {
  packet_rig rig(20);
  export_run& run = rig.run;
  area_plan& a = rig.a;
  run.packets.limit = 19;
  auto holds_file = [&](int node) {
    return run.packets.slots[static_cast<size_t>(a.packets[static_cast<size_t>(node)])].f !=
           nullptr;
  };
  for (int i = 0; i < 19; ++i) ASSERT_GE(rig.open(i), 0);
  ASSERT_GE(rig.open(19), 0);
  // The node before gives up its file and stays the node's packet, parked.
  ASSERT_GE(a.packets[18], 0);
  EXPECT_FALSE(holds_file(18));
  EXPECT_TRUE(holds_file(19));
  EXPECT_EQ(run.packets.open_count, 19);
  EXPECT_EQ(run.area.last_evicted, 19);
  // A parked packet takes copies without opening again: nothing else is parked.
  int parked = a.packets[18];
  EXPECT_EQ(rig.open(18), parked);
  EXPECT_TRUE(holds_file(19));
  end_all_packets(run.ctx.fs, run.packets, run.round, run.areas);
  EXPECT_EQ(run.packets.open_count, 0);
  for (int i = 0; i < 20; ++i) {
    read_packet p = read_back_packet(
        packet_file_name(outbound_place_of(run), {1, 300, static_cast<int16_t>(i + 1), 0}));
    EXPECT_TRUE(p.valid) << i << p.error;
  }
}

// The gathering buffers keep their room from round to round, unless together they hold
// more than a few rounds' worth (each packet of an area took a whole round's copies in
// turn): then it is given back, so that memory stays bounded whatever the links.
TEST(Outbound, GatheringRoomIsKeptUpToItsLimit) {
  struct row {
    const char* what;
    size_t per_packet;  // bytes gathered by each of the five packets in one round
    bool kept;
  } rows[] = {
      {"an ordinary round", GATHER_BYTES / 5, true},
      {"five whole rounds' room", GATHER_BYTES, false},
  };
  for (const row& r : rows) {
    packet_rig rig(5);
    export_run& run = rig.run;
    for (int i = 0; i < 5; ++i) {
      int h = rig.open(i);
      ASSERT_GE(h, 0);
      run.packets.slots[static_cast<size_t>(h)].gathered.assign(r.per_packet, '\0');
      run.round.gathered_bytes += r.per_packet;
    }
    ASSERT_TRUE(commit_gathered(run)) << r.what;
    for (const open_packet& p : run.packets.slots) {
      EXPECT_TRUE(p.gathered.empty()) << r.what;
      EXPECT_EQ(p.gathered.capacity() >= r.per_packet, r.kept) << r.what;
    }
    end_all_packets(run.ctx.fs, run.packets, run.round, run.areas);
  }
}

TEST(Outbound, LimitInTheThirdAreaClosesEveryPacket) {
  export_system s;
  std::string out = s.area_dir("OUT");
  std::string lines;
  std::vector<std::string> dirs;
  for (int k = 0; k < 5; ++k) {
    std::string d = s.area_dir("A" + std::to_string(k));
    dirs.push_back(d);
    lines += d + " A" + std::to_string(k) + " 100/5 6\r\n";
    s.put(d, 2, LOCAL, "Text\r");
  }
  s.areas_file(lines);
  EXPECT_EQ(s.run({"-o", out, "-m", "6"}), 1);
  EXPECT_FALSE(contains(s.out(), "area 'A3'"));
  auto packets = packets_in(out);
  ASSERT_EQ(packets.size(), 2u);
  EXPECT_EQ(packets.at("00640005.OUT").messages.size(), 3u);
  EXPECT_TRUE(contains(s.out(), "Exporting 3 messages created 6 outbound messages"));
}

// The copies of a round go out in one write per packet, and the stored messages are
// brought up to date only after it: when the disk is full, the packets are cut back to
// what they held before the round and every stored message stays as it was, below the
// mark, so that the next run sends each message to each node exactly once.
TEST(Outbound, DiskFullKeepsThePacketWholeAndLosesNothing) {
  export_system s;
  std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
  s.areas_file(d + " ECHO 100/5 100/6\r\n");
  s.put(d, 2, LOCAL, "One\r");
  s.put(d, 3, LOCAL, std::string(2000, 'x') + "\r");
  std::string two = read_file(d + "/2.MSG"), three = read_file(d + "/3.MSG");
  fault_disk fd(system_disk());
  fd.space_left = 1500;
  EXPECT_EQ(s.run({"-o", out}, &fd), 2);
  EXPECT_TRUE(contains(s.out(), "\n Could not write - No space left on device\n")) << s.out();
  for (const auto& [name, p] : packets_in(out)) EXPECT_TRUE(p.messages.empty()) << name;
  EXPECT_EQ(read_file(d + "/2.MSG"), two);
  EXPECT_EQ(read_file(d + "/3.MSG"), three);
  EXPECT_EQ(s.run({"-o", out}), 0) << s.out();
  auto packets = packets_in(out);
  ASSERT_EQ(packets.size(), 2u);
  for (const auto& [name, p] : packets) EXPECT_EQ(p.messages.size(), 2u) << name;
  EXPECT_NE(read_file(d + "/2.MSG"), two);
}

TEST(Outbound, PacketThatCannotBeOpenedStopsTheScan) {
  export_system s;
  std::string d = s.area_dir("ECHO"), e = s.area_dir("LATER");
  s.areas_file(d + " ECHO 100/5\r\n" + e + " LATER 100/5\r\n");
  s.put(d, 2, LOCAL, "One\r");
  s.put(e, 2, LOCAL, "Two\r");
  std::string before = read_file(d + "/2.MSG");
  EXPECT_EQ(s.run({"-p", s.path("NO/SUCH/DIR"), "-a", "arc", "a"}), 2);
  EXPECT_TRUE(contains(s.out(),
                       "\nCould not open packet for 100/5: No such file or directory - starting "
                       "to ARCmail\n"))
      << s.out();
  EXPECT_FALSE(contains(s.out(), "area 'LATER'"));
  EXPECT_TRUE(
      contains(s.out(), "Exporting 1 messages created 0 outbound messages and took 00:00:00\n"));
  // Nothing went out: the message stays as it was, below no new mark.
  EXPECT_EQ(read_file(d + "/2.MSG"), before);
  EXPECT_EQ(s.header_of(d, 1).reply_to, 1);
}

// One node's packet cannot be opened (a directory stands at its name) after another
// node's copies were written to make room: the run takes those back and stores the mark
// below the message, and the next run, with the obstacle gone, sends every message to
// each node once.
TEST(Outbound, PacketThatCannotBeOpenedSendsNothingTwice) {
  export_system s;
  std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
  s.areas_file(d + " ECHO 100/5 100/6\r\n");
  for (int n = 2; n <= 4; ++n) s.put(d, n, LOCAL, "Message " + std::to_string(n) + "\r");
  ASSERT_EQ(::mkdir((out + "/00640006.OUT").c_str(), 0755), 0);
  EXPECT_EQ(s.run({"-o", out}, nullptr, 1), 2);
  EXPECT_EQ(s.header_of(d, 1).reply_to, 1);
  ASSERT_EQ(::rmdir((out + "/00640006.OUT").c_str()), 0);
  EXPECT_EQ(s.run({"-o", out}, nullptr, 1), 0);
  for (const char* name : {"00640005.OUT", "00640006.OUT"}) {
    read_packet p = read_back_packet(out + "/" + name);
    ASSERT_TRUE(p.valid) << name << ": " << p.error;
    std::vector<std::string> subjects;
    for (const packed_msg& m : p.messages) subjects.push_back(m.text.substr(10, 10));
    EXPECT_EQ(subjects, (std::vector<std::string>{"Message 2\r", "Message 3\r", "Message 4\r"}))
        << name;
  }
}

// EXPORT -o holds a node's busy flag while it writes the node's .OUT packet, so that
// binkd sends nothing of the node meanwhile, and lets it down afterwards; while binkd's
// own flag is up the copies wait under .OU$ and the flag is left as it is.
TEST(Outbound, BusyFlagIsHeldWhileThePacketIsWritten) {
  struct watch final : disk_wrapper {
    using disk_wrapper::disk_wrapper;
    std::vector<std::string> opened;  // packets opened for writing, "+" when the flag was up
    std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
      if (path.ends_with(".OUT") && mode != open_mode::read)
        opened.push_back(path.substr(path.rfind('/') + 1) +
                         (exists(path.substr(0, path.size() - 4) + ".bsy") ? "+" : ""));
      return disk_wrapper::open(path, mode);
    }
  };
  for (bool binkd_busy : {false, true}) {
    export_system s;
    std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
    s.areas_file(d + " ECHO 100/5\r\n");
    s.put(d, 2, LOCAL, "Message\r");
    if (binkd_busy) write_file(out + "/00640005.bsy", "binkd");
    watch w(system_disk());
    EXPECT_EQ(s.run({"-o", out}, &w), 0) << s.out();
    if (binkd_busy) {
      EXPECT_TRUE(w.opened.empty());
      EXPECT_TRUE(file_exists(out + "/00640005.OU$"));
      EXPECT_EQ(read_file(out + "/00640005.bsy"), "binkd");
    } else {
      EXPECT_EQ(w.opened, std::vector<std::string>{"00640005.OUT+"});
      EXPECT_FALSE(file_exists(out + "/00640005.bsy"));
    }
  }
}

// A loose packet of a flavour waits under its own waiting name while binkd holds the
// node, and becomes that flavour's packet once the flag is down.
TEST(Outbound, WaitingPacketsKeepTheirFlavour) {
  struct c {
    std::string settings;
    std::vector<std::string> args;
    std::string waiting, packet;
  };
  for (const auto& k : std::vector<c>{
           {"-FLAVOUR=100/5 crash\r\n", {"-o", "@"}, "00640005.CU$", "00640005.CUT"},
           {"-PACKER=100/5 NONE\r\n-FLAVOUR=100/5 hold\r\n",
            {"-o", "@", "-i", "-a", "arc", "a"},
            "00640005.HU$",
            "00640005.HUT"},
       }) {
    export_system s;
    std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
    s.areas_file(k.settings + d + " ECHO 100/5\r\n");
    std::vector<std::string> args = k.args;
    args[1] = out;
    s.put(d, 2, LOCAL, "First\r");
    write_file(out + "/00640005.bsy", "binkd");
    ASSERT_EQ(s.run(args), 0) << s.out();
    EXPECT_EQ(list_names(out), (std::vector<std::string>{k.waiting, "00640005.bsy"})) << k.packet;
    std::remove((out + "/00640005.bsy").c_str());
    s.put(d, 3, LOCAL, "Second\r");
    ASSERT_EQ(s.run(args), 0) << s.out();
    EXPECT_EQ(list_names(out), std::vector<std::string>{k.packet}) << k.packet;
    EXPECT_EQ(read_back_packet(out + "/" + k.packet).messages.size(), 2u) << k.packet;
    EXPECT_TRUE(s.archiver.calls.empty()) << k.packet;
  }
}

TEST(Outbound, NetmailCopiesTakeTheNextNumbers) {
  export_system s;
  std::string d = s.area_dir("ECHO");
  s.areas_file(d + " ECHO 100/5 200/7\r\n");
  write_file(s.mail_dir + "/41.MSG", export_testing::message_bytes(LOCAL, "old netmail\r"));
  s.put(d, 2, LOCAL, "One\r");
  s.run({"-c", "-h"});
  EXPECT_TRUE(contains(s.out(), "has highest message 41"));
  ASSERT_EQ(s.netmail_numbers(), (std::vector<int>{41, 42, 43}));
  msg_header a = s.header_of(s.mail_dir, 42), b = s.header_of(s.mail_dir, 43);
  EXPECT_EQ(a.dest_net, 100);
  EXPECT_EQ(a.dest_node, 5);
  EXPECT_EQ(b.dest_net, 200);
  EXPECT_EQ(b.dest_node, 7);
  EXPECT_EQ(a.cost, 0);
  EXPECT_EQ(a.attribute, MSG_KILL_SENT | MSG_CRASH | MSG_HOLD);
  EXPECT_EQ(a.reply_to, 0);
}

// 1:100/1 with the AKA 2:250/10: TECH goes to our point .5 and 100/2, WORLD (a zone-2
// area) to 2:250/1 and the point. WORLD holds a message of ours and one the point sent.
TEST(Outbound, ZonesAndPointsGetTheirOwnAddressAndDirectory) {
  export_system s;
  s.own({{1, 100, 1}, {2, 250, 10}});
  std::string tech = s.area_dir("TECH"), world = s.area_dir("WORLD"), out = s.area_dir("OUT");
  s.areas_file("-PASSWORD .5 ptpass\r\n" + tech + " TECH .5 100/2\r\n" + world +
               " WORLD 2:250/1 1:100/1.5\r\n");
  s.put(tech, 2, LOCAL, "Tech news\r");
  s.put(world, 2, LOCAL, "World news\r");
  s.put(world, 3, {.from = "Point User", .attribute = 0},
        "From the point\r--- x\r * Origin: pt (1:100/1.5)\rSEEN-BY: 100/1\r\x01"
        "FROMPOINT: "
        "1:100/1.5\r");
  ASSERT_EQ(s.run({"-o", out}), 0) << s.out();

  read_packet node = read_back_packet(out + "/00640002.OUT");
  read_packet point = read_back_packet(out + "/00640001.pnt/00000005.OUT");
  read_packet zone2 = read_back_packet(s.path("OUT.002/00fa0001.OUT"));
  ASSERT_TRUE(node.valid && point.valid && zone2.valid) << s.out();
  auto ends = [](const read_packet& p) { return read_packet_ends(p.header); };
  EXPECT_EQ(ends(node).orig, (ftn_address{1, 100, 1, 0}));
  EXPECT_EQ(ends(node).dest, (ftn_address{1, 100, 2, 0}));
  EXPECT_EQ(ends(point).dest, (ftn_address{1, 100, 1, 5}));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(point.header.password), 6), "PTPASS");
  EXPECT_EQ(ends(zone2).orig, (ftn_address{2, 250, 10, 0}));
  EXPECT_EQ(ends(zone2).dest, (ftn_address{2, 250, 1, 0}));
  EXPECT_TRUE(ends(zone2).type2plus);

  // The point gets TECH and our WORLD message, not its own one back.
  ASSERT_EQ(point.messages.size(), 2u);
  EXPECT_TRUE(contains(point.messages[0].text, "Tech news"));
  EXPECT_TRUE(contains(point.messages[0].text, "(1:100/1)\r\nSEEN-BY: 100/1 2 \r\n"));
  EXPECT_TRUE(contains(point.messages[1].text, "World news"));
  // Zone 2 gets both WORLD messages, from 2:250/10 and with its zone's SEEN-BY and PATH.
  ASSERT_EQ(zone2.messages.size(), 2u);
  EXPECT_EQ(zone2.messages[0].orig_net, 250);
  EXPECT_EQ(zone2.messages[0].orig_node, 10);
  EXPECT_TRUE(
      contains(zone2.messages[0].text, "(2:250/10)\r\nSEEN-BY: 250/1 10 \r\n\x01PATH: 250/10\r\n"))
      << zone2.messages[0].text;
  EXPECT_TRUE(contains(zone2.messages[1].text, "From the point"));
  EXPECT_TRUE(contains(zone2.messages[1].text, "SEEN-BY: 100/1 250/1 10"));
  for (const read_packet* p : {&node, &point, &zone2})
    for (const packed_msg& m : p->messages) EXPECT_FALSE(contains(m.text, "FROMPOINT"));
  // The stored message still names the point, for a later run over the same messages.
  EXPECT_TRUE(contains(s.text_of(world, 3),
                       "\x01"
                       "FROMPOINT: 1:100/1.5\r"));
  EXPECT_TRUE(contains(s.out(), "WORLD:0002.MSG -=> Node 2:250/1"));
  EXPECT_TRUE(contains(s.out(), "TECH:0002.MSG -=> Node 1:100/1.5"));
}

// What leaves a point and what a fakenet point of ours gets: a 4D point (NODE
// 2:5020/100.1) and a point of the fakenet way (6000/1 under the boss 100/1) send as
// their 4D address, with no SEEN-BY or PATH entry of their own; a point that the areas
// file lists by its fakenet address (6000/5) gets its packet under its 4D name, with
// its password.
TEST(Outbound, PointsSendAndGetPacketsUnderTheir4DAddress) {
  struct row {
    std::vector<int> own;
    std::string options, link;
    std::string packet;  // under OUT
    ftn_address orig, dest;
    uint16_t packed_orig_net, packed_orig_node, packed_dest_net, packed_dest_node;
    std::string seenby;  // what follows the Origin line's address
  } rows[] = {
      {{2, 5020, 100, 1}, "-PASSWORD 2:5020/100 boss\r\n", "2:5020/100", "139c0064.OUT",
       {2, 5020, 100, 1}, {2, 5020, 100, 0}, 5020, 100, 5020, 100,
       "(2:5020/100.1)\r\nSEEN-BY: 5020/100 \r\n"},
      {{1, 6000, 1}, "-POINTNET=6000\r\n-BOSSNODE=100/1\r\n-PASSWORD 100/1 boss\r\n", "100/1",
       "00640001.OUT", {1, 100, 1, 1}, {1, 100, 1, 0}, 6000, 1, 100, 1,
       "(1:100/1.1)\r\nSEEN-BY: 100/1 \r\n"},
      {{1, 100, 1}, "-POINTNET=6000\r\n-PASSWORD 6000/5 boss\r\n", "6000/5",
       "00640001.pnt/00000005.OUT", {1, 100, 1, 0}, {1, 100, 1, 5}, 100, 1, 100, 1,
       "(1:100/1)\r\nSEEN-BY: 100/1 \r\n\x01PATH: 100/1"},
  };
  for (const row& r : rows) {
    export_system s;
    s.own({r.own});
    std::string tech = s.area_dir("TECH"), out = s.area_dir("OUT");
    s.areas_file(r.options + tech + " TECH " + r.link + "\r\n");
    s.put(tech, 2, LOCAL, "News\r");
    ASSERT_EQ(s.run({"-o", out}), 0) << s.out();
    EXPECT_EQ(list_names(out), std::vector<std::string>{r.packet.substr(0, r.packet.find('/'))})
        << r.link;
    read_packet p = read_back_packet(out + "/" + r.packet);
    ASSERT_TRUE(p.valid) << r.link << ": " << p.error << s.out();
    packet_ends ends = read_packet_ends(p.header);
    EXPECT_EQ(ends.orig, r.orig) << r.link;
    EXPECT_EQ(ends.dest, r.dest) << r.link;
    EXPECT_TRUE(ends.type2plus);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.header.password), 4), "BOSS") << r.link;
    ASSERT_EQ(p.messages.size(), 1u) << r.link;
    const packed_msg& m = p.messages[0];
    EXPECT_EQ(m.orig_net, r.packed_orig_net) << r.link;
    EXPECT_EQ(m.orig_node, r.packed_orig_node) << r.link;
    EXPECT_EQ(m.dest_net, r.packed_dest_net) << r.link;
    EXPECT_EQ(m.dest_node, r.packed_dest_node) << r.link;
    EXPECT_TRUE(contains(m.text, r.seenby + "\r\n")) << r.link << "\n" << m.text;
  }
}

// With FLO files each archive is announced in the directory of its system; a point
// listed by its fakenet address (6000/5) in that of its 4D name.
TEST(Outbound, FloFilesOfZonesAndPointsAreInTheirDirectories) {
  for (const char* point : {"1:100/1.5", "6000/5"}) {
    export_system s;
    s.own({{1, 100, 1}, {2, 250, 10}});
    std::string world = s.area_dir("WORLD"), out = s.area_dir("OUT");
    s.areas_file("-POINTNET=6000\r\n" + world + " WORLD 2:250/1 " + point + " 100/2\r\n");
    s.put(world, 2, LOCAL, "World news\r");
    ASSERT_EQ(s.run({"-o", out, "-i", "-a", "arc"}), 0) << s.out();
    for (const char* flo :
         {"OUT/00640002.FLO", "OUT.002/00fa0001.FLO", "OUT/00640001.pnt/00000005.FLO"}) {
      std::string line = read_file(s.path(flo));
      ASSERT_FALSE(line.empty()) << point << ": " << flo << "\n" << s.out();
      std::string archive = line.substr(1, line.find('\r') - 1);
      EXPECT_EQ(archive.substr(0, archive.rfind('/')),
                s.path(std::string(flo).substr(0, std::string(flo).rfind('/'))))
          << point << ": " << flo;
      EXPECT_TRUE(contains(read_file(archive), "World news")) << point << ": " << flo;
    }
    EXPECT_FALSE(file_exists(s.path("OUT/17700005.FLO"))) << point;
  }
}

// One run serves each link as its settings say: 100/2 has none (the options decide),
// 100/3 takes ZIP ARCmail by Crash, 100/4 loose packets on Hold, 100/5 is paused and
// gets nothing, 100/6 is normal whatever -c says.
TEST(Outbound, EachLinkGetsWhatItsSettingsSay) {
  struct c {
    const char* name;
    std::vector<std::string> args;
    // What lies in OUT for each node, "0064000N.EXT" or "archive by PROGRAM"; and the
    // netmail messages: "N copy BITS" or "N attach BITS" (C Crash, H Hold).
    std::set<std::string> out;
    std::multiset<std::string> netmail;
  };
  const std::vector<c> cases = {
      {"binkd outbound with ARCmail",
       {"-o", "@", "-i", "-c", "-a", "arc", "a"},
       {"00640002.FLO", "0000ffff by arc", "00640003.CLO", "0000fffe by zip", "00640004.HUT",
        "00640006.FLO", "0000fffb by arc"},
       {}},
      {"binkd outbound, loose packets",
       {"-o", "@"},
       {"00640002.OUT", "00640003.CUT", "00640004.HUT", "00640006.OUT"},
       {}},
      {"attach messages",
       {"-p", "@", "-d", "@", "-c", "-a", "arc", "a"},
       {"0000ffff by arc", "0000fffe by zip", "0000fffb by arc"},
       {"2 attach C", "3 attach C", "4 copy H", "4 copy H", "6 attach "}},
      {"netmail copies",
       {"-c"},
       {},
       {"2 copy C", "2 copy C", "3 copy C", "3 copy C", "4 copy H", "4 copy H", "6 copy ",
        "6 copy "}},
  };
  for (const auto& k : cases) {
    export_system s;
    std::string d = s.area_dir("ECHO"), out = s.area_dir("OUT");
    s.areas_file(
        "-PACKER=100/3 zip -j -q\r\n-FLAVOUR=100/3 crash\r\n-PACKER=100/4 NONE\r\n"
        "-FLAVOUR=100/4 Hold\r\n-PAUSED=100/5\r\n-FLAVOUR=100/6 normal\r\n" +
        d + " ECHO 100/2 3 4 5 6\r\n");
    s.put(d, 2, LOCAL, "One\r");
    s.put(d, 3, LOCAL, "Two\r");
    std::vector<std::string> args = k.args;
    for (std::string& a : args)
      if (a == "@") a = out;
    ASSERT_EQ(s.run(args), 0) << k.name << "\n" << s.out();
    EXPECT_TRUE(contains(s.out(), "Link 100/5 is paused - it gets no echomail until it is resumed"))
        << k.name;
    std::set<std::string> got;
    for (const std::string& name : list_names(out)) {
      if (name.size() == 12 && is_archive_extension(name.substr(9))) continue;  // by its maker
      got.insert(name);
      if (name.ends_with("UT")) {
        read_packet p = read_back_packet(out + "/" + name);
        EXPECT_TRUE(p.valid && p.messages.size() == 2) << k.name << " " << name << p.error;
      }
    }
    for (const fake_processes::call& call : s.archiver.calls) {
      std::string archive = call.argv[call.argv.size() - 2];
      got.insert(archive.substr(archive.rfind('/') + 1, 8) + " by " + call.argv[0]);
    }
    EXPECT_EQ(got, k.out) << k.name;
    std::multiset<std::string> netmail;
    for (int n : s.netmail_numbers()) {
      msg_header h = s.header_of(s.mail_dir, n);
      std::string bits = std::string(h.attribute & MSG_CRASH ? "C" : "") +
                         (h.attribute & MSG_HOLD ? "H" : "");
      netmail.insert(std::to_string(h.dest_node) +
                     (h.attribute & MSG_FILE_ATTACHED ? " attach " : " copy ") + bits);
    }
    EXPECT_EQ(netmail, k.netmail) << k.name;
    // The stored message names in its SEEN-BY lines the links that have it.
    EXPECT_TRUE(contains(s.text_of(d, 2), "SEEN-BY: 100/1 2 3 4 6 9 \r\n")) << k.name;
  }
}

// Stored netmail copies (and, with attach messages, the copies for systems those cannot
// name) carry INTL for another zone and TOPT for a point.
TEST(Outbound, NetmailCopiesToZonesAndPointsCarryIntlAndTopt) {
  for (bool attach : {false, true}) {
    export_system s;
    s.own({{1, 100, 1}, {2, 250, 10}});
    std::string world = s.area_dir("WORLD");
    s.areas_file(world + " WORLD 2:250/1 1:100/1.5\r\n");
    s.put(world, 2, LOCAL, "World news\r");
    std::vector<std::string> args;
    if (attach) args = {"-a", "arc"};
    ASSERT_EQ(s.run(args), 0) << s.out();
    std::vector<std::string> texts;
    for (int n : s.netmail_numbers()) texts.push_back(s.text_of(s.mail_dir, n));
    ASSERT_EQ(texts.size(), 2u) << attach << s.out();
    EXPECT_TRUE(contains(texts[0], "\r\x01TOPT 5\r\n")) << texts[0];
    EXPECT_FALSE(contains(texts[0], "INTL"));
    EXPECT_TRUE(contains(texts[1], "\r\x01INTL 2:250/1 2:250/10\r\n")) << texts[1];
    EXPECT_EQ(s.header_of(s.mail_dir, s.netmail_numbers()[1]).orig_node, 10);
  }
}

// A hub's areas may have more links than 200: the packets kept open grow with the
// descriptors the process may hold, keeping room for the directory handles and the
// waiting messages, never below the default nor above the cap.
TEST(Outbound, PacketLimitFollowsTheDescriptors) {
  const struct {
    size_t descriptors;
    int limit;
  } cases[] = {
      {0, DEFAULT_PACKET_LIMIT},   {256, DEFAULT_PACKET_LIMIT}, {600, DEFAULT_PACKET_LIMIT},
      {1024, 1024 - 256 - 256 - 64}, {4096, MAX_PACKET_LIMIT},  {size_t{1} << 40, MAX_PACKET_LIMIT},
  };
  for (const auto& c : cases) EXPECT_EQ(packet_limit_for(c.descriptors), c.limit) << c.descriptors;
}

}  // namespace
}  // namespace zv
