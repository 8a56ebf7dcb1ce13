#include "ftn/signature.h"

#include <array>
#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/bytes.h"
#include "ftn/date_text.h"
#include "ftn/kludge_lines.h"

namespace zv {
namespace {

constexpr size_t CRC_TEXT_LIMIT = 41;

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

// 64-bit FNV-1a with a final mix (so that every bit of the result depends on every
// input bit): a fixed hash whose value is the same on every platform, as the records of
// ZELVDUPS.DAT must be.
struct fnv1a {
  uint64_t value = 0xcbf29ce484222325ULL;
  void add(uint8_t byte) {
    value ^= byte;
    value *= 0x100000001b3ULL;
  }
  void add(std::string_view s) {
    for (char c : s) add(static_cast<uint8_t>(c));
  }
  void add16(uint16_t v) {
    add(static_cast<uint8_t>(v & 0xFF));
    add(static_cast<uint8_t>(v >> 8));
  }
  uint64_t mixed() const {
    uint64_t x = value;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    return x ^ (x >> 33);
  }
};

// The text of a message without MSGID as every copy of it reads: the lines before the
// SEEN-BY lines, without kludge lines, empty lines, line feeds, soft returns and the
// blanks at line ends.
void add_text(fnv1a& hash, std::string_view text) {
  for_each_line_before_seenby(text, [&hash](std::string_view line, size_t) {
    if (!line.empty() && line[0] == '\x01') return true;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n' ||
                             static_cast<uint8_t>(line.back()) == 0x8D))
      line.remove_suffix(1);
    if (line.empty()) return true;
    for (char c : line)
      if (c != '\n' && static_cast<uint8_t>(c) != 0x8D) hash.add(static_cast<uint8_t>(c));
    hash.add('\r');
    return true;
  });
}

}  // namespace

namespace {

// The CRC-16 (polynomial 0x1021, most significant bit first) of each byte value
// entering the top of the register: text_crc takes a byte a step instead of a bit.
constexpr std::array<uint16_t, 256> CRC_TABLE = [] {
  std::array<uint16_t, 256> table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    auto crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    table[byte] = crc;
  }
  return table;
}();

}  // namespace

uint16_t text_crc(std::string_view text) {
  uint16_t crc = 0;
  for (size_t i = 0; i < text.size() && i < CRC_TEXT_LIMIT && text[i] != '\0'; ++i) {
    uint8_t top = static_cast<uint8_t>((crc >> 8) ^ static_cast<uint8_t>(ascii_upper(text[i])));
    crc = static_cast<uint16_t>((crc << 8) ^ CRC_TABLE[top]);
  }
  return crc;
}

int32_t date_to_seconds(const msg_header& h) {
  if (h.written_stamp_dated()) {
    int day = h.written_date & 0x1F;
    int month = (h.written_date >> 5) & 0x0F;
    // The stamp counts years from 1980; as years since 1900 it gives the same seconds
    // as the date text of the same moment.
    int year = ((h.written_date >> 9) & 0x7F) + 80;
    int hour = (h.written_time >> 11) & 0x1F;
    int minute = (h.written_time >> 5) & 0x3F;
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

uint16_t subject_crc(const msg_header& h) {
  std::string subject = field_text(h.subject);
  std::string_view rest = subject;
  if (rest.size() >= 4 && ascii_upper(rest[0]) == 'R' && ascii_upper(rest[1]) == 'E' &&
      rest[2] == ':' && rest[3] == ' ')
    rest.remove_prefix(4);
  return text_crc(rest);
}

msg_signature make_signature(const msg_header& h, std::string_view text) {
  msg_signature sig;
  sig.date_seconds = date_to_seconds(h);
  fnv1a hash;
  std::string_view msgid = kludge_value(text, MSGID_KLUDGE);
  if (!msgid.empty()) {
    // The sender stays out: a route may rename it (a sysop "Apparently From" a node).
    hash.add('M');
    hash.add(msgid);
    hash.add('\0');
    hash.add16(text_crc(field_text(h.to_user)));
    hash.add16(subject_crc(h));
  } else {
    // A kind byte of its own: no message without MSGID matches one with it.
    hash.add('T');
    hash.add16(text_crc(field_text(h.from_user)));
    hash.add16(text_crc(field_text(h.to_user)));
    hash.add16(subject_crc(h));
    add_text(hash, text);
  }
  uint64_t bits = hash.mixed();
  for (size_t i = 0; i < sig.key.size(); ++i) sig.key[i] = static_cast<uint8_t>(bits >> (8 * i));
  return sig;
}

}  // namespace zv
