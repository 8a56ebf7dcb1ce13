#include "msgstore/dup_database.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "msgstore/message_base.h"
#include "testing/fault_disk.h"
#include "testing/packet_test_support.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::file_exists;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

msg_signature sig(int32_t date, uint8_t from = 1) {
  return msg_signature{date, {from, 0, 2, 0, 3, 0}};
}

TEST(DupDatabase, NewFileHasTheHeadAndEveryRecordOfTheWindow) {
  scratch_dir tmp;
  dup_ring ring;
  reset_dup_ring(ring, 1000);
  load_dup_table(system_disk(), ring, 0, dup_ring_file(tmp.path()));  // no file: empty ring
  EXPECT_FALSE(
      check_duplicate(ring, msg_signature{0x01020304, {0xA2, 0xA1, 0xB2, 0xB1, 0xC2, 0xC1}}));
  ASSERT_TRUE(save_dup_table(system_disk(), ring, dup_ring_file(tmp.path())));
  std::string bytes = read_file(tmp / "ZELVDUPS.DAT");
  ASSERT_EQ(bytes.size(), 10004u);
  const std::string head("\x01\x00\xCD\xAB", 4);
  const std::string record("\x04\x03\x02\x01\xA2\xA1\xB2\xB1\xC2\xC1", 10);
  EXPECT_EQ(bytes.substr(0, 4), head);
  EXPECT_EQ(bytes.substr(4, 10), record);
  EXPECT_EQ(bytes.substr(14), std::string(9990, '\0'));
}

TEST(DupDatabase, RingOverwritesItsOldestSlot) {
  scratch_dir tmp;
  dup_ring ring;
  reset_dup_ring(ring, 3);
  for (int32_t d : {10, 20, 30, 40}) EXPECT_FALSE(check_duplicate(ring, sig(d)));
  EXPECT_EQ(ring.next, 1);                       // slots now d, b, c
  EXPECT_TRUE(check_duplicate(ring, sig(20)));   // b is still there
  EXPECT_FALSE(check_duplicate(ring, sig(10)));  // a was overwritten: new, takes b's slot
  EXPECT_EQ(ring.next, 2);
  EXPECT_FALSE(check_duplicate(ring, sig(20)));  // b is gone now
}

// The filter that spares most scans must never hide a signature the ring holds: through
// wrap-arounds, parking, taking back and loading from the file, the answer equals a
// plain scan of the ring's records.
TEST(DupDatabase, FilterAnswersAsAScanOfTheRing) {
  scratch_dir tmp;
  write_file(tmp / "a/x", "");
  write_file(tmp / "b/x", "");
  auto scan = [](const dup_ring& r, const msg_signature& s) {
    uint8_t rec[DUP_RECORD_SIZE];
    encode_signature(s, rec);
    for (size_t at = 0; at < r.table.size(); at += DUP_RECORD_SIZE)
      if (std::memcmp(r.table.data() + at, rec, DUP_RECORD_SIZE) == 0) return true;
    return false;
  };
  dup_ring ring;
  reset_dup_ring(ring, 7);
  uint32_t seed = 12345;
  auto next_sig = [&] {
    seed = seed * 1103515245 + 12345;
    // A small pool, so that signatures come back while they are in the ring and after.
    return sig(static_cast<int32_t>(1 + (seed >> 16) % 11), static_cast<uint8_t>((seed >> 8) % 2));
  };
  for (int step = 0; step < 400; ++step) {
    if (step % 37 == 0)
      switch_dup_table(system_disk(), ring, (step / 37) % 2, dup_ring_file(tmp / ((step / 37) % 2 ? "b" : "a")));
    if (step % 101 == 100) {
      unload_dup_table(system_disk(), ring);
      reset_dup_ring(ring, 7);
      switch_dup_table(system_disk(), ring, 0, dup_ring_file(tmp / "a"));
    }
    if (step % 149 == 148) load_dup_table(system_disk(), ring, 0, dup_ring_file(tmp / "a"));
    msg_signature s = next_sig();
    ASSERT_EQ(is_duplicate(ring, s), scan(ring, s)) << "step " << step;
    if (!is_duplicate(ring, s)) remember_signature(ring, s);
  }
}

TEST(DupDatabase, UnreadableDatesAndZeroSignatures) {
  dup_ring ring;
  reset_dup_ring(ring, 5);
  EXPECT_FALSE(check_duplicate(ring, sig(NO_DATE)));
  EXPECT_FALSE(check_duplicate(ring, sig(NO_DATE)));
  EXPECT_EQ(ring.next, 0);  // nothing stored
  // Ten zero bytes equal an empty slot.
  EXPECT_TRUE(check_duplicate(ring, msg_signature{}));

  dup_ring none;
  reset_dup_ring(none, 0);  // -D 0: nothing compared or stored
  EXPECT_FALSE(check_duplicate(none, sig(5)));
  EXPECT_FALSE(check_duplicate(none, sig(5)));
  scratch_dir tmp;
  ASSERT_TRUE(save_dup_table(system_disk(), none, dup_ring_file(tmp.path())));
  EXPECT_EQ(read_file(tmp / "ZELVDUPS.DAT"), std::string("\x00\x00\xCD\xAB", 4));
}

TEST(DupDatabase, FilesOfOtherWindowsAndInvalidFiles) {
  scratch_dir tmp;
  // Written with -D 1000, position 700, read with -D 500: first 500 slots, position 0.
  dup_ring big;
  reset_dup_ring(big, 1000);
  for (int32_t d = 1; d <= 700; ++d) check_duplicate(big, sig(d));
  ASSERT_TRUE(save_dup_table(system_disk(), big, dup_ring_file(tmp.path())));
  dup_ring small;
  reset_dup_ring(small, 500);
  load_dup_table(system_disk(), small, 0, dup_ring_file(tmp.path()));
  EXPECT_EQ(small.next, 0);
  EXPECT_TRUE(check_duplicate(small, sig(500)));
  EXPECT_FALSE(check_duplicate(small, sig(501)));

  // Wrong magic, a short head, a record cut in half: an empty ring (a cut record is
  // never half compared).
  for (std::string bytes :
       {std::string("\x00\x00\x34\x12", 4) + std::string(20, '\x07'), std::string("\x01", 1),
        std::string("\x00\x00\xCD\xAB\x01\x00\x00\x00\x01\x00", 10)}) {
    write_file(tmp / "ZELVDUPS.DAT", bytes);
    dup_ring r;
    reset_dup_ring(r, 4);
    r.table[0] = 9;  // loading clears what was there
    load_dup_table(system_disk(), r, 0, dup_ring_file(tmp.path()));
    EXPECT_EQ(r.next, 0);
    EXPECT_EQ(r.table, std::vector<uint8_t>(40, 0));
  }
}

// A ring that cannot be written (a failed write, a full disk) leaves the earlier file
// as it was: it is overwritten in place, never cut first.
TEST(DupDatabase, FailedSaveKeepsTheEarlierRing) {
  struct row {
    const char* what;
    int fail_write;
    int64_t space;
  } rows[] = {
      {"write fails", 1, -1},
      {"disk full", 0, 30},
  };
  for (const auto& r : rows) {
    scratch_dir tmp;
    dup_ring old_ring;
    reset_dup_ring(old_ring, 50);
    for (int32_t d = 1; d <= 20; ++d)
      check_duplicate(old_ring, msg_signature{d, {1, 0, 2, 0, 3, 0}});
    ASSERT_TRUE(save_dup_table(system_disk(), old_ring, dup_ring_file(tmp.path())));
    const std::string before = read_file(tmp / "ZELVDUPS.DAT");
    dup_ring ring = old_ring;
    check_duplicate(ring, msg_signature{99, {1, 0, 2, 0, 3, 0}});
    fault_disk faults(system_disk());
    faults.fail_write_at = r.fail_write;
    faults.space_left = r.space;
    // The failure arrives as a result naming the file and the reason.
    status saved = save_dup_table(faults, ring, dup_ring_file(tmp.path()));
    ASSERT_FALSE(saved) << r.what;
    EXPECT_EQ(saved.error().what, failed::write) << r.what;
    EXPECT_EQ(saved.error().path, tmp / "ZELVDUPS.DAT") << r.what;
    EXPECT_NE(saved.error().error, 0) << r.what;
    EXPECT_EQ(read_file(tmp / "ZELVDUPS.DAT"), before) << r.what;
  }
}

// At the end of a packet a ring whose file held it takes only the slots stored since
// and the head: the file is byte for byte the whole ring, before and after the ring
// wraps round, and after a write that failed midway (the next one writes it whole).
TEST(DupDatabase, WrittenBackSlotsMakeTheFileOfTheWholeRing) {
  struct row {
    const char* what;
    int before, added;  // signatures of the first and the second packet
    int fail_write;     // of the second packet's writes, 0: none
  } rows[] = {
      {"a few slots", 3, 2, 0},          {"round the end of the ring", 8, 5, 0},
      {"every slot", 4, 10, 0},          {"more than the ring holds", 4, 23, 0},
      {"the head write failed", 3, 2, 2}, {"the second run failed", 8, 5, 1},
  };
  constexpr int WINDOW = 10;
  for (const row& r : rows) {
    scratch_dir tmp;
    const std::string file = dup_ring_file(tmp.path()), whole_file = tmp / "WHOLE.DAT";
    dup_ring ring, whole;
    reset_dup_ring(ring, WINDOW);
    reset_dup_ring(whole, WINDOW);
    int32_t date = 1;
    auto packet = [&](disk& fs, int signatures) {
      switch_dup_table(system_disk(), ring, 0, file);
      for (int i = 0; i < signatures; ++i, ++date) {
        check_duplicate(ring, sig(date));
        check_duplicate(whole, sig(date));
      }
      return unload_dup_table(fs, ring);
    };
    ASSERT_TRUE(packet(system_disk(), r.before).empty()) << r.what;
    fault_disk faults(system_disk());
    faults.fail_write_at = r.fail_write;
    EXPECT_EQ(packet(faults, r.added).size(), r.fail_write ? 1u : 0u) << r.what;
    if (r.fail_write) {
      ASSERT_TRUE(packet(system_disk(), 1).empty()) << r.what;
    }
    ASSERT_TRUE(save_dup_table(system_disk(), whole, whole_file));
    EXPECT_EQ(read_file(file), read_file(whole_file)) << r.what;
  }
}

}  // namespace
}  // namespace zv
