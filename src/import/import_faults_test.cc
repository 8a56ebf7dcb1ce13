#include <gtest/gtest.h>

#include "base/fatal.h"
#include "import/import_command.h"
#include "import/import_test_support.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

using import_testing::header_from;
using import_testing::message;
using import_testing::packet_bytes;

constexpr const char* TEXTS[] = {"First text\r", "Second text\r", "Third text\r"};
constexpr const char* NETMAIL_TEXT = "For the sysop\r";

// A packet with three echomail messages and a netmail: whatever operation fails, and
// after the next run, every message is stored or still in a kept packet, and no stored
// message is cut short.
TEST(ImportFaults, AFailureAnywhereLosesNothing) {
  auto make = [](memory_disk& d) {
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\nFILES INBOUND\r\n");
    d.put("/AREAS.BBS", "Board ! Sysop\r\nECHO ECHO 100/2\r\n");
    EXPECT_TRUE(d.make_directory("/MAIL"));
    EXPECT_TRUE(d.make_directory("/ECHO"));
    std::vector<packed_msg> msgs;
    int n = 0;
    for (const char* t : TEXTS)
      msgs.push_back(message(std::string("AREA:ECHO\r") + t, "Subject " + std::to_string(++n)));
    msgs.push_back(message(NETMAIL_TEXT, "Private", "Sender", "Sysop"));
    d.put("/INBOUND/0064000A.PKT", packet_bytes(header_from(100, 2, 100, 1), msgs));
  };
  auto run = [](disk& fs) { testing_support::run_quietly(import_command, fs, {"IMPORT"}); };
  auto check = [](const std::string& failed, const testing_support::disk_files& undisturbed,
                  const testing_support::disk_files& after) {
    ASSERT_EQ(undisturbed.count("INBOUND/0064000A.PKT"), 0u);  // tossed and deleted
    std::vector<std::string> wanted(std::begin(TEXTS), std::end(TEXTS));
    wanted.push_back(NETMAIL_TEXT);
    for (const std::string& text : wanted) {
      bool found = false;
      for (const auto& [name, bytes] : after)
        found = found || bytes.find(text) != std::string::npos;
      EXPECT_TRUE(found) << failed << ": \"" << text << "\" is lost";
    }
    testing_support::expect_whole_messages(failed, after);
  };
  EXPECT_GT(testing_support::fail_every_operation(make, run, check), 20);
}

}  // namespace
}  // namespace zv
