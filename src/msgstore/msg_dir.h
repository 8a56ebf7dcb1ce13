// Directory listings of message areas: message number lists and number ranges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace zv {

// Lists "pattern_path" (a directory, a separator and a DOS wildcard) with the attribute
// filter (ATTR_NORMAL: files; ATTR_DIRECTORY: files and directories). The whole listing
// at once: there is only ever one in progress.
std::vector<dir_entry> find_entry(disk& fs, const std::string& pattern_path, uint8_t filter);
// The same listing with the sizes filled in.
std::vector<dir_entry> find_entry_size(disk& fs, const std::string& pattern_path);

// The "dir/*.MSG" pattern of an area (no doubled separator).
std::string message_pattern(std::string_view dir);

// The numbers of all N.MSG files (N > 0) of a directory, ascending. A missing directory
// gives an empty list. (The list grows as needed: no fixed room.) Each number occurs
// once, even when two names (12.MSG, 12ABC.MSG) read as the same number.
std::vector<int16_t> list_message_numbers(disk& fs, std::string_view dir);

struct number_range {
  int highest = 0;     // 0 when the area has no messages
  int lowest = 32000;  // 32000 when it has none (or all are above 32000)
};
number_range message_number_range(disk& fs, std::string_view dir);

}  // namespace zv
