#include "import/convert_date.h"

#include <cstring>
#include <string>
#include <string_view>

namespace zv {
namespace {

constexpr const char* MONTHS[12] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",
                                    "MAY",     "JUNE",     "JULY",      "AUGUST",
                                    "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
constexpr const char* WEEKDAYS[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Reads a date text the way the formatted reads "%d %s %d %d:%d:%d" and
// "%s %d %s %d %d:%d" do: a space takes any run of white space (also none), a number
// skips white space and takes an optional sign and digits, a word the run up to the
// next white space. Numbers are held within the int range.
class scanner {
 public:
  explicit scanner(std::string_view s) : s_(s) {}
  bool number(int& out) {
    skip();
    size_t i = pos_;
    bool neg = false;
    if (i < s_.size() && (s_[i] == '+' || s_[i] == '-')) neg = s_[i++] == '-';
    if (i >= s_.size() || s_[i] < '0' || s_[i] > '9') return false;
    long v = 0;
    for (; i < s_.size() && s_[i] >= '0' && s_[i] <= '9'; ++i)
      if (v < 100000000) v = v * 10 + (s_[i] - '0');
    out = static_cast<int>(neg ? -v : v);
    pos_ = i;
    return true;
  }
  bool word(std::string& out) {
    skip();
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
  void skip() {
    while (pos_ < s_.size() && is_space(s_[pos_])) ++pos_;
  }
  std::string_view s_;
  size_t pos_ = 0;
};

struct read_date {
  int day = 0, year = 0, hour = 0, minute = 0, second = 0;
  std::string month;
};

bool read_fido(std::string_view text, read_date& d) {
  scanner in(text);
  return in.number(d.day) && in.word(d.month) && in.number(d.year) && in.number(d.hour) &&
         in.literal(':') && in.number(d.minute) && in.literal(':') && in.number(d.second);
}

bool read_seadog(std::string_view text, read_date& d) {
  scanner in(text);
  std::string weekday;
  if (!(in.word(weekday) && in.number(d.day) && in.word(d.month) && in.number(d.year) &&
        in.number(d.hour)))
    return false;
  if (!(in.literal(':') && in.number(d.minute))) d.minute = 0;
  d.second = 0;
  return true;
}

int month_of(const std::string& word, int fallback) {
  if (word.size() >= 3) {
    for (int m = 0; m < 12; ++m)
      if (upper(word[0]) == MONTHS[m][0] && upper(word[1]) == MONTHS[m][1] &&
          upper(word[2]) == MONTHS[m][2])
        return m;
  }
  return fallback;
}

// A field rendered in two digits. Values of 100 and more (a four-digit year) and
// negative ones keep their last two digits, so the text always stays digits.
int two_digit(int v) { return ((v % 100) + 100) % 100; }

void put2(std::string& s, int v) {
  v = two_digit(v);
  s.push_back(static_cast<char>('0' + v / 10));
  s.push_back(static_cast<char>('0' + v % 10));
}

void put_month(std::string& s, int m) {
  s.push_back(MONTHS[m][0]);
  s.push_back(lower(MONTHS[m][1]));
  s.push_back(lower(MONTHS[m][2]));
}

// "05 Mar 89 14:22:07"
std::string fido_form(int day, int month, int year, int hour, int minute, int second) {
  std::string s;
  put2(s, day);
  s.push_back(' ');
  put_month(s, month);
  s.push_back(' ');
  put2(s, year);
  s.push_back(' ');
  put2(s, hour);
  s.push_back(':');
  put2(s, minute);
  s.push_back(':');
  put2(s, second);
  return s;
}

void set_date_text(msg_header& h, const std::string& text, bool marked) {
  std::memset(h.date_time, 0, sizeof h.date_time);
  std::memcpy(h.date_time, text.data(), std::min(text.size(), sizeof h.date_time - 1));
  h.date_time[19] = marked ? static_cast<char>(STAMP_MARKER) : '\0';
}

void set_stamps(msg_header& h, uint16_t wd, uint16_t wt, uint16_t ad, uint16_t at) {
  h.written_date = wd;
  h.written_time = wt;
  h.arrived_date = ad;
  h.arrived_time = at;
}

}  // namespace

void convert_date(msg_header& h, int date_mode, const local_time& start) {
  bool new_form = date_mode == DATE_MODE_NEW;
  std::string_view text(h.date_time, strnlen(h.date_time, sizeof h.date_time));
  read_date d;
  bool readable = !text.empty() && (read_fido(text, d) || (d = read_date{}, read_seadog(text, d)));
  uint16_t start_date = dos_date_word(start), start_time = dos_time_word(start);
  if (readable) {
    int month = month_of(d.month, start.month);
    int year = two_digit(d.year);
    set_date_text(h, fido_form(d.day, month, year, d.hour, d.minute, d.second), new_form);
    if (new_form) {
      // Two-digit years below 80 are the years 2000 to 2079.
      int since_1980 = (year < 80 ? year + 100 : year) - 80;
      // 16-bit words, computed wide so that absurd fields wrap instead of overflowing.
      auto wd = static_cast<uint16_t>(since_1980 * 512LL + (month + 1) * 32LL + d.day);
      auto wt = static_cast<uint16_t>(d.hour * 2048LL + d.minute * 32LL + d.second / 2);
      set_stamps(h, wd, wt, start_date, start_time);
    } else {
      set_stamps(h, 0, 0, 0, 0);
    }
    return;
  }
  if (new_form) {
    set_date_text(h, fido_form(start.day, start.month, start.year, start.hour, start.minute, start.second),
                  true);
    set_stamps(h, start_date, start_time, start_date, start_time);
    return;
  }
  // "Tue 07 Mar 89 09:05"
  std::string s = WEEKDAYS[(start.weekday % 7 + 7) % 7];
  s.push_back(' ');
  put2(s, start.day);
  s.push_back(' ');
  put_month(s, (start.month % 12 + 12) % 12);
  s.push_back(' ');
  put2(s, start.year);
  s.push_back(' ');
  put2(s, start.hour);
  s.push_back(':');
  put2(s, start.minute);
  set_date_text(h, s, false);
  set_stamps(h, 0, 0, 0, 0);
}

}  // namespace zv
