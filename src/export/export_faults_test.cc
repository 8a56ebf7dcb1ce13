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

// Three local messages exported as netmail copies to one node: after a failed
// operation anywhere and the next run, every message is still in the area, and every
// one that the area marks Sent has its copy in the netmail directory.
TEST(ExportFaults, AFailureAnywhereLosesNothing) {
  auto make = [](memory_disk& d) {
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\n");
    d.put("/AREAS.BBS", "Board ! Sysop\r\nECHO ECHO 100/5\r\n");
    d.make_directory("/MAIL");
    int n = 1;
    for (const char* t : TEXTS)
      d.put("/ECHO/" + std::to_string(++n) + ".MSG", message_bytes(LOCAL, t));
  };
  auto run = [](disk& fs) {
    testing_support::run_quietly(export_command, fs, {"EXPORT", "AREAS.BBS", "-q"});
  };
  auto check = [](const std::string& failed, const testing_support::disk_files& undisturbed,
                  const testing_support::disk_files& after) {
    ASSERT_EQ(undisturbed.count("MAIL/3.MSG"), 1u);  // every message went out
    for (const char* text : TEXTS) {
      bool in_area = false, copied = false, sent = false;
      for (const auto& [name, bytes] : after) {
        if (bytes.size() < MSG_HEADER_SIZE || bytes.find(text) == std::string::npos) continue;
        if (name.starts_with("ECHO/")) {
          in_area = true;
          sent = (static_cast<uint8_t>(bytes[186]) & MSG_SENT) != 0;
        }
        if (name.starts_with("MAIL/")) copied = true;
      }
      EXPECT_TRUE(in_area) << failed << ": \"" << text << "\" left the area";
      EXPECT_TRUE(copied || !sent) << failed << ": \"" << text << "\" is Sent without a copy";
    }
    testing_support::expect_whole_messages(failed, after);
  };
  EXPECT_GT(testing_support::fail_every_operation(make, run, check), 20);
}

}  // namespace
}  // namespace zv
