/*
 * Checks the header layout, the message file operations and the date conversions against fixed
 * expected values. The file tests work in a scratch directory through the system disk, and the
 * failure test wraps that disk in a fault_disk to make writes fail. The date tests write a text
 * with fido_date_text and read it back with date_to_seconds, so they cover both directions
 * together.
 */
#include "ftn/msg_header.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/bytes.h"
#include "ftn/signature.h"
#include "testing/fault_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

TEST(MsgHeader, LayoutIsLittleEndianAtTheFixedOffsets) {
  uint8_t raw[MSG_HEADER_SIZE];
  // Multiplying by 7 gives all 190 bytes different values modulo 256, so a field read from a wrong
  // offset shows up.
  for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<uint8_t>(i * 7 + 1);
  msg_header h;
  decode_header(raw, h);
  EXPECT_EQ(static_cast<uint8_t>(h.from_user[0]), raw[0]);
  EXPECT_EQ(static_cast<uint8_t>(h.to_user[0]), raw[36]);
  EXPECT_EQ(static_cast<uint8_t>(h.subject[0]), raw[72]);
  EXPECT_EQ(static_cast<uint8_t>(h.date_time[19]), raw[163]);
  struct row {
    const char* field;
    int value;
    size_t offset;
  };
  const row rows[] = {
      {"times_read", h.times_read, 164},     {"dest_node", h.dest_node, 166},
      {"orig_node", h.orig_node, 168},       {"cost", h.cost, 170},
      {"orig_net", h.orig_net, 172},         {"dest_net", h.dest_net, 174},
      {"written_date", h.written_date, 176}, {"written_time", h.written_time, 178},
      {"arrived_date", h.arrived_date, 180}, {"arrived_time", h.arrived_time, 182},
      {"reply_to", h.reply_to, 184},         {"attribute", h.attribute, 186},
      {"next_reply", h.next_reply, 188},
  };
  // The cast brings signed and unsigned fields to the same 16 bits that get_u16 returns; without
  // it a negative int16_t would differ.
  for (const auto& r : rows)
    EXPECT_EQ(static_cast<uint16_t>(r.value), get_u16(raw + r.offset)) << r.field;
  // Byte 185 is the high byte of reply_to, so 0xFF sets its sign bit.
  raw[185] = 0xFF;
  decode_header(raw, h);
  EXPECT_LT(h.reply_to, 0);  // message numbers are signed
  uint8_t back[MSG_HEADER_SIZE];
  encode_header(h, back);
  // Compares against raw with the changed byte, so the round trip covers a negative number too.
  EXPECT_EQ(std::memcmp(raw, back, sizeof raw), 0);
}

TEST(MsgHeader, StampMarkerIsTheLastByteOfTheDateText) {
  msg_header h;
  EXPECT_FALSE(h.has_stamps());
  // The cast is needed because 0xFF does not fit a signed char; has_stamps casts back before it
  // compares.
  h.date_time[19] = static_cast<char>(0xFF);
  EXPECT_TRUE(h.has_stamps());
}

TEST(MessageFiles, CreateReadRewrite) {
  scratch_dir tmp;
  disk& fs = system_disk();
  EXPECT_EQ(message_path(tmp.path(), 12), tmp / "12.MSG");
  EXPECT_EQ(message_path("", 3), "3.MSG");

  msg_header h;
  set_field(h.from_user, "Joe");
  h.attribute = MSG_PRIVATE | MSG_LOCAL;
  ASSERT_TRUE(create_message(fs, message_path(tmp.path(), 12), h, "Hello\r"));
  std::string bytes = read_file(tmp / "12.MSG");
  // The 190 header bytes plus the six of "Hello" and its CR.
  ASSERT_EQ(bytes.size(), MSG_HEADER_SIZE + 6);
  EXPECT_EQ(bytes.substr(MSG_HEADER_SIZE), "Hello\r");  // no NUL after our own texts

  // Creating a message whose name exists (in any case) fails and leaves it alone.
  msg_header other;
  set_field(other.from_user, "Intruder");
  EXPECT_FALSE(create_message(fs, message_path(tmp.path(), 12), other, "x"));
  // The existing name is in lower case while message_path asks for 13.MSG, so this covers a clash
  // that differs in case alone.
  write_file(tmp / "13.msg", "old");
  EXPECT_FALSE(create_message(fs, message_path(tmp.path(), 13), other, "x"));
  EXPECT_EQ(read_file(tmp / "12.MSG"), bytes);
  EXPECT_EQ(read_file(tmp / "13.msg"), "old");

  // A header rewrite leaves the text as it was.
  msg_header r;
  // Opened as 12.msg although it was created as 12.MSG: reading, like deleting below, finds either
  // case.
  ASSERT_EQ(read_header(fs, tmp / "12.msg", r), static_cast<long>(MSG_HEADER_SIZE));
  EXPECT_EQ(field_text(r.from_user), "Joe");
  r.attribute |= MSG_SENT;
  ASSERT_TRUE(rewrite_header(fs, tmp / "12.MSG", r));
  msg_header again;
  read_header(fs, tmp / "12.MSG", again);
  EXPECT_EQ(again.attribute, MSG_PRIVATE | MSG_LOCAL | MSG_SENT);
  EXPECT_EQ(read_file(tmp / "12.MSG").substr(MSG_HEADER_SIZE), "Hello\r");
  // A rewrite needs an existing file and must not create one.
  EXPECT_FALSE(rewrite_header(fs, tmp / "99.MSG", r));

  // A message of exactly 190 bytes has an empty text.
  ASSERT_TRUE(create_message(fs, message_path(tmp.path(), 14), h, std::string_view()));
  EXPECT_EQ(fs.file_size(tmp / "14.MSG"), static_cast<int64_t>(MSG_HEADER_SIZE));

  EXPECT_TRUE(delete_message(fs, tmp / "14.msg"));
  EXPECT_FALSE(fs.exists(tmp / "14.MSG"));
}

TEST(MessageFiles, ShortMissingAndUnreadableHeaders) {
  scratch_dir tmp;
  disk& fs = system_disk();
  // 100 bytes cover both 36-byte names and the first 28 bytes of the subject, so subject[28] is
  // the first byte not in the file.
  write_file(tmp / "1.MSG", std::string(100, 'A'));
  msg_header h;
  // A leftover value that the read has to clear, although the file ends before this field.
  h.reply_to = 77;
  EXPECT_EQ(read_header(fs, tmp / "1.MSG", h), 100);
  EXPECT_EQ(h.from_user[35], 'A');
  EXPECT_EQ(h.subject[0], 'A');
  EXPECT_EQ(h.subject[28], 0);  // beyond what the file holds: zero
  EXPECT_EQ(h.reply_to, 0);
  EXPECT_EQ(read_header(fs, tmp / "2.MSG", h), -1);
  make_dirs(tmp / "3.MSG");  // opens, but cannot be read
  // Accepts 0 as well as -1, as systems differ in how they treat a directory opened as a file. The
  // header must be zero in both cases.
  EXPECT_LE(read_header(fs, tmp / "3.MSG", h), 0);
  EXPECT_EQ(h.reply_to, 0);
}

TEST(MessageFiles, FailedWriteLeavesNoHalfMessage) {
  scratch_dir tmp;
  fault_disk fs(system_disk());
  fs.fail_write_at = 1;
  EXPECT_FALSE(create_message(fs, tmp / "5.MSG", msg_header{}, "text"));
  EXPECT_FALSE(fs.exists(tmp / "5.MSG"));
  fault_disk full(system_disk());
  // The message needs 190 + 4 = 194 bytes, more than this, so the creation must fail and take its
  // partial file away.
  full.space_left = 100;
  EXPECT_FALSE(create_message(full, tmp / "6.MSG", msg_header{}, "text"));
  EXPECT_FALSE(full.exists(tmp / "6.MSG"));
}

TEST(DateTexts, WrittenInTheFtsFormAndReadBackLikeTheSeadogForm) {
  struct row {
    local_time t;
    const char* fido;
    const char* seadog;  // the same minute as older boards write it
  };
  // Years count from 1900 and months from 0, so {126, 11, 22, ...} is 22 December 2026. The last
  // number is the weekday with Sunday as 0.
  const row rows[] = {
      // Tuesday, 5 January 1988, 14:07:09
      {{88, 0, 5, 14, 7, 9, 2}, "05 Jan 88  14:07:09", "Tue  5 Jan 88 14:07"},
      {{126, 11, 22, 1, 45, 39, 2}, "22 Dec 26  01:45:39", "Tue 22 Dec 26 01:45"},
      {{127, 0, 5, 1, 21, 21, 2}, "05 Jan 27  01:21:21", "Tue  5 Jan 27 01:21"},
      {{100, 8, 30, 23, 59, 59, 6}, "30 Sep 00  23:59:59", "Sat 30 Sep 00 23:59"},
      {{99, 4, 1, 0, 0, 0, 6}, "01 May 99  00:00:00", "Sat  1 May 99 00:00"},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(fido_date_text(r.t), r.fido);
    // 19 characters: with the terminator the text fills the 20-byte field.
    EXPECT_EQ(fido_date_text(r.t).size(), sizeof msg_header{}.date_time - 1);
    msg_header a, b, c;
    set_field(a.date_time, fido_date_text(r.t));
    set_field(b.date_time, r.seadog);
    // The minute alone, without seconds, names the same minute.
    set_field(c.date_time, std::string(r.fido).substr(0, 16));
    // Tested first, because two unreadable texts would both give NO_DATE and pass the comparisons
    // below as equal.
    EXPECT_NE(date_to_seconds(a), NO_DATE) << r.fido;
    // The first text carries seconds and the second has none, so equality also shows that seconds
    // do not count in the result.
    EXPECT_EQ(date_to_seconds(a), date_to_seconds(b)) << r.fido;
    EXPECT_EQ(date_to_seconds(a), date_to_seconds(c)) << r.fido;
  }
  // Fields outside two digits keep their last two.
  EXPECT_EQ(fido_date_text(5, 2, 1989, 14, 22, 7), "05 Mar 89  14:22:07");
  // Each negative field is brought into 0 to 99 by adding 100: -5 gives 95, -89 gives 11 and -1
  // gives 99. The month is valid here and stays March.
  EXPECT_EQ(fido_date_text(-5, 2, -89, -1, -1, -1), "95 Mar 11  99:99:99");
}

TEST(DateTexts, DosWords) {
  local_time t{89, 2, 5, 14, 22, 7, 0};  // 5 March 1989, 14:22:07
  EXPECT_EQ(dos_date_word(t), 4709);
  EXPECT_EQ(dos_time_word(t), 29379);
  local_time y2026{126, 11, 22, 1, 45, 39, 2};
  // The shift drops the nine bits of day and month, leaving 2026 - 1980 = 46.
  EXPECT_EQ(dos_date_word(y2026) >> 9, 46);
}

}  // namespace
}  // namespace zv
