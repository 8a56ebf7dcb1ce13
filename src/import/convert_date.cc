/*
 * Rewrites the date field of a received header in place. The text is parsed by read_date_text and
 * printed again by fido_date_text, or replaced by the run's start time when it cannot be read.
 * Only DATE_MODE_NEW sets the marker in byte 19 and fills the written and arrived stamps; any
 * other mode zeroes them.
 */
#include "import/convert_date.h"

#include <cstring>
#include <string>
#include <string_view>

#include "ftn/date_text.h"

namespace zv {
namespace {

// A year in two digits: a four-digit or negative one keeps its last two.
int two_digit(int v) { return ((v % 100) + 100) % 100; }

void set_date_text(msg_header& h, const std::string& text, bool marked) {
  // Zeroing first ends a short text with a NUL; a longer one is cut at 19 bytes, because byte 19
  // belongs to the marker.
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
  date_text_fields d;
  bool readable = !text.empty() && read_date_text(text, d);
  uint16_t start_date = dos_date_word(start), start_time = dos_time_word(start);
  if (readable) {
    int month = month_index(d.month);
    if (month < 0) month = start.month;
    int year = two_digit(d.year);
    set_date_text(h, fido_date_text(d.day, month, year, d.hour, d.minute, d.second), new_form);
    if (new_form) {
      // Two-digit years below 80 are the years 2000 to 2079.
      int since_1980 = (year < 80 ? year + 100 : year) - 80;
      // 16-bit words, computed wide so that absurd fields wrap instead of overflowing.
      auto wd = static_cast<uint16_t>(since_1980 * 512LL + (month + 1) * 32LL + d.day);
      // Seconds are kept in units of two, so 14:22:07 becomes 14 * 2048 + 22 * 32 + 3 = 29379.
      auto wt = static_cast<uint16_t>(d.hour * 2048LL + d.minute * 32LL + d.second / 2);
      set_stamps(h, wd, wt, start_date, start_time);
    } else {
      set_stamps(h, 0, 0, 0, 0);
    }
    return;
  }
  set_date_text(h, fido_date_text(start), new_form);
  if (new_form)
    set_stamps(h, start_date, start_time, start_date, start_time);
  else
    set_stamps(h, 0, 0, 0, 0);
}

}  // namespace zv
