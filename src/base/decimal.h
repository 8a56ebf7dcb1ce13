// The one reader of decimal numbers in text: configuration words, option values,
// message file names, date fields, addresses and SEEN-BY lines all read their numbers
// here, each with the rule for what may precede the digits and for a number too large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zv {

enum class number_overflow {
  clamp,   // held at rule.min or rule.max (every digit is still taken)
  wrap16,  // kept to 16 bits, as a signed 16-bit field stores it; the sign applies after
};

struct decimal_rule {
  bool (*skip)(char) = nullptr;  // characters passed over before the number (none: nothing)
  bool sign = false;             // an optional '+' or '-' before the digits
  number_overflow overflow = number_overflow::clamp;
  int64_t min = INT32_MIN, max = INT32_MAX;  // the range of clamp
};

// Reads a number at s[pos]: the characters `skip` passes over, the sign when the rule
// allows one, then at least one digit. Without a digit: nothing, and pos stays. With
// one, pos moves past the last digit.
std::optional<int64_t> read_decimal(std::string_view s, size_t& pos, const decimal_rule& rule = {});

// The number at the start of `s` (white space, a sign, digits), held at the 32-bit
// limits; 0 without one.
int leading_int(std::string_view s);

// A count of bytes written as a number (white space and a sign may lead) with an optional
// K or M (either case) after it counting in KB or MB: more than 0 and at most `most`;
// nothing for any other text.
std::optional<uint64_t> read_byte_count(std::string_view s, uint64_t most);

}  // namespace zv
