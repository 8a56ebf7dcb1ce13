/*
 * Reads and writes two line-based queue files kept beside the areas file. Both take the same path:
 * read_queue loads the text and parse_queue splits it into entries; on the way back a format
 * function builds the text that write_queue stores. A line that does not fit is dropped on
 * reading, and so is gone from the file once the entries read are written back.
 */
#include "config/rescan_queue.h"

#include <algorithm>
#include <optional>

#include "base/ascii.h"
#include "config/area_table.h"
#include "config/areas_update.h"
#include "platform/disk.h"
#include "platform/text_reader.h"

namespace zv {

namespace {

// The entries of a queue's text: each line split into exactly `words` words and handed to
// `read`, which gives the entry or nothing for a line that is passed over.
template <class Entry, class Read>
std::vector<Entry> parse_queue(std::string_view text, size_t words, Read read) {
  std::vector<Entry> out;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    // The last line may lack its line feed; then all the remaining text is taken off, which ends
    // the loop.
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    size_t cursor = 0;
    // One slot more than wanted, so that a surplus word is noticed: with `words` 3, a fourth word
    // makes `got` 4 and the line is passed over.
    std::vector<std::string> w(words + 1);
    size_t got = 0;
    while (got <= words && next_word(line, cursor, w[got]) > 0) ++got;
    if (got != words) continue;
    if (std::optional<Entry> e = read(w)) out.push_back(std::move(*e));
  }
  return out;
}

// A tag as a queue holds it: printable ASCII without blanks, upper-cased.
bool read_tag(const std::string& word, std::string& tag) {
  if (std::any_of(word.begin(), word.end(), [](char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F;
      }))
    return false;
  tag = upper_ascii(word);
  return true;
}

// A full address only: a queue is read in any configuration.
bool read_full_address(const std::string& word, ftn_address& a) {
  return word.find(':') != std::string::npos &&
         parse_address(word, address_context{}, a) == address_result::ok;
}

template <class Entry, class Parse>
result<std::vector<Entry>> read_queue(disk& fs, const std::string& path, Parse parse) {
  // A missing file is an empty queue, but an unreadable one is a failure: a caller that took it
  // for empty and wrote it back would lose its entries.
  if (!fs.exists(path)) return std::vector<Entry>{};
  std::string text;
  if (!read_whole_file(fs, path, text)) return failure(failed::open, path, fs.last_error());
  return parse(text);
}

// The whole queue in a new file renamed into place; no text: the file goes.
status write_queue(disk& fs, const std::string& path, const std::string& text) {
  if (text.empty()) {
    // A file that is already absent counts as success, so an empty queue can be written
    // repeatedly.
    if (!fs.exists(path) || fs.remove(path)) return {};
    return failure(failed::write, path, fs.last_error());
  }
  return replace_areas_file(fs, path, text);
}

}  // namespace

std::string rescan_queue_path(std::string_view areas_path) {
  return std::string(areas_path) + ".rescan";
}

std::vector<rescan_entry> parse_rescan_queue(std::string_view text) {
  return parse_queue<rescan_entry>(text, 3, [](const std::vector<std::string>& w) {
    rescan_entry e;
    const std::string& count = w[2];
    // At most five characters, all digits, which bounds the value before leading_int converts it
    // and rules out a sign. 32768 passes here and is refused by the range test below.
    if (!read_tag(w[0], e.tag) || !read_full_address(w[1], e.link) || count.size() > 5 ||
        count.find_first_not_of("0123456789") != std::string::npos)
      return std::optional<rescan_entry>();
    e.count = leading_int(count);
    if (e.count < 1 || e.count > ADDRESS_PART_MAX) return std::optional<rescan_entry>();
    return std::optional<rescan_entry>(std::move(e));
  });
}

std::string format_rescan_queue(const std::vector<rescan_entry>& entries) {
  // No entries give an empty text, which makes write_queue remove the file.
  std::string text;
  for (const rescan_entry& e : entries)
    text += e.tag + " " + format_address(e.link) + " " + std::to_string(e.count) + "\n";
  return text;
}

result<std::vector<rescan_entry>> read_rescan_queue(disk& fs, const std::string& path) {
  return read_queue<rescan_entry>(fs, path, parse_rescan_queue);
}

// Nothing is merged with the file: entries that are to stay must be in `entries` again.
status write_rescan_queue(disk& fs, const std::string& path,
                          const std::vector<rescan_entry>& entries) {
  return write_queue(fs, path, format_rescan_queue(entries));
}

std::string forward_queue_path(std::string_view areas_path) {
  return std::string(areas_path) + ".forward";
}

std::vector<forward_entry> parse_forward_queue(std::string_view text) {
  return parse_queue<forward_entry>(text, 3, [](const std::vector<std::string>& w) {
    forward_entry e;
    // The third word needs a colon too, so a rescan line such as "TECH 2:5020/300 10" is no
    // forward entry.
    if (!read_tag(w[0], e.tag) || !read_full_address(w[1], e.link) ||
        !read_full_address(w[2], e.uplink))
      return std::optional<forward_entry>();
    return std::optional<forward_entry>(std::move(e));
  });
}

// The fields must stay in the order parse_forward_queue reads them: with the two addresses
// swapped, the line would still parse, but with downlink and uplink exchanged.
std::string format_forward_queue(const std::vector<forward_entry>& entries) {
  std::string text;
  for (const forward_entry& e : entries)
    text += e.tag + " " + format_address(e.link) + " " + format_address(e.uplink) + "\n";
  return text;
}

result<std::vector<forward_entry>> read_forward_queue(disk& fs, const std::string& path) {
  return read_queue<forward_entry>(fs, path, parse_forward_queue);
}

status write_forward_queue(disk& fs, const std::string& path,
                           const std::vector<forward_entry>& entries) {
  return write_queue(fs, path, format_forward_queue(entries));
}

}  // namespace zv
