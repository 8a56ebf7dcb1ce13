#include "msgstore/message_base.h"

#include <gtest/gtest.h>

#include "msgstore/jam_base.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::file_exists;
using testing_support::list_names;
using testing_support::scratch_dir;
using testing_support::write_file;

// An area shared with Linux tools: every name zv gives is lower case (create, the next
// free number, renumbering, a scratch file moved in, the marker message), while files
// of either case are read, replaced and counted as the numbers they are, and never get
// a second file beside them.
TEST(LowerCaseNames, NewNamesLowerAndOldOnesFoundInAnyCase) {
  scratch_dir tmp;
  write_file(tmp / "2.MSG", std::string(MSG_HEADER_SIZE, '\0') + "upper");
  write_file(tmp / "3.msg", std::string(MSG_HEADER_SIZE, '\0') + "lower");
  msg_dir_base base(system_disk(), tmp.path(), message_case::lower);

  EXPECT_TRUE(base.create(5, msg_header{}, std::string_view("five")));
  EXPECT_FALSE(base.create(2, msg_header{}, std::string_view("taken")));  // 2.MSG is there
  int number = 3;  // taken as 3.msg: the next free one
  EXPECT_TRUE(base.create_free(number, msg_header{}, "four"));
  EXPECT_EQ(number, 4);
  EXPECT_TRUE(base.renumber(2, 6));
  write_file(tmp / "scratch", std::string(MSG_HEADER_SIZE, '\0') + "moved");
  number = 6;  // 6.msg is the renumbered one: the next free one
  EXPECT_TRUE(base.take_file(tmp / "scratch", number));
  EXPECT_EQ(number, 7);
  EXPECT_TRUE(base.store_mark(MARK_IN_REPLY_TO, 9, local_time{}));  // the marker message
  EXPECT_EQ(base.read_mark(MARK_IN_REPLY_TO), 9);
  EXPECT_EQ(list_names(tmp.path()),
            (std::vector<std::string>{"1.msg", "3.msg", "4.msg", "5.msg", "6.msg", "7.msg"}));
  EXPECT_EQ(base.numbers(), (std::vector<int16_t>{1, 3, 4, 5, 6, 7}));
  EXPECT_EQ(base.size(3), static_cast<int64_t>(MSG_HEADER_SIZE + 5));
  write_file(tmp / "new", std::string(MSG_HEADER_SIZE, '\0') + "again");
  EXPECT_TRUE(base.replace_from(tmp / "new", 3));
  EXPECT_TRUE(base.remove(6));
  EXPECT_EQ(list_names(tmp.path()),
            (std::vector<std::string>{"1.msg", "3.msg", "4.msg", "5.msg", "7.msg"}));

  // Without the option the names stay as they always were; a renumbered message keeps
  // the lower case of its name (RENUM of a directory knows no areas file).
  scratch_dir plain;
  msg_dir_base upper(system_disk(), plain.path());
  EXPECT_TRUE(upper.create(2, msg_header{}, std::string_view("two")));
  EXPECT_TRUE(upper.renumber(2, 7));
  write_file(plain / "3.msg", std::string(MSG_HEADER_SIZE, '\0'));
  EXPECT_TRUE(upper.renumber(3, 4));
  EXPECT_EQ(list_names(plain.path()), (std::vector<std::string>{"4.msg", "7.MSG"}));
  EXPECT_FALSE(file_exists(plain / "7.msg"));
}

// A path starting with `!` names a JAM base, any other a *.MSG directory; each keeps
// its duplicate ring beside its messages.
TEST(OpenMessageBase, KindAndDuplicateRingFollowThePath) {
  scratch_dir tmp;
  struct {
    std::string path;
    bool jam;
    std::string ring;
  } cases[] = {
      {tmp / "TECH", false, tmp / "TECH/ZELVDUPS.DAT"},
      {"", false, "ZELVDUPS.DAT"},
      {"!" + (tmp / "tech"), true, tmp / "tech.zdp"},
      {"!jam/tech", true, "jam/tech.zdp"},
  };
  for (const auto& c : cases) {
    std::unique_ptr<message_base> base = open_message_base(system_disk(), c.path);
    EXPECT_EQ(dynamic_cast<jam_base*>(base.get()) != nullptr, c.jam) << c.path;
    EXPECT_EQ(base->where(), c.path);
    EXPECT_EQ(base->dup_ring_path(), c.ring) << c.path;
    EXPECT_EQ(dup_ring_file(c.path), c.ring) << c.path;
  }
  // A JAM base is created on its first message, with lower-case extensions.
  std::unique_ptr<message_base> jam = open_message_base(system_disk(), "!" + (tmp / "tech"));
  EXPECT_TRUE(jam->create(2, msg_header{}, std::string_view("text")));
  EXPECT_EQ(list_names(tmp.path()),
            (std::vector<std::string>{"tech.jdt", "tech.jdx", "tech.jhr", "tech.jlr"}));
}

}  // namespace
}  // namespace zv
