/*
 * Splits a message date into fields by trying two layouts in turn, each with a fresh scanner over
 * the same text. Only the shape is checked: the month stays a word, which month_index turns into a
 * number separately.
 */
#include "ftn/date_text.h"

#include <cstdint>

#include "base/ascii.h"
#include "base/decimal.h"

namespace zv {

namespace {

class date_scanner {
 public:
  explicit date_scanner(std::string_view text) : s_(text) {}

  // Leaves `out` unchanged when no number can be read.
  bool number(long& out) {
    skip_space();
    std::optional<int64_t> v = read_decimal(s_, pos_, {.sign = true});
    if (v) out = static_cast<long>(*v);
    return v.has_value();
  }
  bool word(std::string& out) {
    skip_space();
    size_t start = pos_;
    while (pos_ < s_.size() && !ascii_space(s_[pos_])) ++pos_;
    out.assign(s_.substr(start, pos_ - start));
    return pos_ > start;
  }
  // Does not skip blanks first, so the colon must directly follow the number before it.
  bool literal(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

 private:
  void skip_space() {
    while (pos_ < s_.size() && ascii_space(s_[pos_])) ++pos_;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

bool read_fido_form(std::string_view text, date_text_fields& d) {
  date_scanner in(text);
  if (!(in.number(d.day) && in.word(d.month) && in.number(d.year) && in.number(d.hour) &&
        in.literal(':') && in.number(d.minute)))
    return false;
  // Some writers leave the seconds out ("05 Jan 27  01:21"): the minute they name.
  if (!in.literal(':')) {
    d.second = 0;
    return true;
  }
  return in.number(d.second);
}

// The leading weekday is read and dropped. A missing or unreadable minute counts as 0, so an hour
// alone is enough.
bool read_seadog_form(std::string_view text, date_text_fields& d) {
  date_scanner in(text);
  std::string weekday;
  if (!(in.word(weekday) && in.number(d.day) && in.word(d.month) && in.number(d.year) &&
        in.number(d.hour)))
    return false;
  if (!(in.literal(':') && in.number(d.minute))) d.minute = 0;
  d.second = 0;
  return true;
}

}  // namespace

bool read_date_text(std::string_view text, date_text_fields& out) {
  out = date_text_fields{};
  if (read_fido_form(text, out)) return true;
  // The failed first attempt may have filled some fields already, so they are cleared before the
  // second.
  out = date_text_fields{};
  return read_seadog_form(text, out);
}

// Returns 0 to 11, or -1. Only the first three characters count, in either case.
int month_index(std::string_view word) {
  if (word.size() < 3) return -1;
  for (int m = 0; m < 12; ++m)
    if (ascii_upper(word[0]) == MONTH_NAMES[m][0] && ascii_upper(word[1]) == MONTH_NAMES[m][1] &&
        ascii_upper(word[2]) == MONTH_NAMES[m][2])
      return m;
  return -1;
}

}  // namespace zv
