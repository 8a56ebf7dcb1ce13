#include "base/decimal.h"

#include <algorithm>

#include "base/ascii.h"

namespace zv {

std::optional<int64_t> read_decimal(std::string_view s, size_t& pos, const decimal_rule& rule) {
  size_t p = pos;
  if (rule.skip)
    while (p < s.size() && rule.skip(s[p])) ++p;
  bool negative = false;
  if (rule.sign && p < s.size() && (s[p] == '+' || s[p] == '-')) negative = s[p++] == '-';
  if (p >= s.size() || !ascii_digit(s[p])) return std::nullopt;
  // The magnitude stops growing past the wider of the two limits: any longer run of
  // digits clamps alike, and nothing overflows.
  const int64_t cap = std::max(rule.max, -rule.min) + 1;
  int64_t magnitude = 0;
  uint32_t low16 = 0;
  for (; p < s.size() && ascii_digit(s[p]); ++p) {
    int digit = s[p] - '0';
    if (magnitude < cap) magnitude = std::min(magnitude * 10 + digit, cap);
    low16 = (low16 * 10 + static_cast<uint32_t>(digit)) & 0xFFFFu;
  }
  pos = p;
  if (rule.overflow == number_overflow::wrap16) {
    // "-32768" leaves low16 at 0x8000, which reads as -32768; the sign then turns it into 32768,
    // which int64_t holds.
    int64_t v = static_cast<int16_t>(static_cast<uint16_t>(low16));
    return negative ? -v : v;
  }
  int64_t v = negative ? -magnitude : magnitude;
  return std::clamp(v, rule.min, rule.max);
}

int leading_int(std::string_view s) {
  size_t pos = 0;
  return static_cast<int>(read_decimal(s, pos, {.skip = ascii_space, .sign = true}).value_or(0));
}

std::optional<uint64_t> read_byte_count(std::string_view s, uint64_t most) {
  uint64_t unit = 1;
  if (!s.empty() && (s.back() == 'K' || s.back() == 'k' || s.back() == 'M' || s.back() == 'm')) {
    unit = s.back() == 'K' || s.back() == 'k' ? 1024 : 1024 * 1024;
    s.remove_suffix(1);
  }
  size_t pos = 0;
  // Clamped one past `most`, so that a longer run of digits is refused as too large.
  const int64_t cap = static_cast<int64_t>(std::min<uint64_t>(most, INT64_MAX - 1)) + 1;
  auto n = read_decimal(s, pos, {.skip = ascii_space, .sign = true, .min = -cap, .max = cap});
  if (!n || pos != s.size() || *n <= 0 || static_cast<uint64_t>(*n) > most / unit)
    return std::nullopt;
  return static_cast<uint64_t>(*n) * unit;
}

}  // namespace zv
