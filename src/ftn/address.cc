/*
 * Reads and writes zone:net/node.point addresses. parse_address cuts off a domain, then goes
 * through the word once from left to right, with take_number and take_char sharing one position.
 * The shape of the whole word is judged before its ranges, so junk after a too large number is
 * still a syntax error. The result is stored only at the very end, on success.
 */
#include "ftn/address.h"

#include "base/ascii.h"
#include "base/decimal.h"

namespace zv {
namespace {

bool is_domain_char(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
}

// A run of decimal digits at `pos`. false without a digit; `big` is set when the value
// passes ADDRESS_PART_MAX (the digits are still taken, so that the rest of the word can
// be checked for its shape first).
bool take_number(std::string_view s, size_t& pos, int16_t& value, bool& big) {
  // The cap is one above the largest part, so a too large number can still be told from 32767
  // itself.
  std::optional<int64_t> read = read_decimal(s, pos, {.max = ADDRESS_PART_MAX + 1});
  if (!read) return false;
  int64_t v = *read;
  if (v > ADDRESS_PART_MAX) big = true;
  // The 0 only fills the place of a too large value; `big` makes parse_address refuse the word
  // before it could be stored.
  value = static_cast<int16_t>(v > ADDRESS_PART_MAX ? 0 : v);
  return true;
}

bool take_char(std::string_view s, size_t& pos, char c) {
  if (pos < s.size() && s[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

}  // namespace

address_result parse_address(std::string_view word, const address_context& ctx, ftn_address& out) {
  // The first '@' counts, so a second one falls into the domain and fails its character check.
  if (size_t at = word.find('@'); at != std::string_view::npos) {
    std::string_view domain = word.substr(at + 1);
    if (domain.empty()) return address_result::syntax;
    for (char c : domain)
      if (!is_domain_char(c)) return address_result::syntax;
    word = word.substr(0, at);
  }
  // Starting from the previous address lets ".8" change the point alone. The old point is cleared,
  // so "9" after 2:250/7.3 gives 2:250/9.
  ftn_address a = ctx.previous;
  a.point = 0;
  bool big = false, zero_zone = false;
  size_t pos = 0;
  if (take_char(word, pos, '.')) {
    if (!take_number(word, pos, a.point, big)) return address_result::syntax;
  } else {
    int16_t first = 0, second = 0, third = 0;
    // What the first number means depends on the character after it: ':' makes it a zone, '/' a
    // net, and anything else a node.
    if (!take_number(word, pos, first, big)) return address_result::syntax;
    if (take_char(word, pos, ':')) {
      if (!take_number(word, pos, second, big) || !take_char(word, pos, '/') ||
          !take_number(word, pos, third, big))
        return address_result::syntax;
      a = ftn_address{first, second, third, 0};
      // Only noted here, so that "0:100/1x" is still reported as syntax.
      zero_zone = first == 0;
    } else if (take_char(word, pos, '/')) {
      if (!take_number(word, pos, second, big)) return address_result::syntax;
      a = ftn_address{ctx.zone, first, second, 0};
    } else {
      a.node = first;
    }
    // Without a dot the point stays 0. The form that begins with a dot does not come here, so
    // ".8.1" is left with ".1" unread and fails below.
    if (take_char(word, pos, '.') && !take_number(word, pos, a.point, big))
      return address_result::syntax;
  }
  if (pos != word.size()) return address_result::syntax;
  if (big || zero_zone) return address_result::out_of_range;
  out = a;
  return address_result::ok;
}

const char* address_result_text(address_result r) {
  switch (r) {
    case address_result::ok: return "is an address";
    case address_result::syntax: return "is not an address";
    case address_result::out_of_range: return "has a part out of range";
  }
  // Reached only by a value that is none of the enumerators.
  return "is not an address";
}

std::string format_address(const ftn_address& a) {
  std::string s = std::to_string(a.zone) + ':' + format_net_node(a);
  if (a.point != 0) s += '.' + std::to_string(a.point);
  return s;
}

std::string format_net_node(const ftn_address& a) {
  return std::to_string(a.net) + '/' + std::to_string(a.node);
}

std::string format_address_near(const ftn_address& a, int16_t home_zone) {
  // With home zone 2, 2:250/1 is written "250/1"; with home zone 1, or as point 2:250/1.5, it
  // keeps its zone.
  if (a.point == 0 && (a.zone == 0 || a.zone == home_zone)) return format_net_node(a);
  return format_address(a);
}

}  // namespace zv
