#include "config/rescan_queue.h"

#include <algorithm>

#include "base/ascii.h"
#include "config/area_table.h"
#include "config/areas_update.h"
#include "platform/disk.h"
#include "platform/text_reader.h"

namespace zv {

std::string rescan_queue_path(std::string_view areas_path) {
  return std::string(areas_path) + ".rescan";
}

std::vector<rescan_entry> parse_rescan_queue(std::string_view text) {
  std::vector<rescan_entry> out;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    size_t cursor = 0;
    std::string tag, address, count, extra;
    if (next_word(line, cursor, tag) == 0 || next_word(line, cursor, address) == 0 ||
        next_word(line, cursor, count) == 0 || next_word(line, cursor, extra) > 0)
      continue;
    rescan_entry e;
    // A full address only: the queue is read in any configuration.
    if (address.find(':') == std::string::npos ||
        parse_address(address, address_context{}, e.link) != address_result::ok)
      continue;
    if (count.size() > 5 || count.find_first_not_of("0123456789") != std::string::npos) continue;
    e.count = leading_int(count);
    if (e.count < 1 || e.count > ADDRESS_PART_MAX) continue;
    if (std::any_of(tag.begin(), tag.end(),
                    [](char c) {
                      return static_cast<unsigned char>(c) <= 0x20 ||
                             static_cast<unsigned char>(c) >= 0x7F;
                    }))
      continue;
    e.tag = upper_ascii(tag);
    out.push_back(std::move(e));
  }
  return out;
}

std::string format_rescan_queue(const std::vector<rescan_entry>& entries) {
  std::string text;
  for (const rescan_entry& e : entries)
    text += e.tag + " " + format_address(e.link) + " " + std::to_string(e.count) + "\n";
  return text;
}

result<std::vector<rescan_entry>> read_rescan_queue(disk& fs, const std::string& path) {
  if (!fs.exists(path)) return std::vector<rescan_entry>{};
  std::string text;
  if (!read_whole_file(fs, path, text)) return failure(failed::open, path, fs.last_error());
  return parse_rescan_queue(text);
}

status write_rescan_queue(disk& fs, const std::string& path,
                          const std::vector<rescan_entry>& entries) {
  if (entries.empty()) {
    if (!fs.exists(path) || fs.remove(path)) return {};
    return failure(failed::write, path, fs.last_error());
  }
  return replace_areas_file(fs, path, format_rescan_queue(entries));
}

}  // namespace zv
