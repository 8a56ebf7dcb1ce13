#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/fatal.h"
#include "export/export_command.h"
#include "export/export_test_support.h"
#include "testing/fault_sweep.h"
#include "testing/memory_disk.h"

namespace zv {
namespace {

using export_testing::LOCAL;
using export_testing::message_bytes;

constexpr const char* TEXTS[] = {"First words\r", "Second words\r", "Third words\r"};

// Three local messages exported to one node, as netmail copies and as a BSO packet
// (-o): after a failed operation anywhere and the next run, every message is still in
// the area, and every one that the area marks Sent has its copy where that form puts it.
TEST(ExportFaults, AFailureAnywhereLosesNothing) {
  struct form {
    std::vector<std::string> words;
    std::string copies_in;  // the directory whose files hold the copies
    std::string undisturbed_copy;  // a file an undisturbed run makes
  } forms[] = {
      {{"EXPORT", "AREAS.BBS", "-q"}, "MAIL/", "MAIL/3.MSG"},
      {{"EXPORT", "AREAS.BBS", "-q", "-o", "OUT"}, "OUT/", "OUT/00640005.OUT"},
  };
  for (const form& f : forms) {
    auto make = [](memory_disk& d) {
      d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\n");
      d.put("/AREAS.BBS", "Board ! Sysop\r\nECHO ECHO 100/5\r\n");
      EXPECT_TRUE(d.make_directory("/MAIL"));
      EXPECT_TRUE(d.make_directory("/OUT"));
      int n = 1;
      for (const char* t : TEXTS)
        d.put("/ECHO/" + std::to_string(++n) + ".MSG", message_bytes(LOCAL, t));
    };
    auto run = [&](disk& fs) { testing_support::run_quietly(export_command, fs, f.words); };
    auto check = [&](const std::string& failed, const testing_support::disk_files& undisturbed,
                     const testing_support::disk_files& after) {
      ASSERT_EQ(undisturbed.count(f.undisturbed_copy), 1u) << f.copies_in;
      for (const char* text : TEXTS) {
        bool in_area = false, copied = false, sent = false;
        for (const auto& [name, bytes] : after) {
          if (bytes.find(text) == std::string::npos) continue;
          if (name.starts_with("ECHO/") && bytes.size() >= MSG_HEADER_SIZE) {
            in_area = true;
            sent = (static_cast<uint8_t>(bytes[186]) & MSG_SENT) != 0;
          }
          if (name.starts_with(f.copies_in)) copied = true;
        }
        EXPECT_TRUE(in_area) << f.copies_in << failed << ": \"" << text << "\" left the area";
        EXPECT_TRUE(copied || !sent)
            << f.copies_in << failed << ": \"" << text << "\" is Sent without a copy";
      }
      testing_support::expect_whole_messages(failed, after);
    };
    EXPECT_GT(testing_support::fail_every_operation(make, run, check), 20) << f.copies_in;
  }
}

// Where a copy in `name` (a netmail message or a packet, with its bytes) goes: the
// addressee of its header and, for a packet, the directory it lies in.
std::string copy_destination(const std::string& name, const std::string& bytes) {
  auto le16 = [&](size_t at) {
    return static_cast<int16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
  };
  if (name.starts_with("MAIL/")) {
    if (bytes.size() < MSG_HEADER_SIZE) return "?";
    return "mail " + std::to_string(le16(174)) + "/" + std::to_string(le16(166));
  }
  if (bytes.size() < PKT_HEADER_SIZE) return "?";
  return name.substr(0, name.rfind('/')) + " " + std::to_string(le16(22)) + "/" +
         std::to_string(le16(2));
}

// How often each text went to each destination.
std::map<std::pair<std::string, std::string>, int> copies_of(const testing_support::disk_files& files,
                                                            const std::vector<std::string>& texts) {
  std::map<std::pair<std::string, std::string>, int> n;
  for (const auto& [name, bytes] : files) {
    if (!name.starts_with("MAIL/") && !name.starts_with("OUT")) continue;
    for (const std::string& t : texts)
      for (size_t at = bytes.find(t); at != std::string::npos; at = bytes.find(t, at + 1))
        ++n[{t, copy_destination(name, bytes)}];
  }
  return n;
}

// Two nodes and a point, every output form: a failed operation anywhere (a write of the
// gathered copies, a packet that cannot be opened, an update of a stored message), then
// the next run, leave every message sent to every system exactly once. A failure takes
// back the copies that did land of the messages it sends back, and the mark never goes
// past a copy that did not land. So it does with four files open at most, where
// packets give up their files to others (parked, a packet is opened for each write of
// its copies), also when the nodes' packets were waiting before the run.
TEST(ExportFaults, AFailureAnywhereSendsEachCopyOnce) {
  struct form {
    std::vector<std::string> words;
    int open_limit;  // files open at once, 0: no limit
    bool packets_waiting = false;  // the nodes' packets are there, empty, before the run
  };
  const std::vector<form> forms = {
      {{"EXPORT", "AREAS.BBS", "-q"}, 0},
      {{"EXPORT", "AREAS.BBS", "-q", "-o", "OUT"}, 0},
      {{"EXPORT", "AREAS.BBS", "-q", "-p", "OUT", "-a", "zv-no-archiver"}, 0},
      {{"EXPORT", "AREAS.BBS", "-q", "-o", "OUT", "-i", "-a", "zv-no-archiver"}, 0},
      {{"EXPORT", "AREAS.BBS", "-q", "-o", "OUT"}, 4},
      {{"EXPORT", "AREAS.BBS", "-q", "-o", "OUT"}, 4, true},
  };
  std::vector<std::string> texts;
  for (int i = 1; i <= 4; ++i) texts.push_back("Words of message " + std::to_string(i) + "\r");
  for (const form& f : forms) {
    // Named copies, not a structured binding: clang 14 lets no lambda capture one.
    const std::vector<std::string>& words = f.words;
    const int open_limit = f.open_limit;
    const bool packets_waiting = f.packets_waiting;
    auto make = [&](memory_disk& d) {
      d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\n");
      d.put("/AREAS.BBS", "Board ! Sysop\r\nECHO ECHO 100/5 100/6 100/1.7\r\n");
      EXPECT_TRUE(d.make_directory("/MAIL"));
      EXPECT_TRUE(d.make_directory("/OUT"));
      int n = 1;
      for (const std::string& t : texts)
        d.put("/ECHO/" + std::to_string(++n) + ".MSG", message_bytes(LOCAL, t));
      if (packets_waiting) {
        for (char node : {'\5', '\6'}) {
          std::string packet(PKT_HEADER_SIZE + 2, '\0');
          packet[2] = node;  // the destination node and net, as copy_destination reads them
          packet[22] = 100;
          d.put(std::string("/OUT/0064000") + static_cast<char>('0' + node) + ".OUT", packet);
        }
      }
    };
    auto run = [&](disk& fs) {
      fault_disk few(fs);
      few.open_limit = open_limit;
      testing_support::run_quietly(export_command, few, words);
    };
    std::string form = words.back() + " " + std::to_string(open_limit) + (packets_waiting ? " waiting" : "");
    auto check = [&](const std::string& failed, const testing_support::disk_files& undisturbed,
                     const testing_support::disk_files& after) {
      auto want = copies_of(undisturbed, texts);
      ASSERT_EQ(want.size(), 12u) << form;
      auto got = copies_of(after, texts);
      // Two failures have their own outcome. A message that cannot be opened or read is
      // passed over (and said so): it goes to nobody. When the mark itself cannot be
      // stored, the next run scans the messages again; their SEEN-BY lines keep the
      // nodes from a second copy, but a point, which no SEEN-BY line names, gets one.
      bool mark_failed = failed.find("ECHO/1.MSG") != std::string::npos;
      auto unread = [&](const std::string& text) {
        int n = std::stoi(text.substr(std::string("Words of message ").size())) + 1;
        std::string path = "ECHO/" + std::to_string(n) + ".MSG)";
        return failed.ends_with(path) &&
               (failed.find("(open") != std::string::npos || failed.find("(read") != std::string::npos);
      };
      for (const auto& [key, count] : got) {
        bool point = key.second.find("pnt") != std::string::npos || key.second == "mail 100/1";
        EXPECT_TRUE(count == 1 || (mark_failed && point && count == 2))
            << form << " " << failed << ": \"" << key.first << "\" went " << count << " times to "
            << key.second;
      }
      for (const auto& [key, count] : want)
        EXPECT_TRUE(got.count(key) == 1 || unread(key.first))
            << form << " " << failed << ": \"" << key.first << "\" never went to " << key.second;
      for (const std::string& t : texts) {
        size_t sent = 0;
        for (const auto& [key, count] : got) sent += key.first == t;
        EXPECT_TRUE(sent == 0 || sent == 3) << form << " " << failed << ": \"" << t << "\" went to "
                                            << sent << " of the 3 systems";
      }
      testing_support::expect_whole_messages(failed, after);
    };
    EXPECT_GT(testing_support::fail_every_operation(make, run, check), 20) << form;
  }
}

// The stored messages that wait for their copies hold their files open. A run with few
// descriptors to spare (here 12 files open at once, far fewer than the messages EXPORT
// gathers) sends every message once, in one packet, and brings every stored message up
// to date: a second run finds nothing to send. None is passed over as a file that
// cannot be opened.
TEST(ExportFaults, FewDescriptorsPassNoMessageOver) {
  constexpr int MESSAGES = 40;
  memory_disk d;
  d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\n");
  d.put("/AREAS.BBS", "Board ! Sysop\r\nECHO ECHO 100/5\r\n");
  EXPECT_TRUE(d.make_directory("/MAIL"));
  EXPECT_TRUE(d.make_directory("/OUT"));
  auto text = [](int i) { return "Words of message " + std::to_string(i) + ".\r"; };
  for (int i = 1; i <= MESSAGES; ++i)
    d.put("/ECHO/" + std::to_string(i + 1) + ".MSG", message_bytes(LOCAL, text(i)));
  fault_disk few(d);
  few.open_limit = 12;
  const std::vector<std::string> words = {"EXPORT", "AREAS.BBS", "-q", "-o", "OUT"};
  testing_support::run_quietly(export_command, few, words);
  const testing_support::disk_files first = d.files();
  ASSERT_EQ(first.count("OUT/00640005.OUT"), 1u);
  const std::string& packet = first.at("OUT/00640005.OUT");
  for (int i = 1; i <= MESSAGES; ++i) {
    std::string t = text(i);
    size_t at = packet.find(t);
    EXPECT_NE(at, std::string::npos) << "message " << i << " was not sent";
    if (at != std::string::npos) {
      EXPECT_EQ(packet.find(t, at + 1), std::string::npos) << "message " << i << " went twice";
    }
  }
  testing_support::run_quietly(export_command, few, words);
  EXPECT_EQ(d.files().at("OUT/00640005.OUT"), packet) << "the second run sent messages again";
}

}  // namespace
}  // namespace zv
