/*
 * Matches file names against * and ? patterns, ignoring ASCII case, by splitting both at the last
 * dot and comparing base and extension separately.
 */
#include <string_view>

#include "base/ascii.h"
#include "platform/disk.h"

namespace zv {

bool glob_match(std::string_view p, std::string_view s) {
  size_t pi = 0, si = 0, star = std::string_view::npos, mark = 0;
  while (si < s.size()) {
    if (pi < p.size() && (p[pi] == '?' || ascii_lower(p[pi]) == ascii_lower(s[si]))) {
      ++pi;
      ++si;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = si;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest star takes one more character and matching resumes just after it.
      pi = star + 1;
      si = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

namespace {

void split_ext(std::string_view s, std::string_view& base, std::string_view& ext) {
  size_t dot = s.find_last_of('.');
  if (dot == std::string_view::npos) {
    // No dot means an empty extension, so "readme." matches "readme" but "*.c" does not.
    base = s;
    ext = {};
  } else {
    base = s.substr(0, dot);
    ext = s.substr(dot + 1);
  }
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Once split, "*" would have an empty extension and miss "a.txt".
  if (pattern == "*" || pattern == "*.*") return true;
  std::string_view pb, pe, nb, ne;
  split_ext(pattern, pb, pe);
  split_ext(name, nb, ne);
  return glob_match(pb, nb) && glob_match(pe, ne);
}

}  // namespace zv
