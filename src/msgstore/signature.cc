#include "msgstore/signature.h"

#include <cstring>
#include <string>

#include "lowlevel/bytes.h"

namespace zv {
namespace {

constexpr size_t CRC_TEXT_LIMIT = 41;

constexpr const char* MONTH_NAMES[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                         "MAY",     "JUNE",     "JULY",      "AUGUST",
                                         "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads a date text the way the formatted reads "%ld %s %ld %ld:%ld:%ld" and
// "%s %ld %s %ld %ld:%ld" do, over a text that is already cut to its field: a space
// in the pattern takes any run of white space (also none), %ld skips white space and
// reads an optional sign and at least one digit, %s skips white space and takes the
// run up to the next white space, any other character must match exactly. Numbers too
// large for 32 bits are held at the 32-bit limits instead of overflowing.
class date_scanner {
 public:
  explicit date_scanner(std::string_view text) : s_(text) {}

  void skip_space() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }
  bool number(long& out) {
    skip_space();
    size_t i = pos_;
    bool negative = false;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) negative = s_[i++] == '-';
    if (i >= s_.size() || s_[i] < '0' || s_[i] > '9') return false;
    long long v = 0;
    for (; i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; ++i)
      if (v <= INT32_MAX) v = v * 10 + (s_[i] - '0');
    if (v > INT32_MAX) v = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
    out = static_cast<long>(negative ? -v : v);
    pos_ = i;
    return true;
  }
  bool word(std::string& out) {
    skip_space();
    size_t start = pos_;
    while (pos_ < s_.size() && !is_space(s_[pos_])) ++pos_;
    out.assign(s_.substr(start, pos_ - start));
    return pos_ > start;
  }
  bool literal(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

 private:
  std::string_view s_;
  size_t pos_ = 0;
};

struct date_fields {
  long day = 0, year = 0, hour = 0, minute = 0;
  std::string month;
};

// "%ld %s %ld %ld:%ld:%ld": day, month word, year, hour, minute, second; all six.
bool read_fido_form(std::string_view text, date_fields& d) {
  date_scanner in(text);
  long second = 0;
  return in.number(d.day) && in.word(d.month) && in.number(d.year) && in.number(d.hour) &&
         in.literal(':') && in.number(d.minute) && in.literal(':') && in.number(second);
}

// "%s %ld %s %ld %ld:%ld": weekday, day, month word, year, hour, minute; at least the
// first five (the minute is 0 when it is missing).
bool read_seadog_form(std::string_view text, date_fields& d) {
  date_scanner in(text);
  std::string weekday;
  if (!(in.word(weekday) && in.number(d.day) && in.word(d.month) && in.number(d.year) &&
        in.number(d.hour)))
    return false;
  if (!(in.literal(':') && in.number(d.minute))) d.minute = 0;
  return true;
}

// Month 0..11 from the first three letters of a month word, any case; -1 for none.
int month_index(const std::string& word) {
  if (word.size() < 3) return -1;
  char key[3] = {upper(word[0]), upper(word[1]), upper(word[2])};
  for (int m = 0; m < 12; ++m)
    if (std::memcmp(key, MONTH_NAMES[m], 3) == 0) return m;
  return -1;
}

// Date texts carry two-digit years: below 80 they belong to the next century, so that
// 2026 ("26") still counts after 1999 ("99").
long full_text_year(long year) { return year < 80 ? year + 100 : year; }

// Days since 1980 (no leap days, the day of month added to the fixed days before the
// month) to seconds, without the seconds of the time. Computed wide and brought back to
// 32 bits so that absurd fields wrap the way 32-bit arithmetic does instead of
// overflowing.
int32_t to_seconds(long year, int month, long day, long hour, long minute) {
  long long days = (static_cast<long long>(year) - 80) * 365 + day + DAYS_BEFORE_MONTH[month];
  long long s = days * 86400 + static_cast<long long>(hour) * 3600 + static_cast<long long>(minute) * 60;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(s)));
}

}  // namespace

uint16_t text_crc(std::string_view text) {
  uint16_t crc = 0;
  for (size_t i = 0; i < text.size() && i < CRC_TEXT_LIMIT && text[i] != '\0'; ++i) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(upper(text[i])) << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
  }
  return crc;
}

int32_t date_to_seconds(const msg_header& h) {
  if (h.has_stamps()) {
    int day = h.written_date & 0x1F;
    int month = (h.written_date >> 5) & 0x0F;
    // The stamp counts years from 1980; as years since 1900 it gives the same seconds
    // as the date text of the same moment.
    int year = ((h.written_date >> 9) & 0x7F) + 80;
    int hour = (h.written_time >> 11) & 0x1F;
    int minute = (h.written_time >> 5) & 0x3F;
    if (month < 1 || month > 12) return NO_DATE;
    return to_seconds(year, month - 1, day, hour, minute);
  }
  // The field may be full to its last byte without a terminator.
  std::string_view text(h.date_time, strnlen(h.date_time, sizeof h.date_time));
  date_fields d;
  if (!read_fido_form(text, d)) {
    d = date_fields{};
    if (!read_seadog_form(text, d)) return NO_DATE;
  }
  int month = month_index(d.month);
  if (month < 0) return NO_DATE;
  return to_seconds(full_text_year(d.year), month, d.day, d.hour, d.minute);
}

msg_signature make_signature(const msg_header& h) {
  msg_signature sig;
  sig.date_seconds = date_to_seconds(h);
  sig.from_crc = text_crc(field_text(h.from_user));
  sig.to_crc = text_crc(field_text(h.to_user));
  std::string subject = field_text(h.subject);
  std::string_view rest = subject;
  if (rest.size() >= 4 && upper(rest[0]) == 'R' && upper(rest[1]) == 'E' && rest[2] == ':' &&
      rest[3] == ' ')
    rest.remove_prefix(4);
  sig.subject_crc = text_crc(rest);
  return sig;
}

}  // namespace zv
