/*
 * Runs pack_jam_base on a small JAM base held in memory and checks the outcome of an undisturbed
 * pack and of packs killed at one disk operation after another. make_base writes the same starting
 * base for both tests, with reply links, last-read pointers and a mark that name deleted messages.
 * texts reads the messages back through jam_base, while header_of and the decode calls look at the
 * stored records themselves. In the killed runs finish_jam_pack has to come between the pack and
 * the checks, as it settles whether the old or the new files stand.
 */
#include "msgstore/jam_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/bytes.h"
#include "msgstore/jam_base.h"
#include "msgstore/jam_format.h"
#include "testing/fault_disk.h"
#include "testing/memory_disk.h"

namespace zv {
namespace {

constexpr const char* BASE = "/jam/tech";

// Six messages, 2, 4 and 6 answering 1 (chained in that order) and 5 answering 2,
// then 3 and 4 deleted; two users' last-read records and a deleted one; marks 4 and 5.
void make_base(disk& d) {
  jam_base base(d, "!/jam/tech", BASE, 1800000000);
  for (int n = 1; n <= 6; ++n) {
    msg_header h;
    set_field(h.from_user, "Ada");
    set_field(h.to_user, n == 5 ? "Bob" : "All");
    set_field(h.subject, "Subject " + std::to_string(n));
    set_field(h.date_time, "05 Jan 27  14:07:09");
    // Both tables are indexed by message number, so slot 0 is only filler: reply_to[5] is 2 and
    // first_answer[2] is 5.
    const int reply_to[] = {0, 0, 1, 0, 1, 2, 1};
    const int first_answer[] = {0, 2, 5, 0, 0, 0, 0};
    h.reply_to = static_cast<int16_t>(reply_to[n]);
    h.next_reply = static_cast<int16_t>(first_answer[n]);
    ASSERT_TRUE(base.create(n, h, "\x01MSGID: 1:2/3 " + std::to_string(n) + "\rText " + std::to_string(n) + "\r"));
  }
  // The header passed to create names only a message's first answer, so the rest of the chain 2,
  // 4, 6 is set here. Removing 4 below then takes away its middle link.
  ASSERT_TRUE(base.set_next_answer(2, 4));
  ASSERT_TRUE(base.set_next_answer(4, 6));
  ASSERT_TRUE(base.remove(3));
  ASSERT_TRUE(base.remove(4));
  std::string users(3 * JAM_LASTREAD_RECORD_SIZE, '\0');
  auto* p = reinterpret_cast<uint8_t*>(users.data());
  encode_lastread_record({jam_crc("ada"), 1, 4, 5}, p);
  encode_lastread_record({}, p + JAM_LASTREAD_RECORD_SIZE);  // given up: kept as it is
  encode_lastread_record({jam_crc("bob"), 2, 0, 2}, p + 2 * JAM_LASTREAD_RECORD_SIZE);
  auto f = d.open(jam_file_path(BASE, jam_file::lastread), open_mode::create_replace);
  ASSERT_TRUE(f && f->write(users) && f->close());
  // Mark 4 names a message that is gone and mark 5 one that is kept, so the pack has to handle
  // both cases.
  ASSERT_TRUE(base.store_mark(MARK_IN_REPLY_TO, 4, {}));
  ASSERT_TRUE(base.store_mark(MARK_IN_NEXT_REPLY, 5, {}));
}

// The texts of the base's messages in number order.
std::vector<std::string> texts(disk& d) {
  jam_base base(d, "!/jam/tech", BASE);
  std::vector<std::string> out;
  for (int16_t n : base.numbers()) {
    auto f = base.open(n, open_mode::read);
    std::string bytes(4096, '\0');
    bytes.resize(static_cast<size_t>(f->read(bytes.data(), bytes.size())));
    // The header is cut off because a pack rewrites its links. What remains carries the message's
    // original number ("Text 5"), so equal lists prove that the same messages are there in the
    // same order, whatever their numbers are now.
    out.push_back(bytes.substr(MSG_HEADER_SIZE));
  }
  return out;
}

// Finds a header by way of its index record, taking record 0 for message 1; this holds only for a
// base numbered from 1 without gaps, as after the pack.
jam_message_header header_of(memory_disk& d, int number) {
  std::string jdx = d.get("/jam/tech.jdx").value();
  std::string jhr = d.get("/jam/tech.jhr").value();
  jam_index_record r = decode_index_record(reinterpret_cast<const uint8_t*>(jdx.data()) +
                                           (number - 1) * JAM_INDEX_RECORD_SIZE);
  auto f = d.open("/jam/tech.jhr", open_mode::read);
  jam_message_header h;
  EXPECT_FALSE(read_message_header(*f, f->size(), r.header_offset, h)) << number;
  return h;
}

TEST(JamPack, KeptMessagesAreNumberedOnAndEverythingThatNamedThemFollows) {
  memory_disk d;
  ASSERT_TRUE(d.make_directory("/jam"));
  make_base(d);
  std::vector<std::string> before = texts(d);
  result<jam_pack_done> done = pack_jam_base(d, BASE, 0);
  ASSERT_TRUE(done);
  EXPECT_TRUE(done.value().changed);
  EXPECT_EQ(done.value().kept, 4u);
  EXPECT_EQ(done.value().dropped, 2u);
  EXPECT_FALSE(check_jam_base(d, BASE));
  EXPECT_EQ(texts(d), before);
  jam_base base(d, "!/jam/tech", BASE);
  EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1, 2, 3, 4}));
  // Old 1, 2, 5, 6: 1's answers are 2 and the old 6, chained past the deleted 4.
  struct links {
    uint32_t reply_to, reply_1st, reply_next;
    bool operator==(const links&) const = default;
  };
  // Row 2 is the old 2: it answers 1, its first answer is the old 5 (now 3) and the next answer to
  // 1 is the old 6 (now 4).
  const links want[] = {{0, 2, 0}, {1, 3, 4}, {2, 0, 0}, {1, 0, 0}};
  for (int n = 1; n <= 4; ++n) {
    jam_message_header h = header_of(d, n);
    EXPECT_EQ(h.message_number, static_cast<uint32_t>(n));
    EXPECT_TRUE((links{h.reply_to, h.reply_1st, h.reply_next} == want[n - 1])) << n;
  }
  std::string jdx = d.get("/jam/tech.jdx").value();
  // Byte 16 starts the third 8-byte index record, new message 3, which is the old 5 and the only
  // one addressed to Bob.
  EXPECT_EQ(decode_index_record(reinterpret_cast<const uint8_t*>(jdx.data()) + 16).user_crc,
            jam_crc("Bob"));
  jam_base_header bh;
  std::string jhr = d.get("/jam/tech.jhr").value();
  ASSERT_FALSE(decode_base_header(std::span(reinterpret_cast<const uint8_t*>(jhr.data()), jhr.size()), bh));
  EXPECT_EQ(bh.active_msgs, 4u);
  // The creation time make_base gave has to come through the pack unchanged.
  EXPECT_EQ(bh.date_created, 1800000000u);
  // Ada had read to 4 (the kept 2 is the last at or below it, now 2) of 5 (now 3); Bob
  // nothing, and up to 2.
  std::string jlr = d.get("/jam/tech.jlr").value();
  auto* p = reinterpret_cast<const uint8_t*>(jlr.data());
  jam_lastread_record ada = decode_lastread_record(p);
  EXPECT_EQ((std::vector<uint32_t>{ada.user_crc, ada.last_read, ada.high_read}),
            (std::vector<uint32_t>{jam_crc("ada"), 2, 3}));
  // The given-up record keeps its place, which is why Bob's is still looked for in the third.
  EXPECT_TRUE(decode_lastread_record(p + JAM_LASTREAD_RECORD_SIZE).empty());
  jam_lastread_record bob = decode_lastread_record(p + 2 * JAM_LASTREAD_RECORD_SIZE);
  EXPECT_EQ((std::vector<uint32_t>{bob.last_read, bob.high_read}), (std::vector<uint32_t>{0, 2}));
  // The message marked 4 is gone, so that mark falls back to the kept 2, still numbered 2; the
  // message marked 5 is kept and is now 3.
  EXPECT_EQ(base.read_mark(MARK_IN_REPLY_TO), 2);
  EXPECT_EQ(base.read_mark(MARK_IN_NEXT_REPLY), 3);
  for (const char* left : {"/jam/tech.jhr.zpk", "/jam/tech.jdt.zpk", "/jam/tech.jhr.zpk.tmp"})
    EXPECT_FALSE(d.exists(left)) << left;
  // Packed already: nothing is written.
  std::string jdt = d.get("/jam/tech.jdt").value();
  done = pack_jam_base(d, BASE, 0);
  ASSERT_TRUE(done);
  EXPECT_FALSE(done.value().changed);
  EXPECT_EQ(d.get("/jam/tech.jhr"), jhr);
  EXPECT_EQ(d.get("/jam/tech.jdt"), jdt);
}

// A pack killed at any step, then the next use of the base (which completes or undoes
// it): a sound base with every kept message once, numbered as before or as after.
TEST(JamPack, AKillAnywhereLeavesEveryMessageOnce) {
  std::vector<std::string> want;
  for (int fail_at = 1; fail_at < 400; ++fail_at) {
    memory_disk inner;
    ASSERT_TRUE(inner.make_directory("/jam"));
    make_base(inner);
    if (want.empty()) want = texts(inner);
    // The base is made on inner before the wrapper exists, so only the pack's own operations count
    // towards fail_at. Recovery and checks use inner too, as the disk the next run would find.
    fault_disk d(inner);
    d.fail_op_at = fail_at;
    d.killed_at_fail = true;
    bool packed = static_cast<bool>(pack_jam_base(d, BASE, 0));
    ASSERT_TRUE(finish_jam_pack(inner, BASE)) << fail_at;
    EXPECT_FALSE(check_jam_base(inner, BASE)) << fail_at << " " << d.failed_op;
    EXPECT_EQ(texts(inner), want) << fail_at << " " << d.failed_op;
    std::vector<int16_t> numbers = jam_base(inner, "!/jam/tech", BASE).numbers();
    // The old numbers or the new ones, never a mixture such as 1, 2, 3, 6.
    EXPECT_TRUE(numbers == (std::vector<int16_t>{1, 2, 5, 6}) ||
                numbers == (std::vector<int16_t>{1, 2, 3, 4}))
        << fail_at;
    // A pack that reported success must show the new numbers. One that failed may show either set,
    // since the kill can come after the new files were complete.
    if (packed) {
      EXPECT_EQ(numbers, (std::vector<int16_t>{1, 2, 3, 4})) << fail_at;
    }
    for (const char* left : {"/jam/tech.jhr.zpk", "/jam/tech.jdt.zpk", "/jam/tech.jdx.zpk",
                             "/jam/tech.jlr.zpk", "/jam/tech.zhw.zpk", "/jam/tech.jhr.zpk.tmp"})
      EXPECT_FALSE(inner.exists(left)) << fail_at << " " << left;
    // Fewer operations than fail_at means that the fault never struck and the pack ran to its end,
    // so a higher fail_at would test nothing new.
    if (d.ops < fail_at) break;  // every operation has had its turn
    // Fails the test if the loop's limit is reached while there may still be operations left to
    // kill.
    ASSERT_LT(fail_at, 399) << "the sweep did not reach the end";
  }
}

}  // namespace
}  // namespace zv
