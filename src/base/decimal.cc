/*
 * Scans with a local position and writes pos back once a digit is found, so a failed read leaves
 * the caller where it was. Two running values, one capped and one kept to 16 bits, are built side
 * by side, and the overflow rule picks which is returned.
 */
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

}  // namespace zv
