/*
 * Rewrites a header's date field in one of two forms and sets its four stamp words to match. A
 * readable date text is brought into a fixed layout; otherwise the start time passed in takes its
 * place. In the new form the field's last byte carries a marker and the stamps are filled; in the
 * other form that byte and the stamps are zero.
 */
#include "import/convert_date.h"

#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "ftn/date_text.h"

namespace zv {
namespace {

// A field rendered in two digits. Values of 100 and more (a four-digit year) and
// negative ones keep their last two digits, so the text always stays digits.
int two_digit(int v) { return ((v % 100) + 100) % 100; }

void put2(std::string& s, int v) {
  v = two_digit(v);
  s.push_back(static_cast<char>('0' + v / 10));
  s.push_back(static_cast<char>('0' + v % 10));
}

// m counts from 0 and indexes the name table directly, so it must be 0 to 11.
void put_month(std::string& s, int m) {
  s.push_back(MONTH_NAMES[m][0]);
  s.push_back(ascii_lower(MONTH_NAMES[m][1]));
  s.push_back(ascii_lower(MONTH_NAMES[m][2]));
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
  // At most 19 characters are copied, which leaves byte 19 for the marker or a NUL.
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
  date_text_fields d;
  bool readable = !text.empty() && read_date_text(text, d);
  uint16_t start_date = dos_date_word(start), start_time = dos_time_word(start);
  if (readable) {
    int month = month_index(d.month);
    // An unknown month name costs only the month: the start time's is used and the other fields
    // stay.
    if (month < 0) month = start.month;
    int year = two_digit(d.year);
    set_date_text(h, fido_form(d.day, month, year, d.hour, d.minute, d.second), new_form);
    // For 05 Mar 89 since_1980 is 9, and the date word is 9 * 512 + 3 * 32 + 5 = 4709.
    if (new_form) {
      // Two-digit years below 80 are the years 2000 to 2079.
      int since_1980 = (year < 80 ? year + 100 : year) - 80;
      // 16-bit words, computed wide so that absurd fields wrap instead of overflowing.
      auto wd = static_cast<uint16_t>(since_1980 * 512LL + (month + 1) * 32LL + d.day);
      // Seconds are stored in steps of two: 14:22:07 gives 14 * 2048 + 22 * 32 + 3 = 29379.
      auto wt = static_cast<uint16_t>(d.hour * 2048LL + d.minute * 32LL + d.second / 2);
      set_stamps(h, wd, wt, start_date, start_time);
    } else {
      set_stamps(h, 0, 0, 0, 0);
    }
    return;
  }
  if (new_form) {
    set_date_text(
        h, fido_form(start.day, start.month, start.year, start.hour, start.minute, start.second),
        true);
    set_stamps(h, start_date, start_time, start_date, start_time);
    return;
  }
  // "Tue 07 Mar 89 09:05"
  std::string s = WEEKDAY_NAMES[(start.weekday % 7 + 7) % 7];
  s.push_back(' ');
  put2(s, start.day);
  s.push_back(' ');
  // The remainder is made non-negative before it is used as an index: -1 becomes 11 and 12 becomes
  // 0.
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
