#include "base/console_text.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(ConsoleText, ControlsBecomeQuestionMarks) {
  using namespace std::string_view_literals;
  struct row {
    std::string_view in, out;
  };
  const row rows[] = {
      {"TECHTALK"sv, "TECHTALK"sv},
      {"\x1B]0;owned\x07TAG"sv, "?]0;owned?TAG"sv},  // window title
      {"A\x1B[2JB"sv, "A?[2JB"sv},                   // clear screen
      {"a\rb\nc\td\0e"sv, "a?b?c?d?e"sv},
      {"x\x7Fy"sv, "x?y"sv},
      {"\xC2\x9B"
       "31m"sv,
       "?31m"sv},             // CSI as UTF-8
      {"\xC2\x85"sv, "?"sv},  // NEL as UTF-8
      {"\x9B"
       "31m"sv,
       "?31m"sv},                                                // CSI to an 8-bit terminal
      {"M\xC3\xBCller \xC3\x84"sv, "M\xC3\xBCller \xC3\x84"sv},  // UTF-8 letters stay
      {"\xE2\x82\xAC \xF0\x9F\x93\xAC"sv, "\xE2\x82\xAC \xF0\x9F\x93\xAC"sv},
      {"M\xFCller"sv, "M\xFCller"sv},  // Latin-1 letters stay
      {"\x81\x84\x94"sv, "???"sv},     // CP437 letters in the C1 range
      {"\xE0\x82\x9B"sv, "\xE0??"sv},  // an overlong CSI is no character
      {"\xC2"sv, "\xC2"sv},            // cut short: an 8-bit letter
  };
  for (const row& r : rows)
    EXPECT_EQ(console_text(r.in), r.out) << testing::PrintToString(std::string(r.in));
}

}  // namespace
}  // namespace zv
