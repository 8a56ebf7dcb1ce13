// ASCII-only character tests and case changes for the names, tags and keywords of the
// system. The C library's versions follow the locale; these never do.
#pragma once

#include <string>
#include <string_view>

namespace zv {

inline char ascii_upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
inline char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// White space: blank, tab, CR, LF, vertical tab, form feed.
inline bool ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

inline bool ascii_digit(char c) { return c >= '0' && c <= '9'; }
inline bool ascii_alnum(char c) {
  return ascii_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// The value of a hexadecimal digit in either case; -1 for any other character.
inline int hex_digit_value(char c) {
  if (ascii_digit(c)) return c - '0';
  c = ascii_upper(c);
  return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
// The value of the four hex digits s[0..3] (the halves of an ARCmail or packet name);
// -1 when s is shorter or any of them is not a hex digit.
inline long hex4(std::string_view s) {
  if (s.size() < 4) return -1;
  long v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int d = hex_digit_value(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

inline void upper_in_place(std::string& s) {
  for (char& c : s) c = ascii_upper(c);
}
inline std::string lower_copy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

}  // namespace zv
