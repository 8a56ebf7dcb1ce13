#include <gtest/gtest.h>

#include "base/fatal.h"
#include "maint/maint_command.h"
#include "maint/maint_test_support.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

using maint_testing::header_bytes;
using maint_testing::msg_spec;

// A stored message with its reply_to and next_reply fields cleared.
std::string without_links(std::string bytes) {
  if (bytes.size() >= MSG_HEADER_SIZE) {
    bytes.replace(184, 2, 2, '\0');
    bytes.replace(188, 2, 2, '\0');
  }
  return bytes;
}

// Duplicates to kill and reply chains to link: after a failed operation anywhere and
// the next run, every message an undisturbed run keeps is there, whole. (A header that
// could not be read changes how the others are linked: the reply links may differ.)
TEST(MaintFaults, AFailureAnywhereLosesNothing) {
  auto make = [](memory_disk& d) {
    d.put("/CONFIG.DOG", "NET 107\nNODE 5\n");
    d.put("/AREAS.BBS", "Board ! Sysop\n/A AREA_A 107/1\n");
    const msg_spec messages[] = {
        {.number = 1, .subject = "Hello"},
        {.number = 2, .subject = "Re: Hello", .date = "06 Jan 88 10:00:00"},
        {.number = 3, .subject = "Hello"},  // a duplicate of 1
        {.number = 4, .subject = "Other", .date = "07 Jan 88 10:00:00"},
        {.number = 5, .subject = "Re: Hello", .date = "08 Jan 88 10:00:00"},
    };
    for (const msg_spec& m : messages)
      d.put("/A/" + std::to_string(m.number) + ".MSG", header_bytes(m) + m.text);
  };
  auto run = [](disk& fs) { testing_support::run_quietly(maint_command, fs, {"MAINT", "AREA_A"}); };
  int ops = testing_support::fail_every_operation(
      make, run, [](const std::string& failed, const auto& undisturbed, const auto& after) {
        ASSERT_FALSE(undisturbed.count("A/3.MSG"));  // the duplicate is gone
        for (const auto& [name, bytes] : undisturbed) {
          auto it = after.find(name);
          ASSERT_NE(it, after.end()) << failed << ": " << name << " is lost";
          EXPECT_EQ(without_links(it->second), without_links(bytes)) << failed << ": " << name;
        }
      });
  EXPECT_GT(ops, 10);
}

}  // namespace
}  // namespace zv
