#include <gtest/gtest.h>

#include "base/fatal.h"
#include "marks/marks_command.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

// HIMARK stores the mark in a marker 1.MSG of another tosser, which carries a text of
// its own: after a failed operation anywhere and the next run, that text and the other
// messages are as they were, and the area holds the mark an undisturbed run stores.
TEST(MarksFaults, AFailureAnywhereLosesNothing) {
  std::string first = std::string(190, 'h') + "The first message\r";
  first.replace(72, 15, std::string("HighWater mark\0", 15));
  auto make = [&](memory_disk& d) {
    d.put("/AREAS.BBS", "Board ! Sysop\r\n/TECH TECH 1/1\r\n");
    d.put("/TECH/1.MSG", first);
    d.put("/TECH/8.MSG", std::string(190, '8') + "Eight\r");
  };
  // Every run at one time: the marker's date is the run's.
  auto run = [](disk& fs) {
    testing_support::run_quietly(
        [](command_context& ctx, std::span<std::string> words) {
          return high_water_command(ctx, words, false);
        },
        fs, {"HIMARK", "TECH"});
  };
  auto check = [&](const std::string& failed, const testing_support::disk_files& undisturbed,
                   const testing_support::disk_files& after) {
    ASSERT_NE(undisturbed.at("TECH/1.MSG"), first);  // the mark went in
    EXPECT_EQ(after, undisturbed) << failed;
  };
  EXPECT_GT(testing_support::fail_every_operation(make, run, check), 3);
}

}  // namespace
}  // namespace zv
