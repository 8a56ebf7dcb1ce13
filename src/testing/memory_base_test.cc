#include "testing/memory_base.h"

#include <gtest/gtest.h>

#include <functional>

#include "base/bytes.h"

#include "msgstore/jam_base.h"
#include "msgstore/message_base.h"
#include "testing/memory_disk.h"

namespace zv {
namespace {

msg_header header_from(const char* from) {
  msg_header h;
  set_field(h.from_user, from);
  return h;
}

std::string from_of(message_base& base, int number) {
  msg_header h;
  if (base.read_header(number, h) < 0) return "-";
  return h.from_user;
}

// The contract of message_base, held by both implementations: the *.MSG directory (on
// the memory disk) and the base in memory.
struct base_kind {
  const char* name;
  std::function<std::unique_ptr<message_base>(memory_disk&, memory_bases&)> make;
  const char* name_of_12 = "/tech/12.MSG";  // message_name(12)
  bool marker_message = true;  // the mark lives in a marker message 1
  bool locked = false;         // made with its lock held for its whole life
};

// A JAM base whose lock is held from its creation on: every operation goes through the
// files and the knowledge it keeps while locked.
struct locked_jam_base final : jam_base {
  using jam_base::jam_base;
  ~locked_jam_base() override { held.reset(); }
  std::unique_ptr<base_lock> held = lock();
};

void PrintTo(const base_kind& k, std::ostream* os) { *os << k.name; }

class MessageBaseContract : public ::testing::TestWithParam<base_kind> {};

TEST_P(MessageBaseContract, NumbersCreateRewriteRenumberAndDelete) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/tech"));
  memory_bases mem;
  std::unique_ptr<message_base> base = GetParam().make(d, mem);
  EXPECT_TRUE(base->numbers().empty());
  EXPECT_EQ(base->range().highest, 0);
  EXPECT_EQ(base->message_name(12), GetParam().name_of_12);

  ASSERT_TRUE(base->create(2, header_from("two"), std::string_view("text two")));
  EXPECT_FALSE(base->create(2, header_from("again"), std::string_view("x")));  // taken
  int number = 2;
  ASSERT_TRUE(base->create_free(number, header_from("three"), "text three"));
  EXPECT_EQ(number, 3);  // 2 was taken: the next free one
  EXPECT_EQ(base->numbers(), (std::vector<int16_t>{2, 3}));
  EXPECT_EQ(base->range().lowest, 2);
  EXPECT_EQ(base->range().highest, 3);

  msg_header h;
  EXPECT_EQ(base->read_header(3, h), static_cast<long>(MSG_HEADER_SIZE));
  h.attribute = MSG_SENT;
  EXPECT_TRUE(base->rewrite_header(3, h));
  auto f = base->open(3, open_mode::read);
  ASSERT_TRUE(f);
  std::string bytes(400, '\0');
  bytes.resize(static_cast<size_t>(f->read(bytes.data(), bytes.size())));
  EXPECT_EQ(bytes.substr(MSG_HEADER_SIZE), "text three");  // the text untouched
  msg_header again;
  base->read_header(3, again);
  EXPECT_EQ(again.attribute, MSG_SENT);

  EXPECT_FALSE(base->renumber(2, 3));  // taken
  EXPECT_TRUE(base->renumber(2, 7));
  EXPECT_EQ(from_of(*base, 7), "two");
  EXPECT_TRUE(base->remove(3));
  EXPECT_FALSE(base->exists(3));
  EXPECT_EQ(base->read_header(3, h), -1);
  EXPECT_EQ(base->numbers(), (std::vector<int16_t>{7}));
  EXPECT_EQ(base->entries(true, true).size(), 1u);
  EXPECT_EQ(base->entries(true, true)[0].size, MSG_HEADER_SIZE + 8);
  EXPECT_EQ(base->size(7), static_cast<int64_t>(MSG_HEADER_SIZE + 8));
  EXPECT_EQ(base->size(3), -1);
}

TEST_P(MessageBaseContract, HighWaterMarkLivesInTheFirstMessage) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/tech"));
  memory_bases mem;
  std::unique_ptr<message_base> base = GetParam().make(d, mem);
  const local_time start{};
  EXPECT_EQ(base->read_mark(MARK_IN_REPLY_TO), 0);  // no first message
  EXPECT_TRUE(base->store_mark(MARK_IN_REPLY_TO, 20, start));
  if (GetParam().marker_message)
    EXPECT_EQ(base->numbers(), (std::vector<int16_t>{1}));  // the marker message
  else
    EXPECT_TRUE(base->numbers().empty());
  {
    std::unique_ptr<mark_access> marks = base->open_mark();
    EXPECT_EQ(marks->mark(MARK_IN_REPLY_TO), 20);
    EXPECT_TRUE(marks->store(MARK_IN_NEXT_REPLY, 30, start));
  }
  EXPECT_EQ(base->read_mark(MARK_IN_REPLY_TO), 20);
  EXPECT_EQ(base->read_mark(MARK_IN_NEXT_REPLY), 30);
}

TEST_P(MessageBaseContract, TheLockIsHeldUntilItsHandleGoesAway) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/tech"));
  memory_bases mem;
  std::unique_ptr<message_base> base = GetParam().make(d, mem);
  if (GetParam().locked) {
    EXPECT_FALSE(base->lock());  // held already, for its whole life
    return;
  }
  std::unique_ptr<base_lock> held = base->lock();
  EXPECT_TRUE(held);
  held.reset();
  EXPECT_TRUE(base->lock());
}

// A second holder of an area in memory is refused while the first holds it, as another
// program holding a JAM base's lock would be.
TEST(MemoryBase, ASecondLockIsRefusedWhileTheFirstIsHeld) {
  memory_bases mem;
  std::unique_ptr<message_base> one = mem.open("/tech"), two = mem.open("/tech");
  std::unique_ptr<base_lock> held = one->lock();
  ASSERT_TRUE(held);
  EXPECT_FALSE(two->lock());
  held.reset();
  EXPECT_TRUE(two->lock());
}

// A message whose write fails is removed again: none is left looking whole.
TEST_P(MessageBaseContract, FailedWriteLeavesNoMessage) {
  memory_disk d;
  EXPECT_TRUE(d.make_directory("/tech"));
  memory_bases mem;
  std::unique_ptr<message_base> base = GetParam().make(d, mem);
  int number = 5;
  auto f = base->create_free(number);
  ASSERT_TRUE(f);
  (void)f->close();  // a file that can take no more writes
  std::string buf;
  EXPECT_EQ(base->write_new(std::move(f), number, header_from("x"),
                            std::span<const uint8_t>(), buf),
            write_status::short_write);
  EXPECT_FALSE(base->exists(5));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageBaseContract,
    ::testing::Values(
        base_kind{"msg_dir",
                  [](memory_disk& d, memory_bases&) -> std::unique_ptr<message_base> {
                    return std::make_unique<msg_dir_base>(d, "/tech");
                  }},
        base_kind{"memory",
                  [](memory_disk&, memory_bases& mem) { return mem.open("/tech"); }},
        base_kind{"jam",
                  [](memory_disk& d, memory_bases&) -> std::unique_ptr<message_base> {
                    return std::make_unique<jam_base>(d, "!/tech/base", "/tech/base");
                  },
                  "!/tech/base #12", false},
        base_kind{"jam_locked",
                  [](memory_disk& d, memory_bases&) -> std::unique_ptr<message_base> {
                    return std::make_unique<locked_jam_base>(d, "!/tech/base", "/tech/base");
                  },
                  "!/tech/base #12", false, true}),
    [](const ::testing::TestParamInfo<base_kind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zv
