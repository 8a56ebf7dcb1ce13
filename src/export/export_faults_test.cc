#include <gtest/gtest.h>

#include "base/fatal.h"
#include "export/export_command.h"
#include "export/export_testutil.h"
#include "testing/fault_sweep.h"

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

}  // namespace
}  // namespace zv
