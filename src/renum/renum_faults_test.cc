/*
 * Renumbers an area on an in-memory disk while operations are made to fail, and checks that no
 * message is lost, doubled or cut short. make fills the disk, run performs the command and check
 * judges the files, all three driven by fail_every_operation.
 */
#include <gtest/gtest.h>

#include "base/bytes.h"
#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "renum/renum_command.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

constexpr int NUMBERS[] = {3, 7, 9, 12};

// The carriage return closes the number, so the text for 1 would not be found inside the text for
// 12.
std::string text_of(int n) { return "Message number " + std::to_string(n) + "\r"; }

// An area renumbered with a chain of replies across it: after a failed operation
// anywhere and the next run, every message is in the area exactly once, whole.
TEST(RenumFaults, AFailureAnywhereLosesNothing) {
  auto make = [](memory_disk& d) {
    for (size_t i = 0; i < std::size(NUMBERS); ++i) {
      msg_header h;
      set_field(h.subject, "Subject");
      set_field(h.date_time, "05 Jan 88 14:07:09");
      if (i > 0) h.reply_to = static_cast<int16_t>(NUMBERS[i - 1]);
      if (i + 1 < std::size(NUMBERS)) h.next_reply = static_cast<int16_t>(NUMBERS[i + 1]);
      uint8_t raw[MSG_HEADER_SIZE];
      encode_header(h, raw);
      d.put("/AREA/" + std::to_string(NUMBERS[i]) + ".MSG",
            std::string(reinterpret_cast<const char*>(raw), sizeof raw) + text_of(NUMBERS[i]));
    }
  };
  auto run = [](disk& fs) {
    testing_support::run_quietly(renum_command, fs, {"RENUM", "-Q", "-R", "/AREA"});
  };
  auto check = [](const std::string& failed, const testing_support::disk_files& undisturbed,
                  const testing_support::disk_files& after) {
    // Without this, a command that renumbered nothing would pass the test.
    ASSERT_EQ(undisturbed.count("AREA/4.MSG"), 1u);  // renumbered 1 to 4
    for (int n : NUMBERS) {
      // Counted by text, since after a failure a message may be under its old or its new name.
      int copies = 0;
      for (const auto& [name, bytes] : after)
        if (name.starts_with("AREA/") && bytes.find(text_of(n)) != std::string::npos) ++copies;
      EXPECT_EQ(copies, 1) << failed << ": message " << n;
    }
    testing_support::expect_whole_messages(failed, after);
  };
  EXPECT_GT(testing_support::fail_every_operation(make, run, check), 10);
}

}  // namespace
}  // namespace zv
