#include "ftn/address.h"

#include "base/ascii.h"
#include "base/decimal.h"

namespace zv {
namespace {

bool is_domain_char(char c) {
  return ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
         c == '-' || c == '_';
}

// How the numbers of an address are read: as the sysop writes them (plain digits, at
// most ADDRESS_PART_MAX), or as an Origin line from the network carries them (blanks and
// a sign may lead; a number of any length is kept to 16 bits like a header field).
enum class number_reading { exact, lenient };

// The numbers of an address and the separator before each: "2:250/10.1" is 2, ':' 250,
// '/' 10, '.' 1; ".5" is '.' 5. A separator is taken only with the number after it, so
// `end` is where the address stops reading. Four numbers at most.
struct address_parts {
  int16_t value[4] = {};
  char before[4] = {};  // 0 before a first number without a separator
  size_t count = 0;
  size_t end = 0;
  bool big = false;  // exact reading: a number above ADDRESS_PART_MAX
};

bool is_separator(char c) { return c == ':' || c == '/' || c == '.'; }

bool read_part(std::string_view s, size_t& pos, number_reading how, address_parts& p) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::optional<int64_t> n =
      how == number_reading::lenient
          ? read_decimal(s, pos, {.skip = blank, .sign = true, .overflow = number_overflow::wrap16})
          : read_decimal(s, pos, {.max = ADDRESS_PART_MAX + 1});
  if (!n) return false;
  if (how == number_reading::exact && *n > ADDRESS_PART_MAX) p.big = true;
  p.value[p.count] =
      static_cast<int16_t>(*n > ADDRESS_PART_MAX && how == number_reading::exact ? 0 : *n);
  return true;
}

address_parts read_address_parts(std::string_view s, number_reading how) {
  address_parts p;
  size_t pos = 0;
  if (s.empty() || s[0] != '.') {
    if (!read_part(s, pos, how, p)) return p;
    p.count = 1;
  }
  while (p.count < 4 && pos < s.size() && is_separator(s[pos])) {
    size_t at = pos + 1;
    if (!read_part(s, at, how, p)) break;
    p.before[p.count++] = s[pos];
    pos = at;
  }
  p.end = pos;
  return p;
}

// Whether the parts start with the separators given (after the first number).
bool shaped(const address_parts& p, std::string_view separators) {
  if (p.count < separators.size() + 1 || p.before[0] != 0) return false;
  for (size_t k = 0; k < separators.size(); ++k)
    if (p.before[k + 1] != separators[k]) return false;
  return true;
}

}  // namespace

address_result parse_address(std::string_view word, const address_context& ctx, ftn_address& out) {
  if (size_t at = word.find('@'); at != std::string_view::npos) {
    std::string_view domain = word.substr(at + 1);
    if (domain.empty()) return address_result::syntax;
    for (char c : domain)
      if (!is_domain_char(c)) return address_result::syntax;
    word = word.substr(0, at);
  }
  address_parts p = read_address_parts(word, number_reading::exact);
  if (p.count == 0 || p.end != word.size()) return address_result::syntax;
  const int16_t* v = p.value;
  ftn_address a = ctx.previous;
  a.point = 0;
  bool zero_zone = false;
  if (p.before[0] == '.' && p.count == 1) {
    a.point = v[0];
  } else if (shaped(p, ":/") && p.count <= 3 + (shaped(p, ":/.") ? 1u : 0u)) {
    a = ftn_address{v[0], v[1], v[2], p.count == 4 ? v[3] : int16_t{0}};
    zero_zone = v[0] == 0;
  } else if (shaped(p, "/") && p.count <= 2 + (shaped(p, "/.") ? 1u : 0u)) {
    a = ftn_address{ctx.zone, v[0], v[1], p.count == 3 ? v[2] : int16_t{0}};
  } else if (p.before[0] == 0 && p.count <= 1 + (shaped(p, ".") ? 1u : 0u)) {
    a.node = v[0];
    if (p.count == 2) a.point = v[1];
  } else {
    return address_result::syntax;
  }
  if (p.big || zero_zone) return address_result::out_of_range;
  out = a;
  return address_result::ok;
}

std::optional<ftn_address> origin_line_address(std::string_view line) {
  size_t paren = line.rfind('(');
  if (paren == std::string_view::npos) return std::nullopt;
  size_t i = paren;
  while (i < line.size() && !ascii_digit(line[i])) ++i;
  if (i >= line.size()) return std::nullopt;
  address_parts p = read_address_parts(line.substr(i), number_reading::lenient);
  const int16_t* v = p.value;
  if (shaped(p, ":/")) return ftn_address{v[0], v[1], v[2], shaped(p, ":/.") ? v[3] : int16_t{0}};
  if (shaped(p, "/")) return ftn_address{0, v[0], v[1], shaped(p, "/.") ? v[2] : int16_t{0}};
  return std::nullopt;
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
