#include "ftn/point_record.h"

#include <cstring>

namespace zv {
namespace {

bool is_line_end(char c) { return c == '\r' || c == '\n' || c == '\0'; }

// Where the last line of `text` starts and how long it is, trailing line ends aside.
std::string_view last_line(std::string_view text, size_t& start) {
  size_t end = text.size();
  while (end > 0 && is_line_end(text[end - 1])) --end;
  // After the last CR before the end, then after the last LF past that (memrchr: a
  // message's last line is found without a loop over its bytes).
  start = 0;
  if (end == 0) return text.substr(0, 0);
  if (const void* cr = memrchr(text.data(), '\r', end))
    start = static_cast<size_t>(static_cast<const char*>(cr) - text.data()) + 1;
  if (const void* lf = memrchr(text.data() + start, '\n', end - start))
    start = static_cast<size_t>(static_cast<const char*>(lf) - text.data()) + 1;
  return text.substr(start, end - start);
}

}  // namespace

std::string point_record_line(const ftn_address& point) {
  std::string line(POINT_RECORD_PREFIX);
  line += format_address(point);
  line += '\r';
  return line;
}

std::string_view without_point_record(std::string_view text) {
  size_t start = 0;
  std::string_view line = last_line(text, start);
  // The prefix alone decides, so a record with an unreadable address is cut too.
  if (line.substr(0, POINT_RECORD_PREFIX.size()) != POINT_RECORD_PREFIX) return text;
  return text.substr(0, start);
}

std::string with_point_record(std::string_view text, const ftn_address& point) {
  std::string out(text);
  while (!out.empty() && out.back() == '\0') out.pop_back();
  if (!out.empty() && out.back() != '\r' && out.back() != '\n') out += '\r';
  out += point_record_line(point);
  return out;
}

std::optional<ftn_address> read_point_record(std::string_view text) {
  size_t start = 0;
  std::string_view line = last_line(text, start);
  if (line.substr(0, POINT_RECORD_PREFIX.size()) != POINT_RECORD_PREFIX) return std::nullopt;
  ftn_address a;
  // A node such as 1:100/1 parses but names no point, so it gives nothing.
  if (parse_address(line.substr(POINT_RECORD_PREFIX.size()), address_context{}, a) !=
          address_result::ok ||
      !a.is_point())
    return std::nullopt;
  return a;
}

}  // namespace zv
