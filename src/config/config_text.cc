/*
 * Turns configuration text and fixed-size binary fields into numbers, paths and addresses.
 * scan_net_node is built on scan_int, and read_address_word passes its word through printable_word
 * before putting it in a warning.
 */
#include "config/config_text.h"

#include <climits>
#include <cstring>

#include "base/ascii.h"
#include "base/console_text.h"
#include "config/config_messages.h"

namespace zv {

bool is_blank(char c) { return ascii_space(c); }

bool is_digit(char c) { return ascii_digit(c); }

std::string upper_ascii(std::string_view s) {
  std::string out(s);
  upper_in_place(out);
  return out;
}

// `value` is written only when a number was read, so what the caller had in it survives a failed
// scan.
bool scan_int(std::string_view s, size_t& pos, int& value) {
  std::optional<int64_t> v = read_decimal(s, pos, {.skip = is_blank, .sign = true});
  if (v) value = static_cast<int>(*v);
  return v.has_value();
}

// `first` is stored before the slash is looked at, so it is set for a result of 1 too: "107 /5"
// gives 1 with `first` 107. A number of 70000 is stored as 4464.
int scan_net_node(std::string_view s, int16_t& first, int16_t& second) {
  size_t pos = 0;
  int a = 0, b = 0;
  if (!scan_int(s, pos, a)) return 0;
  first = static_cast<int16_t>(a);
  if (pos >= s.size() || s[pos] != '/') return 1;
  ++pos;
  if (!scan_int(s, pos, b)) return 1;
  second = static_cast<int16_t>(b);
  return 2;
}

// strnlen stops at `max`, so a field filled to its end without a NUL is not read past.
std::string c_text(const char* p, size_t max) { return std::string(p, strnlen(p, max)); }

std::string cut_trailing_backslash(std::string_view dos_path) {
  // Files written by the board end every path with a backslash; a path that lacks it
  // is taken whole instead of losing its last letter.
  if (!dos_path.empty() && (dos_path.back() == '\\' || dos_path.back() == '/'))
    dos_path.remove_suffix(1);
  return std::string(dos_path);
}

bool read_address_word(std::string_view word, const address_context& ctx, const text_place& at,
                       ftn_address& out) {
  address_result r = parse_address(word, ctx, out);
  if (r == address_result::ok) return true;
  if (at.warnings && !word.empty() && (is_digit(word[0]) || word[0] == '.'))
    at.warnings->push_back(formatted(config_text::BAD_ADDRESS, std::string(at.file).c_str(),
                                     at.line, printable_word(word).c_str(),
                                     address_result_text(r)));
  return false;
}

// Keeps at most 80 bytes. Where char is signed, bytes from 0x80 up are negative and meet the first
// test.
std::string printable_word(std::string_view word) {
  std::string s(word.substr(0, 80));
  for (char& c : s)
    if (c < 0x20 || c > 0x7E) c = '?';
  return s;
}

}  // namespace zv
