#include "renum/kill_passes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ftn/date_text.h"
#include "renum/renum_files.h"
#include "renum/renum_messages.h"
#include "renum/renumber_area.h"

namespace zv {
namespace {

// A year of a date text as years since 1900: two-digit years below 80 are 20xx, and a
// four-digit year is taken as the calendar year it names.
int64_t text_year(long year) {
  if (year >= 1900) return year - 1900;
  if (year >= 0 && year < 80) return year + 100;
  return year;
}

bool is_listed(const renum_state& st, int32_t x) {
  auto it = std::lower_bound(st.numbers.begin(), st.numbers.end(), x);
  if (it == st.numbers.end() || *it != x) return false;
  size_t i = static_cast<size_t>(it - st.numbers.begin());
  return i >= st.killed.size() || !st.killed[i];
}

// Sets one link field of listed message `number` from `expect` to `value` when it
// points at `expect`, in its held header (written at the end of the pass); silent when
// the file cannot be opened or read.
void relink(message_base& base, renum_state& st, int32_t number, bool reply_field, int32_t expect,
            int16_t value) {
  size_t i = static_cast<size_t>(std::lower_bound(st.numbers.begin(), st.numbers.end(), number) -
                                 st.numbers.begin());
  held_header& held = hold_header(base, st, i, 1);
  msg_header h;
  if (!held_whole(held, h)) return;
  int16_t& link = reply_field ? h.reply_to : h.next_reply;
  if (link != expect) return;
  link = value;
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(held.raw.data(), MSG_HEADER_SIZE));
  held.changed = true;
}

// Start of a kill pass: every header is read anew (a file may have changed since an
// earlier action of the command).
void forget_held_headers(renum_state& st) { st.headers.assign(st.numbers.size(), held_header{}); }

}  // namespace

void write_changed_headers(message_base& base, renum_state& st) {
  for (size_t i = 0; i < st.headers.size() && i < st.numbers.size(); ++i)
    if (i >= st.killed.size() || !st.killed[i]) write_held_header(base, st, i);
}

namespace {

// Day number of a local date (years since 1900, month 0 = January).
int64_t today_days(const local_time& t) {
  int month = t.month < 0 ? 0 : (t.month > 11 ? 11 : t.month);
  return (static_cast<int64_t>(t.year) - 80) * 365 + t.day + DAYS_BEFORE_MONTH[month];
}

// Drops the killed entries from the list, once at the end of a pass.
void compact_list(renum_state& st) {
  size_t out = 0;
  bool held = st.headers.size() == st.numbers.size();
  for (size_t i = 0; i < st.numbers.size(); ++i) {
    if (i < st.killed.size() && st.killed[i]) continue;
    if (held) st.headers[out] = st.headers[i];
    st.numbers[out++] = st.numbers[i];
  }
  st.numbers.resize(out);
  st.headers.resize(held ? out : 0);
  st.killed.clear();
}

}  // namespace

int64_t message_days(const msg_header& h) {
  if (h.arrived_stamp_dated()) {
    int day = h.arrived_date & 31;
    int month = (h.arrived_date >> 5) & 15;
    int years = h.arrived_date >> 9;  // since 1980
    return static_cast<int64_t>(years) * 365 + day + DAYS_BEFORE_MONTH[month - 1];
  }
  char text[sizeof h.date_time + 1] = {};
  std::memcpy(text, h.date_time, sizeof h.date_time);
  long day = 0, year = 0;
  char month_word[24] = {}, weekday[24] = {};
  if (std::sscanf(text, "%ld %23s %ld", &day, month_word, &year) != 3 &&
      std::sscanf(text, "%23s %ld %23s %ld", weekday, &day, month_word, &year) != 4)
    return UNREADABLE_DAYS;
  // A month word that names no month adds nothing.
  int month = month_index(month_word);
  return (text_year(year) - 80) * 365 + day + (month < 0 ? 0 : DAYS_BEFORE_MONTH[month]);
}

void scan_area(renum_state& st) {
  const bool quiet = st.opts.quiet;
  st.numbers.clear();
  st.headers.clear();
  st.killed.clear();
  st.filled = false;
  st.list_stale = false;
  if (!quiet) std::printf("%s", renum_text::PASS1);
  const bool want_size = st.opts.kill_short || st.opts.kill_empty;
  // Sizes cost a stat per file; only the NULL message tests need them.
  message_base& base = area_base(st);
  std::vector<dir_entry> files = base.entries(true, want_size);
  for (const dir_entry& e : files) {
    std::optional<int32_t> m = leading_file_number(e.name);
    if (!m || *m <= 0) continue;
    if (!quiet) std::printf(renum_text::SCAN_PROGRESS, *m);
    bool null_message = (st.opts.kill_short && e.size < MSG_HEADER_SIZE) ||
                        (st.opts.kill_empty && e.size <= MSG_HEADER_SIZE + 1);
    if (null_message) {
      std::printf(renum_text::NULL_MESSAGE, e.name.c_str());
      base.remove_entry(e);
      continue;
    }
    st.numbers.push_back(*m);
  }
  std::sort(st.numbers.begin(), st.numbers.end());
  // "12.MSG" and "12ABC.MSG" both read as 12: one entry, so the list stays distinct.
  st.numbers.erase(std::unique(st.numbers.begin(), st.numbers.end()), st.numbers.end());
  st.filled = !st.numbers.empty();
}

void kill_message(renum_state& st, int32_t m, const msg_header& h) {
  const int32_t r = h.reply_to, x = h.next_reply;
  message_base& base = area_base(st);
  if (x > 0 && x != m && is_listed(st, x)) relink(base, st, x, true, m, h.reply_to);
  if (r > 0 && r != m && is_listed(st, r)) relink(base, st, r, false, m, h.next_reply);
  base.remove(m);
}

void kill_by_flag_or_age(command_context& ctx, renum_state& st, int32_t days, bool by_received) {
  kill_by_flag_or_age(st, days, by_received, ctx.clock.now_local());
}

void kill_by_flag_or_age(renum_state& st, int32_t days, bool by_received,
                         const local_time& today_date) {
  const bool quiet = st.opts.quiet;
  const int64_t today = today_days(today_date);
  if (!quiet)
    std::printf(renum_text::PASS2_BY, by_received ? renum_text::BY_RCVD : renum_text::BY_DATE);
  if (!st.numbers.empty()) {
    forget_held_headers(st);
    st.killed.assign(st.numbers.size(), 0);
    for (size_t i = 0; i < st.numbers.size(); ++i) {
      const int32_t m = st.numbers[i];
      msg_header h;
      if (!held_whole(hold_header(area_base(st), st, i, 3), h)) {
        std::printf(renum_text::PROGRESS_ERR, m);
        continue;
      }
      bool kill = false;
      if (by_received && (h.attribute & MSG_RECEIVED)) {
        if (!quiet) std::printf(renum_text::PROGRESS_RCVD, m);
        kill = true;
      } else if (days > 0) {
        int64_t d = message_days(h);
        if (today > d && today - d > days) {
          if (!quiet) std::printf(renum_text::PROGRESS_DATE, m);
          kill = true;
        }
      }
      if (!kill) {
        if (!quiet) std::printf(renum_text::PROGRESS_SAVE, m);
        continue;
      }
      kill_message(st, m, h);
      st.killed[i] = 1;
    }
    write_changed_headers(area_base(st), st);
    compact_list(st);
  }
  std::printf("%s", renum_text::BLANK_PROGRESS);
}

void kill_to_count(renum_state& st, long keep, long first) {
  const bool quiet = st.opts.quiet;
  if (st.numbers.empty()) {
    std::printf("%s", renum_text::NO_MESSAGES_TO_COUNT);
    return;
  }
  if (first < 0 || keep < 0) {
    std::printf(renum_text::NEGATIVE_COUNT, first, keep);
    return;
  }
  const long total = static_cast<long>(st.numbers.size());
  if (first + keep > total) {
    long want = std::min<long>(first + keep, INT32_MAX);
    std::printf(renum_text::TOO_FEW, static_cast<int>(total), static_cast<int>(want));
    return;
  }
  if (!quiet) std::printf("%s", renum_text::PASS2_COUNT);
  forget_held_headers(st);
  st.killed.assign(st.numbers.size(), 0);
  for (long i = first; i < total - keep; ++i) {
    const int32_t m = st.numbers[static_cast<size_t>(i)];
    if (!quiet) std::printf(renum_text::KILL_PROGRESS, m);
    msg_header h;
    if (!held_whole(hold_header(area_base(st), st, static_cast<size_t>(i), 1), h)) {
      h.reply_to = 0;
      h.next_reply = 0;
    }
    kill_message(st, m, h);
    st.killed[static_cast<size_t>(i)] = 1;
  }
  // With nothing kept at the top there is no tail to name.
  if (!quiet && keep > 0)
    std::printf(renum_text::PASS3_SAVING, st.numbers[static_cast<size_t>(total - keep)],
                st.numbers[static_cast<size_t>(total - 1)]);
  write_changed_headers(area_base(st), st);
  compact_list(st);
}

}  // namespace zv
