#include "msgstore/msg_dir.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "base/decimal.h"
#include "platform/system.h"

namespace zv {
namespace {

// The leading decimal number of a file name: white space, an optional sign, at least
// one digit. A number that cannot be a 16-bit message number
// (0, negative, above 32767) is no message, and neither is a name without a number.
std::optional<int16_t> leading_message_number(std::string_view name) {
  size_t i = 0;
  std::optional<int64_t> value =
      read_decimal(name, i, {.skip = ascii_space, .sign = true, .min = -1, .max = 32768});
  if (!value || *value <= 0 || *value > 32767) return std::nullopt;
  return static_cast<int16_t>(*value);
}

// The *.MSG files of an area in no particular order: the callers below want numbers,
// which they order themselves or of which they keep the extremes.
std::vector<dir_entry> message_files(disk& fs, std::string_view dir) {
  return fs.list_unordered(message_pattern(dir), ATTR_NORMAL);
}

}  // namespace

std::vector<dir_entry> find_entry(disk& fs, const std::string& pattern_path, uint8_t filter) {
  return fs.list(pattern_path, filter, false);
}

std::vector<dir_entry> find_entry_size(disk& fs, const std::string& pattern_path) {
  return fs.list(pattern_path, ATTR_NORMAL, true);
}

std::string message_pattern(std::string_view dir) { return join_path(dir, "*.MSG"); }

std::vector<int16_t> list_message_numbers(disk& fs, std::string_view dir) {
  std::vector<int16_t> numbers;
  for (const auto& e : message_files(fs, dir))
    if (auto n = leading_message_number(e.name)) numbers.push_back(*n);
  std::sort(numbers.begin(), numbers.end());
  // 12.MSG beside 12ABC.MSG (or 12.msg on a file system that keeps case) name one
  // message number; a caller must see it once, or it would handle the message twice.
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

number_range message_number_range(disk& fs, std::string_view dir) {
  number_range r;
  for (const auto& e : message_files(fs, dir)) {
    auto n = leading_message_number(e.name);
    if (!n) continue;
    r.highest = std::max<int>(r.highest, *n);
    r.lowest = std::min<int>(r.lowest, *n);
  }
  return r;
}

}  // namespace zv
