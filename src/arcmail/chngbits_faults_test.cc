#include <gtest/gtest.h>

#include "arcmail/chngbits_command.h"
#include "base/bytes.h"
#include "ftn/msg_header.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

std::string attach_message(int16_t node, uint16_t attribute) {
  msg_header h;
  set_field(h.from_user, "ARCmail");
  set_field(h.to_user, "SysOp");
  set_field(h.subject, "OLD SUBJECT");
  h.dest_net = h.orig_net = 107;
  h.dest_node = node;
  h.orig_node = 5;
  h.attribute = attribute;
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(raw, MSG_HEADER_SIZE));
  return std::string(reinterpret_cast<char*>(raw), sizeof raw);
}

// CHNGBITS rewrites the waiting attach messages of two systems: after a failed operation
// anywhere and the next run, both carry the bits asked for, their archives are in place
// and no message is cut short or lost.
TEST(ChngbitsFaults, AFailureAnywhereLosesNothing) {
  auto make = [](memory_disk& d) {
    d.put("/CONFIG.DOG", "NET 107\r\nNODE 1:107/5\r\nMAIL MAIL\\\r\n");
    d.put("/MAIL/5.MSG", attach_message(2, 0x0191 | MSG_HOLD));
    d.put("/MAIL/9.MSG", attach_message(3, 0x0191));
    d.put("/00000003.MO1", "ARC");
    d.put("/00000002.MO1", "ARC");
  };
  auto run = [](disk& fs) {
    testing_support::run_quietly(chngbits_command, fs, {"CHNGBITS", "107/2C", "107/3h"});
  };
  auto check = [](const std::string& failed, const testing_support::disk_files& undisturbed,
                  const testing_support::disk_files& after) {
    ASSERT_NE(undisturbed.at("MAIL/5.MSG"), attach_message(2, 0x0191 | MSG_HOLD));
    EXPECT_EQ(after, undisturbed) << failed;
    testing_support::expect_whole_messages(failed, after);
  };
  EXPECT_GT(testing_support::fail_every_operation(make, run, check), 3);
}

}  // namespace
}  // namespace zv
