#include "ftn/kludge_lines.h"

namespace zv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view kludge_value(std::string_view text, std::string_view name) {
  std::string_view value;
  for_each_line_before_seenby(text, [&](std::string_view line, size_t) {
    if (line.size() <= name.size() + 1 || line[0] != '\x01' ||
        line.substr(1, name.size()) != name || line[name.size() + 1] != ':')
      return true;
    line.remove_prefix(name.size() + 2);
    // The value ends with the line, or at a line feed or NUL inside it.
    size_t stop = line.find_first_of(std::string_view("\n\0", 2));
    if (stop != std::string_view::npos) line = line.substr(0, stop);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    value = line;
    return false;
  });
  return value;
}

}  // namespace zv
