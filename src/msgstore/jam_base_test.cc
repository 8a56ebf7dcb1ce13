#include "msgstore/jam_base.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/bytes.h"
#include "testing/fault_disk.h"
#include "testing/memory_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

msg_header echo_header(const char* from, const char* subject) {
  msg_header h;
  set_field(h.from_user, from);
  set_field(h.to_user, "All");
  set_field(h.subject, subject);
  set_field(h.date_time, "05 Jan 27  14:07:09");
  return h;
}

std::string text_of(message_base& base, int number) {
  auto f = base.open(number, open_mode::read);
  if (!f) return "-";
  std::string bytes(1 << 16, '\0');
  bytes.resize(static_cast<size_t>(f->read(bytes.data(), bytes.size())));
  return bytes.size() < MSG_HEADER_SIZE ? "short" : bytes.substr(MSG_HEADER_SIZE);
}

jam_base_header base_header_of(memory_disk& d) {
  std::string jhr = d.get("/jam/tech.jhr").value_or("");
  jam_base_header h;
  EXPECT_FALSE(decode_base_header(std::span(reinterpret_cast<const uint8_t*>(jhr.data()), jhr.size()), h));
  return h;
}

const char TEXT[] =
    "\x01MSGID: 2:5020/200 00000001\r\x01PID: zv\rHello\r--- \r * Origin: x (2:5020/200)\r"
    "SEEN-BY: 5020/100 200\r\x01PATH: 5020/200\r";

TEST(JamBase, FirstWriteMakesTheFourFilesAndMessagesReadBackAsWritten) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech", 1800000000);
  EXPECT_TRUE(base.numbers().empty());
  EXPECT_FALSE(d.exists("/jam/tech.jhr"));  // nothing made by reading
  ASSERT_TRUE(base.create(1, echo_header("Ada", "One"), std::string_view(TEXT)));
  int n = 1;
  ASSERT_TRUE(base.create_free(n, echo_header("Bob", "Two"), "Plain\r"));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(d.get("/jam/tech.jlr"), "");
  EXPECT_EQ(d.get("/jam/tech.jdt"), std::string("Hello\r--- \r * Origin: x (2:5020/200)\rPlain\r"));
  EXPECT_EQ(d.file_size("/jam/tech.jdx"), 16);
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
  jam_base_header bh = base_header_of(d);
  EXPECT_EQ(bh.active_msgs, 2u);
  EXPECT_EQ(bh.mod_counter, 3u);  // 1 on creation, one per message
  EXPECT_EQ(bh.date_created, 1800000000u);
  EXPECT_EQ(text_of(base, 1), TEXT);
  EXPECT_EQ(text_of(base, 2), "Plain\r");
  EXPECT_EQ(base.size(2), static_cast<int64_t>(MSG_HEADER_SIZE + 6));
  msg_header h;
  ASSERT_EQ(base.read_header(1, h), static_cast<long>(MSG_HEADER_SIZE));
  EXPECT_STREQ(h.from_user, "Ada");
  EXPECT_STREQ(h.subject, "One");
  EXPECT_EQ(field_text(h.date_time), "05 Jan 27  14:07:09");
  EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1, 2}));
}

// While the lock is held the base header is left as it was; ActiveMsgs and ModCounter
// are written once, when the lock goes, counting every change made meanwhile.
TEST(JamBase, AHeldBaseWritesItsCountsWhenTheLockGoes) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  ASSERT_TRUE(base.create(1, echo_header("Ada", "One"), std::string_view("One\r")));
  {
    std::unique_ptr<base_lock> held = base.lock();
    ASSERT_TRUE(held);
    int n = 1;
    for (const char* text : {"Two\r", "Three\r", "Four\r"})
      ASSERT_TRUE(base.create_free(n, echo_header("Bob", "x"), text));
    EXPECT_TRUE(base.remove(1));
    EXPECT_EQ(base.numbers(), (std::vector<int16_t>{2, 3, 4}));
    EXPECT_EQ(text_of(base, 4), "Four\r");
    EXPECT_EQ(base_header_of(d).active_msgs, 1u);
    EXPECT_EQ(base_header_of(d).mod_counter, 2u);
    EXPECT_FALSE(check_jam_base(d, "/jam/tech"));  // sound all the while
  }
  jam_base_header bh = base_header_of(d);
  EXPECT_EQ(bh.active_msgs, 3u);
  EXPECT_EQ(bh.mod_counter, 6u);
  jam_base again(d, "!/jam/tech", "/jam/tech");
  EXPECT_EQ(again.numbers(), (std::vector<int16_t>{2, 3, 4}));
  EXPECT_EQ(text_of(again, 3), "Three\r");
}

TEST(JamBase, HeaderChangesInPlaceTextChangesAppend) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  ASSERT_TRUE(base.create(1, echo_header("Ada", "One"), std::string_view(TEXT)));
  ASSERT_TRUE(base.create(2, echo_header("Bob", "Two"), std::string_view("Plain\r")));
  int64_t jhr = d.file_size("/jam/tech.jhr");

  msg_header h;
  base.read_header(1, h);
  h.attribute = MSG_SENT;
  h.reply_to = 2;
  ASSERT_TRUE(base.rewrite_header(1, h));
  EXPECT_EQ(d.file_size("/jam/tech.jhr"), jhr);  // written where it stood
  msg_header again;
  base.read_header(1, again);
  EXPECT_EQ(again.attribute, MSG_SENT);
  EXPECT_EQ(again.reply_to, 2);
  EXPECT_EQ(text_of(base, 1), TEXT);

  // A new text (EXPORT adding its SEEN-BY) moves the message to the end.
  {
    auto f = base.open(2, open_mode::read_write);
    ASSERT_TRUE(f);
    std::string bytes(MSG_HEADER_SIZE, '\0');
    f->read(bytes.data(), bytes.size());
    bytes += "Plain\rSEEN-BY: 1/2\r";
    ASSERT_TRUE(f->seek(0, seek_from::start));
    ASSERT_TRUE(f->write(bytes));
    EXPECT_TRUE(f->close());
  }
  EXPECT_GT(d.file_size("/jam/tech.jhr"), jhr);
  EXPECT_EQ(text_of(base, 2), "Plain\rSEEN-BY: 1/2\r");
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
  EXPECT_EQ(base_header_of(d).active_msgs, 2u);
}

TEST(JamBase, RemoveEmptiesTheSlotAndMarksTheHeader) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(base.create(n, echo_header("Ada", "x"), std::string_view("t\r")));
  ASSERT_TRUE(base.remove(2));
  EXPECT_FALSE(base.remove(2));
  EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1, 3}));
  EXPECT_EQ(base_header_of(d).active_msgs, 2u);
  std::string jdx = d.get("/jam/tech.jdx").value();
  EXPECT_TRUE(decode_index_record(reinterpret_cast<const uint8_t*>(jdx.data()) + 8).empty());
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
  // New messages go above the highest, never into the emptied slot.
  int n = 2;
  ASSERT_TRUE(base.create_free(n, echo_header("Cy", "y"), "u\r"));
  EXPECT_EQ(n, 4);
}

// A JAM base numbers from its BaseMsgNum (its mark lives beside it, not in a first
// message), and its highest number stays taken when that message is deleted.
TEST(JamBase, NumbersStartAtTheBaseNumberAndAreNeverGivenTwice) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  EXPECT_EQ(base.first_number(), 1);
  EXPECT_EQ(base.range().highest, 0);
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(base.create(n, echo_header("Ada", "x"), std::string_view("t\r")));
  ASSERT_TRUE(base.remove(3));
  EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1, 2}));
  EXPECT_EQ(base.range().highest, 3);
  EXPECT_EQ(base.range().lowest, 1);
  EXPECT_EQ(base.number_text(3, 4), "#3");
  msg_dir_base dir(d, "/msgs");
  EXPECT_EQ(dir.first_number(), 2);
  EXPECT_EQ(dir.number_text(3, 4), "0003.MSG");
}

TEST(JamBase, MarkAndDuplicateRingBesideTheBase) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  EXPECT_EQ(base.dup_ring_path(), "/jam/tech.zdp");
  EXPECT_EQ(base.scratch_path(12, "AT$"), "/jam/tech.12.AT$");
  EXPECT_EQ(base.read_mark(MARK_IN_REPLY_TO), 0);
  ASSERT_TRUE(base.store_mark(MARK_IN_REPLY_TO, 20, local_time{}));
  ASSERT_TRUE(base.store_mark(MARK_IN_NEXT_REPLY, 30, local_time{}));
  EXPECT_EQ(base.read_mark(MARK_IN_REPLY_TO), 20);
  EXPECT_EQ(d.get("/jam/tech.zhw"), std::string("\x14\0\0\0\x1e\0\0\0", 8));
  EXPECT_FALSE(d.exists("/jam/tech.jhr"));  // a mark makes no base
}

TEST(JamBase, ScratchFilesComeInWhole) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/jam"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  ASSERT_TRUE(base.create(1, echo_header("Ada", "One"), std::string_view("Old\r")));
  std::string fido(MSG_HEADER_SIZE, '\0');
  msg_header h = echo_header("Ada", "One");
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(fido.data()), MSG_HEADER_SIZE));
  d.put(base.scratch_path(1, "$$$"), fido + "New\r");
  ASSERT_TRUE(base.replace_from(base.scratch_path(1, "$$$"), 1));
  EXPECT_EQ(text_of(base, 1), "New\r");
  EXPECT_FALSE(d.exists(base.scratch_path(1, "$$$")));
  d.put("/jam/in.tmp", fido + "Taken\r");
  int n = 1;
  ASSERT_TRUE(base.take_file("/jam/in.tmp", n));
  EXPECT_EQ(n, 2);
  EXPECT_EQ(text_of(base, 2), "Taken\r");
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
}

// Writes three messages, then changes, moves and deletes, with the N-th disk operation
// failing, for every N: the base always validates, and every message either is there
// whole, once, or (when its operation failed) as it was before.
// Both with every operation on its own and with the lock held throughout (the files
// kept open, their sizes and bytes remembered).
TEST(JamBase, AFailureAnywhereLeavesASoundBase) {
  for (bool locked : {false, true})
  for (int fail_at = 1; fail_at < 400; ++fail_at) {
    SCOPED_TRACE(locked ? "locked" : "unlocked");
    memory_disk inner;
    EXPECT_TRUE(inner.make_directory("/jam"));
    fault_disk d(inner);
    d.fail_op_at = fail_at;
    jam_base base(d, "!/jam/tech", "/jam/tech");
    std::unique_ptr<base_lock> held = locked ? base.lock() : nullptr;
    std::vector<std::string> want(4, "-");
    std::string seven = "-";
    for (int n = 1; n <= 3; ++n) {
      std::string text = "Text " + std::to_string(n) + "\r";
      if (base.create(n, echo_header("Ada", "x"), std::string_view(text))) want[static_cast<size_t>(n)] = text;
    }
    msg_header h;
    if (base.read_header(1, h) > 0) {
      h.attribute = MSG_SENT;
      base.rewrite_header(1, h);
    }
    // A message moved to another number is under one of the two, and under the new
    // one when the move reports success.
    if (want[2] != "-") {
      bool moved = base.renumber(2, 7);
      jam_base look(inner, "!/jam/tech", "/jam/tech");
      std::string at2 = text_of(look, 2), at7 = text_of(look, 7);
      EXPECT_TRUE(at2 == want[2] || at7 == want[2]) << fail_at;
      if (moved) {
        EXPECT_EQ(at7, want[2]) << fail_at;
        EXPECT_EQ(at2, "-") << fail_at;
      }
      if (at7 == want[2]) {
        // The rest of the sweep sees the message under 7 alone (a held base is changed
        // by its holder only).
        (locked ? static_cast<message_base&>(base) : look).remove(2);
        want[2] = "-";
        seven = "Text 2\r";
      }
    }
    // A remove that reports a failure may still have taken effect (its index write
    // reached the disk and a later step failed): 3 is then either there or gone.
    bool removed = base.remove(3);
    bool three_either = !removed && want[3] != "-";
    if (removed || three_either) want[3] = "-";
    held.reset();
    jam_base check(inner, "!/jam/tech", "/jam/tech");
    if (inner.exists("/jam/tech.jhr")) {
      std::optional<jam_damage> damage = check_jam_base(inner, "/jam/tech");
      EXPECT_FALSE(damage) << fail_at << " " << (damage ? jam_fault_text(damage->fault) : "");
    }
    EXPECT_EQ(text_of(check, 7), seven) << fail_at;
    for (int n = 1; n <= 3; ++n) {
      std::string got = text_of(check, n);
      std::string whole = "Text " + std::to_string(n) + "\r";
      if (want[static_cast<size_t>(n)] != "-")
        EXPECT_EQ(got, want[static_cast<size_t>(n)]) << fail_at << " #" << n;
      else if (n == 3 && removed)
        EXPECT_EQ(got, "-") << fail_at;
      else  // a failed create may or may not have stored it, but never half of it
        EXPECT_TRUE(got == "-" || got == whole) << fail_at << " #" << n << " " << got;
    }
    if (d.ops < fail_at) break;  // every operation has had its turn
    ASSERT_LT(fail_at, 399) << "the sweep did not reach the end";
  }
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

using testing_support::another_process_can_lock;

// The lock is the first byte of .jhr, held from lock() until the handle goes, through
// every operation of the base (none of them closes a descriptor of .jhr, which would end
// a POSIX record lock), and refused to a second holder.
TEST(JamBase, LockHoldsTheFirstByteOfTheHeaderFileThroughEveryOperation) {
  testing_support::scratch_dir dir;
  std::string base_path = dir.path() + "/tech";
  jam_base base(system_disk(), "!" + base_path, base_path);
  ASSERT_TRUE(base.create(1, echo_header("Ada", "One"), std::string_view("Text\r")));
  {
    std::unique_ptr<base_lock> held = base.lock();
    ASSERT_TRUE(held);
    EXPECT_FALSE(base.lock());  // one holder at a time
    EXPECT_FALSE(another_process_can_lock(base_path + ".jhr"));
    int n = 1;
    ASSERT_TRUE(base.create_free(n, echo_header("Bob", "Two"), "More\r"));
    msg_header h;
    base.read_header(1, h);
    h.attribute = MSG_SENT;
    ASSERT_TRUE(base.rewrite_header(1, h));
    EXPECT_EQ(text_of(base, 2), "More\r");
    ASSERT_TRUE(base.remove(2));
    EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1}));
    EXPECT_FALSE(another_process_can_lock(base_path + ".jhr"));
  }
  EXPECT_TRUE(another_process_can_lock(base_path + ".jhr"));
  EXPECT_TRUE(base.lock());
  EXPECT_FALSE(check_jam_base(system_disk(), base_path));
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// A base that Debian's crashmail 1.7 tossed three messages into (the fuzz seed keeps its
// four files), read field by field; its name CRCs are wrong and not looked at. The
// packet's date was "05 Jan 26 14:07:09": crashmail stored 04:07:09, which is what a
// reader of the base is shown.
TEST(JamBase, ReadsWhatCrashmailTossedAndAddsToIt) {
  std::ifstream in(std::string(ZV_SOURCE_DIR) + "/fuzz/corpus/jam_format/seed-crashmail",
                   std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::string seed = all.str();
  ASSERT_GT(seed.size(), 12u);
  memory_disk d;
  size_t at = 12;
  const char* ext[] = {".jhr", ".jdt", ".jdx"};
  for (int i = 0; i < 3; ++i) {
    uint32_t n = get_u32(reinterpret_cast<const uint8_t*>(seed.data()) + 4 * i);
    d.put(std::string("/jam/tech") + ext[i], seed.substr(at, n));
    at += n;
  }
  d.put("/jam/tech.jlr", seed.substr(at));
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
  jam_base base(d, "!/jam/tech", "/jam/tech");
  ASSERT_EQ(base.numbers(), (std::vector<int16_t>{1, 2, 3}));
  struct want {
    const char* subject;
    const char* text;
  };
  const want messages[] = {
      {"Engines",
       "\x01MSGID: 1:100/2 0000abcd\r\x01PID: Peer 1\r\x01""CHRS: LATIN-1 2\rFirst message\r--- \r"
       " * Origin: Far (1:100/2)\rSEEN-BY: 100/1 2\r\x01PATH: 100/2 1\r"},
      {"Re: Engines",
       "\x01MSGID: 1:100/2 0000abce\r\x01REPLY: 1:100/2 0000abcd\rA reply\r--- \r"
       " * Origin: Far (1:100/2)\rSEEN-BY: 100/1 2\r\x01PATH: 100/2 1\r"},
      {"Plain", "No kludges at all\r--- \r * Origin: Far (100/2)\rSEEN-BY: 100/1 2\r\x01PATH: 100/1\r"},
  };
  for (int n = 1; n <= 3; ++n) {
    const want& w = messages[n - 1];
    msg_header h;
    ASSERT_EQ(base.read_header(n, h), static_cast<long>(MSG_HEADER_SIZE));
    EXPECT_STREQ(h.from_user, "Ada") << n;
    EXPECT_STREQ(h.to_user, "All") << n;
    EXPECT_STREQ(h.subject, w.subject) << n;
    EXPECT_EQ(field_text(h.date_time), "05 Jan 26  04:07:09") << n;
    EXPECT_EQ(h.attribute, MSG_SENT) << n;  // TYPEECHO|SENT as crashmail tosses
    EXPECT_EQ(h.orig_net, 100) << n;
    EXPECT_EQ(h.orig_node, 2) << n;
    EXPECT_EQ(text_of(base, n), w.text) << n;
  }
  int n = 1;
  ASSERT_TRUE(base.create_free(n, echo_header("Zed", "Added"), std::string_view(TEXT)));
  EXPECT_EQ(n, 4);
  EXPECT_EQ(text_of(base, 4), TEXT);
  EXPECT_EQ(text_of(base, 1), messages[0].text);
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
  EXPECT_EQ(base_header_of(d).active_msgs, 4u);
}

}  // namespace
}  // namespace zv
