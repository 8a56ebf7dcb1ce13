#include <gtest/gtest.h>

#include "post/post_command.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

// POST into an area: after a failed operation anywhere and the next run, the message is
// there whole (a second run may post it twice, as the sysop asked twice), no message is
// cut short, and the message already in the area is untouched.
TEST(PostFaults, AFailureAnywhereLosesNothing) {
  const std::string old_message = std::string(190, 'o') + "An older message\r";
  auto make = [&](memory_disk& d) {
    d.put("/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\n");
    d.put("/AREAS.BBS", "Board ! Sysop\r\nECHO ECHO 100/5\r\n");
    EXPECT_TRUE(d.make_directory("/MAIL"));
    d.put("/ECHO/2.MSG", old_message);
    d.put("/TEXT", "The rules of this echo.\n");
  };
  auto run = [](disk& fs) {
    testing_support::run_quietly(post_command, fs, {"POST", "-s", "Rules", "-i", "TEXT", "ECHO"});
  };
  auto check = [&](const std::string& failed, const testing_support::disk_files& undisturbed,
                   const testing_support::disk_files& after) {
    ASSERT_EQ(undisturbed.count("ECHO/3.MSG"), 1u);
    int posted = 0;
    for (const auto& [name, bytes] : after)
      if (name.starts_with("ECHO/") && bytes.find("The rules of this echo.\r") != std::string::npos)
        ++posted;
    EXPECT_GE(posted, 1) << failed;
    EXPECT_EQ(after.at("ECHO/2.MSG"), old_message) << failed;
    testing_support::expect_whole_messages(failed, after);
  };
  EXPECT_GT(testing_support::fail_every_operation(make, run, check), 3);
}

}  // namespace
}  // namespace zv
