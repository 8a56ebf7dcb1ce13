#include <gtest/gtest.h>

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
      d.make_directory("/MAIL");
      d.make_directory("/OUT");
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
  d.make_directory("/MAIL");
  d.make_directory("/OUT");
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
