/*
 * Pins down the decimal readers with tables of input text and expected result. The first table
 * also checks where reading stops, since callers go on parsing from that position.
 */
#include "base/decimal.h"

#include <gtest/gtest.h>

#include "base/ascii.h"

namespace zv {
namespace {

TEST(ReadDecimal, RulesOfTheCallers) {
  const decimal_rule words{.skip = ascii_space, .sign = true};  // configuration words
  const decimal_rule digits{};                                  // file names, SEEN-BY
  const decimal_rule wrap{.sign = true, .overflow = number_overflow::wrap16};
  // The limit is one above the largest signed 16-bit value, so 99999999 comes back as 32768 and
  // can be told from the valid 32767.
  const decimal_rule narrow{.max = 32768};  // a 16-bit message number, or too large
  struct row {
    const char* text;
    const decimal_rule& rule;
    std::optional<int64_t> value;
    size_t end;  // pos afterwards
  } rows[] = {
      {" \t-12x", words, -12, 5},
      {"+7", words, 7, 2},
      {"  x", words, std::nullopt, 0},  // no digit: pos stays, blanks and all
      {"-", words, std::nullopt, 0},
      {"99999999999999999999999", words, INT32_MAX, 23},  // every digit is taken
      {"-99999999999", words, INT32_MIN, 12},
      {" 5", digits, std::nullopt, 0},  // nothing is skipped without a rule
      {"-5", digits, std::nullopt, 0},  // nor a sign taken
      {"0042/", digits, 42, 4},
      {"65537", wrap, 1, 5},
      {"32768", wrap, -32768, 5},
      {"-32768", wrap, 32768, 6},  // the sign applies to the 16-bit value
      {"123456789012345678901234567890", wrap, 2770, 30},
      {"32767", narrow, 32767, 5},
      {"99999999", narrow, 32768, 8},
  };
  for (const row& r : rows) {
    // Starts at 0 for each row, so `end` is also the number of characters taken; a refused text
    // must leave it at 0.
    size_t pos = 0;
    EXPECT_EQ(read_decimal(r.text, pos, r.rule), r.value) << r.text;
    EXPECT_EQ(pos, r.end) << r.text;
  }
}

TEST(ReadDecimal, LeadingIntReadsAsAtoiWithoutOverflow) {
  EXPECT_EQ(leading_int("  -42abc"), -42);
  EXPECT_EQ(leading_int("abc"), 0);
  EXPECT_EQ(leading_int(""), 0);
  EXPECT_EQ(leading_int("99999999999"), INT32_MAX);
}

TEST(ReadByteCount, SuffixesLimitsAndRefusals) {
  // 2^40, or 1099511627776. With M the reader compares against 2^40 / 2^20 = 1048576, so 1048576M
  // just fits and 1048577M is refused before the multiplication.
  constexpr uint64_t MOST = uint64_t{1} << 40;
  struct row {
    const char* text;
    std::optional<uint64_t> bytes;
  } rows[] = {
      {"100", 100},
      {"100K", 102400},
      {"100k", 102400},
      {"16M", 16u << 20},
      {"2m", 2u << 20},
      {" +7", 7},
      {"1099511627776", MOST},
      {"1048576M", MOST},
      {"1048577M", std::nullopt},
      {"1099511627777", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"0", std::nullopt},
      {"-5", std::nullopt},
      {"", std::nullopt},
      {"K", std::nullopt},
      {"10 K", std::nullopt},
      {"10 ", std::nullopt},
      {"10G", std::nullopt},
      {"1x", std::nullopt},
  };
  // "10 K" fails because removing the K leaves "10 ", where reading stops at 2 of 3 characters;
  // "K" leaves no digit at all.
  for (const row& r : rows) EXPECT_EQ(read_byte_count(r.text, MOST), r.bytes) << r.text;
}

}  // namespace
}  // namespace zv
