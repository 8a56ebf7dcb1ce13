#include "ftn/signature.h"

#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/bytes.h"
#include "ftn/date_text.h"

namespace zv {
namespace {

constexpr size_t CRC_TEXT_LIMIT = 41;

constexpr int DAYS_BEFORE_MONTH[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Date texts carry two-digit years: below 80 they belong to the next century, so that
// 2026 ("26") still counts after 1999 ("99").
long full_text_year(long year) { return year < 80 ? year + 100 : year; }

// Days since 1980 (no leap days, the day of month added to the fixed days before the
// month) to seconds, without the seconds of the time. Computed wide and brought back to
// 32 bits so that absurd fields wrap the way 32-bit arithmetic does instead of
// overflowing.
int32_t to_seconds(long year, int month, long day, long hour, long minute) {
  long long days = (static_cast<long long>(year) - 80) * 365 + day + DAYS_BEFORE_MONTH[month];
  long long s =
      days * 86400 + static_cast<long long>(hour) * 3600 + static_cast<long long>(minute) * 60;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<unsigned long long>(s)));
}

}  // namespace

uint16_t text_crc(std::string_view text) {
  uint16_t crc = 0;
  for (size_t i = 0; i < text.size() && i < CRC_TEXT_LIMIT && text[i] != '\0'; ++i) {
    crc ^= static_cast<uint16_t>(static_cast<uint8_t>(ascii_upper(text[i])) << 8);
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
  date_text_fields d;
  if (!read_date_text(text, d)) return NO_DATE;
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
  if (rest.size() >= 4 && ascii_upper(rest[0]) == 'R' && ascii_upper(rest[1]) == 'E' &&
      rest[2] == ':' && rest[3] == ' ')
    rest.remove_prefix(4);
  sig.subject_crc = text_crc(rest);
  return sig;
}

}  // namespace zv
