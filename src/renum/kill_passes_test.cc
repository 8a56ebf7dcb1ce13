#include "ftn/date_text.h"
#include "renum/kill_passes.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>

#include "renum/renum_files.h"
#include "renum/renum_test_support.h"
#include "testing/fake_clock.h"

namespace zv {
namespace {

using renum_testing::area_run;
using renum_testing::msg_spec;
using renum_testing::renum_fixture;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Months count from 0 here, so 12 Nov 2026 is date(126, 10, 12); packed() below counts them from
// 1.
local_time date(int year_since_1900, int month0, int day) {
  local_time t;
  t.year = year_since_1900;
  t.month = month0;
  t.day = day;
  return t;
}

// Copies no terminating null and stops at the end of the field, so a long text fills date_time
// completely.
msg_header dated(const char* text) {
  msg_header h;
  std::memcpy(h.date_time, text, std::min(std::strlen(text), sizeof h.date_time));
  return h;
}

// The 0xFF in byte 19 of the date text marks a header whose date is in arrived_date: year from bit
// 9 up, month in bits 5 to 8, day in bits 0 to 4. packed(46, 11, 12) gives 23552 + 352 + 12 =
// 23916. The default text names another date, so a result taken from the text would show.
msg_header packed(int years_since_1980, int month, int day,
                  const char* text = "01 Jan 88 00:00:00") {
  msg_header h = dated(text);
  h.date_time[19] = static_cast<char>(0xFF);
  h.arrived_date = static_cast<uint16_t>(years_since_1980 << 9 | month << 5 | day);
  return h;
}

TEST(MessageDays, ReadsEveryDateForm) {
  struct row {
    const char* what;
    msg_header h;
    int64_t days;
  } rows[] = {
      {"Fido form, 1988", dated("21 Dec 88 10:00:00"), 8 * 365 + 21 + 334},
      {"SEAdog form", dated("Tue  5 Jan 88 14:07"), 8 * 365 + 5},
      {"two-digit year below 80 is 20xx", dated("12 Nov 26 01:02:03"), 46 * 365 + 12 + 304},
      {"three-digit year since 1900", dated("12 Nov 126 01:02:03"), 46 * 365 + 12 + 304},
      {"four-digit year", dated("12 Nov 2026 01:02:03"), 46 * 365 + 12 + 304},
      {"month in capitals, whole word", dated("01 MARCH 89 00:00:00"), 9 * 365 + 1 + 59},
      {"unknown month adds nothing", dated("07 Foo 88 00:00:00"), 8 * 365 + 7},
      {"no date at all", dated("yesterday"), UNREADABLE_DAYS},
      {"empty", dated(""), UNREADABLE_DAYS},
      {"packed arrival date wins over the text", packed(46, 11, 12), 46 * 365 + 12 + 304},
      // A stamp that is no date leaves the text to go by (crashmail sets the marker over
      // zero stamps).
      {"packed month 0", packed(46, 0, 12), 8 * 365 + 1},
      {"packed month 13", packed(46, 13, 12), 8 * 365 + 1},
      {"packed day 0", packed(46, 11, 0), 8 * 365 + 1},
      {"zero stamps", packed(0, 0, 0, "21 Dec 88 10:00:00"), 8 * 365 + 21 + 334},
      {"zero stamps, no date text", packed(0, 0, 0, "yesterday"), UNREADABLE_DAYS},
  };
  for (const auto& r : rows) EXPECT_EQ(message_days(r.h), r.days) << r.what;
}

TEST(MessageDays, DateTextFillingTheWholeFieldIsReadWithinIt) {
  msg_header h;
  std::memset(h.date_time, '9', sizeof h.date_time);  // no terminator anywhere
  std::memset(h.to_user, 'x', 3);                     // the next field must not be read
  EXPECT_EQ(message_days(h), UNREADABLE_DAYS);
}

TEST(ScanArea, ListsMessagesAndDeletesNullOnes) {
  struct row {
    const char* what;
    bool kill_short, kill_empty;
    std::vector<int> left;
    const char* report;
  } rows[] = {
      {"nothing deleted by default", false, false, {3, 5, 7, 12}, ""},
      {"-Z deletes files under 190 bytes",
       true,
       false,
       {5, 7, 12},
       "Deleting NULL message 3.MSG\n"},
      {"-E deletes files of at most 191 bytes",
       false,
       true,
       {7, 12},
       "Deleting NULL message 3.MSG\nDeleting NULL message 5.MSG\n"},
  };
  for (const auto& r : rows) {
    area_run p;
    using testing_support::write_file;
    write_file(p.dir + "/3.MSG", std::string(100, 'a'));
    write_file(p.dir + "/5.MSG", std::string(191, 'a'));
    write_file(p.dir + "/7.MSG", std::string(192, 'a'));
    p.fx.put(p.dir, {12});
    write_file(p.dir + "/12ABC.MSG", std::string(300, 'a'));  // also number 12: listed once
    write_file(p.dir + "/0.MSG", std::string(300, 'a'));
    write_file(p.dir + "/README.MSG", std::string(300, 'a'));
    p.st = p.fx.state_for(p.dir);
    p.st.opts.kill_short = r.kill_short;
    p.st.opts.kill_empty = r.kill_empty;
    p.st.opts.quiet = true;
    CaptureStdout();
    scan_area(p.st);
    std::string out = GetCapturedStdout();
    EXPECT_EQ(std::vector<int>(p.st.numbers.begin(), p.st.numbers.end()), r.left) << r.what;
    EXPECT_EQ(out, r.report) << r.what;
    EXPECT_TRUE(p.st.filled) << r.what;
  }
}

TEST(ScanArea, EmptyAreaIsNeverFilledAndProgressShowsNumbers) {
  area_run p;
  p.st = p.fx.state_for(p.dir);
  CaptureStdout();
  scan_area(p.st);
  EXPECT_EQ(GetCapturedStdout(), "Pass 1: Scanning Messages\n");
  EXPECT_FALSE(p.st.filled);

  p.fx.put(p.dir, {42});
  CaptureStdout();
  scan_area(p.st);
  EXPECT_EQ(GetCapturedStdout(), "Pass 1: Scanning Messages\n   42\r");
}

TEST(ScanArea, ListGrowsPastTheMessageSpace) {
  area_run p;
  // Even numbers up to 10400, so the count and the largest number differ.
  for (int n = 1; n <= 5200; ++n) testing_support::write_file(message_path(p.dir, n * 2), "x");
  p.st = p.fx.scan_quietly(p.dir);
  ASSERT_EQ(p.st.numbers.size(), 5200u);
  EXPECT_EQ(p.st.numbers.back(), 10400);
}

// -K and -D against a fixed "today": 12 Nov 2026 (day number 46 * 365 + 316).
TEST(KillByFlagOrAge, KillsByReceivedBitAndAge) {
  const local_time today = date(126, 10, 12);
  struct row {
    const char* what;
    int32_t days;
    bool by_received;
    std::vector<msg_spec> msgs;
    std::vector<int> left;
  } rows[] = {
      {"-K kills the Received ones only",
       0,
       true,
       {{3, MSG_RECEIVED}, {4}, {5, MSG_RECEIVED | MSG_PRIVATE}, {6, MSG_SENT}},
       {4, 6}},
      {"-K never kills by age", 0, true, {{3, 0, 0, 0, "01 Jan 81 00:00:00"}}, {3}},
      {"-D 30: 40 days old is killed, 30 days old and newer stay",
       30,
       false,
       {{1, 0, 0, 0, "03 Oct 26 10:00:00"},   // 40 days
        {2, 0, 0, 0, "13 Oct 26 10:00:00"},   // 30 days
        {3, 0, 0, 0, "12 Oct 26 10:00:00"},   // 31 days
        {4, 0, 0, 0, "30 Nov 26 10:00:00"},   // after today
        {5, 0, 0, 0, "Sat  3 Oct 26 10:00"},  // SEAdog form, 40 days
        {6, 0, 0, 0, "no date"}},
       {2, 4, 6}},
      {"-D ignores the Received bit",
       30,
       false,
       {{1, MSG_RECEIVED, 0, 0, "12 Nov 26 00:00:00"}},
       {1}},
      {"-D 0 kills nothing", 0, false, {{1, 0, 0, 0, "01 Jan 81 00:00:00"}}, {1}},
      {"-D negative kills nothing", -5, false, {{1, 0, 0, 0, "01 Jan 81 00:00:00"}}, {1}},
  };
  for (const auto& r : rows) {
    area_run p;
    p.fx.put_all(p.dir, r.msgs);
    p.st = p.fx.scan_quietly(p.dir);
    kill_by_flag_or_age(p.st, r.days, r.by_received, today);
    EXPECT_EQ(p.fx.numbers(p.dir), r.left) << r.what;
    EXPECT_EQ(std::vector<int>(p.st.numbers.begin(), p.st.numbers.end()), r.left) << r.what;
  }
}

TEST(KillByFlagOrAge, AgesImportedMessagesByTheirPackedArrivalDate) {
  // Written long ago, imported (IMPORT -N) 40 and 10 days before today.
  fake_clock clock;
  const local_time now = clock.now_local();
  const local_time forty = to_local(clock.unix_now() - 40 * 86400);
  const local_time ten = to_local(clock.unix_now() - 10 * 86400);
  area_run p;
  auto put_packed = [&](int n, const local_time& arrived, const char* text) {
    msg_spec m{n};
    m.date = text;
    std::string bytes = renum_testing::message_bytes(m);
    bytes[163] = static_cast<char>(0xFF);
    uint16_t w = dos_date_word(arrived);
    bytes[180] = static_cast<char>(w & 0xFF);
    bytes[181] = static_cast<char>(w >> 8);
    testing_support::write_file(message_path(p.dir, n), bytes);
  };
  put_packed(1, forty, "01 Jan 99 00:00:00");
  put_packed(2, ten, "01 Jan 99 00:00:00");
  p.fx.put(p.dir, {3, 0, 0, 0, fido_date_text(forty)});
  // A date in the SEAdog form, as older boards write it.
  char seadog[32];
  std::snprintf(seadog, sizeof seadog, "%3.3s %2d %3.3s %02d %02d:%02d",
                WEEKDAY_NAMES[ten.weekday], ten.day, MONTH_NAMES[ten.month], ten.year % 100,
                ten.hour, ten.minute);
  p.fx.put(p.dir, {4, 0, 0, 0, seadog});
  p.st = p.fx.scan_quietly(p.dir);
  kill_by_flag_or_age(p.st, 30, false, now);
  EXPECT_EQ(p.fx.numbers(p.dir), (std::vector<int>{2, 4}));
}

TEST(KillByFlagOrAge, ReportsProgressAndKeepsUnreadableMessagesOnce) {
  area_run p;
  p.fx.put_all(p.dir, {{3, MSG_RECEIVED}, {5}});
  testing_support::write_file(p.dir + "/7.MSG", std::string(120, 'a'));  // short header
  p.st = p.fx.scan_quietly(p.dir);
  p.st.opts.quiet = false;
  CaptureStdout();
  kill_by_flag_or_age(p.st, 0, true, fake_clock().now_local());
  EXPECT_EQ(GetCapturedStdout(),
            "Pass 2: Deleting messages by RCVD\n    3 RCVD\r    5 SAVE\r    7 ERR\r           \r");
  EXPECT_EQ(std::vector<int>(p.st.numbers.begin(), p.st.numbers.end()), (std::vector<int>{5, 7}));

  // ERR and the blanking line are printed under -Q too; a message gone since the scan
  // stays in the list, once.
  p.st.opts.quiet = true;
  std::remove((p.dir + "/5.MSG").c_str());
  CaptureStdout();
  kill_by_flag_or_age(p.st, 0, true, fake_clock().now_local());
  EXPECT_EQ(GetCapturedStdout(), "    5 ERR\r    7 ERR\r           \r");
  EXPECT_EQ(std::vector<int>(p.st.numbers.begin(), p.st.numbers.end()), (std::vector<int>{5, 7}));
}

TEST(KillMessage, BridgesTheReplyChain) {
  struct row {
    const char* what;
    std::vector<msg_spec> msgs;
    int kill;
    // expected (number, reply_to, next_reply) afterwards
    std::vector<std::array<int, 3>> after;
  } rows[] = {
      {"3 -> 5 -> 8 becomes 3 -> 8",
       {{3, 0, 0, 5}, {5, 0, 3, 8}, {8, 0, 5, 0}},
       5,
       {{3, 0, 8}, {8, 3, 0}}},
      {"a link that does not point back is left",
       {{4, 0, 0, 0}, {5, 0, 3, 8}, {8, 0, 4, 0}},
       5,
       {{4, 0, 0}, {8, 4, 0}}},
      {"end of a chain", {{3, 0, 0, 5}, {5, 0, 3, 0}}, 5, {{3, 0, 0}}},
      {"a self link is not followed", {{5, 0, 5, 5}, {6, 0, 0, 0}}, 5, {{6, 0, 0}}},
  };
  for (const auto& r : rows) {
    area_run p;
    p.fx.put_all(p.dir, r.msgs);
    p.st = p.fx.scan_quietly(p.dir);
    msg_header h = p.fx.header(p.dir, r.kill);
    kill_message(p.st, r.kill, h);
    write_changed_headers(area_base(p.st), p.st);
    std::vector<int> want;
    for (const auto& a : r.after) {
      want.push_back(a[0]);
      msg_header got = p.fx.header(p.dir, a[0]);
      EXPECT_EQ(got.reply_to, a[1]) << r.what << " message " << a[0];
      EXPECT_EQ(got.next_reply, a[2]) << r.what << " message " << a[0];
    }
    EXPECT_EQ(p.fx.numbers(p.dir), want) << r.what;
  }
}

TEST(KillToCount, KeepsTheFirstAndTheLast) {
  auto area_of = [](int count) {
    std::vector<msg_spec> v;
    for (int n = 1; n <= count; ++n) v.push_back({n * 2});
    return v;
  };
  auto range = [](int from, int to) {
    std::vector<int> v;
    for (int n = from; n <= to; ++n) v.push_back(n * 2);
    return v;
  };
  struct row {
    const char* what;
    int count;
    long first, keep;
    std::vector<int> left;
    std::string report;
  } rows[] = {
      {"-N 0 10 on 25", 25, 0, 10, range(16, 25),
       "Pass 2: Deleting messages\n    2\r    4\r    6\r    8\r   10\r   12\r   14\r   16\r   18\r"
       "   20\r   22\r   24\r   26\r   28\r   30\rPass 3: Saving messages numbered 32 to 50\n"},
      {"-N 1 10 on 5 deletes nothing", 5, 1, 10, range(1, 5),
       "There are only 5 messages, and you want to save 11 - none deleted\n"},
      {"-N 2 0 on 4: no tail to name", 4, 2, 0, range(1, 2),
       "Pass 2: Deleting messages\n    6\r    8\r"},
      {"-N 2 3 on 5: nothing between", 5, 2, 3, range(1, 5),
       "Pass 2: Deleting messages\n"
       "Pass 3: Saving messages numbered 6 to 10\n"},
      {"negative first", 5, -1, 2, range(1, 5),
       "Message counts cannot be negative (first -1, keep 2) - none deleted\n"},
      {"negative keep", 5, 1, -3, range(1, 5),
       "Message counts cannot be negative (first 1, keep -3) - none deleted\n"},
      {"empty area", 0, 1, 1, {}, "There are no messages in this area\n"},
  };
  for (const auto& r : rows) {
    area_run p;
    p.fx.put_all(p.dir, area_of(r.count));
    p.st = p.fx.scan_quietly(p.dir);
    p.st.opts.quiet = false;
    CaptureStdout();
    kill_to_count(p.st, r.keep, r.first);
    EXPECT_EQ(GetCapturedStdout(), r.report) << r.what;
    EXPECT_EQ(p.fx.numbers(p.dir), r.left) << r.what;
    EXPECT_EQ(std::vector<int>(p.st.numbers.begin(), p.st.numbers.end()), r.left) << r.what;
  }
}

TEST(KillToCount, Keeps1And100Of300AndBridgesTheChain) {
  area_run p;
  std::vector<msg_spec> v;
  for (int n = 1; n <= 300; ++n)
    v.push_back({n, 0, static_cast<int16_t>(n - 1), static_cast<int16_t>(n < 300 ? n + 1 : 0)});
  p.fx.put_all(p.dir, v);
  p.st = p.fx.scan_quietly(p.dir);
  kill_to_count(p.st, 100, 1);
  std::vector<int> want{1};
  for (int n = 201; n <= 300; ++n) want.push_back(n);
  EXPECT_EQ(p.fx.numbers(p.dir), want);
  EXPECT_EQ(p.fx.header(p.dir, 1).next_reply, 201);
  EXPECT_EQ(p.fx.header(p.dir, 201).reply_to, 1);
}

}  // namespace
}  // namespace zv
