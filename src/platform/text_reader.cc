/*
 * Loads files whole into memory and hands out text line by line. Both constructors pass raw bytes
 * through translate(), which fills text_ once; next_line() then only moves pos_ forward through
 * it. The read functions return bytes untranslated.
 */
#include "platform/text_reader.h"

namespace zv {

bool read_all(std::unique_ptr<file> f, std::string& out) {
  if (!f) return false;
  out.clear();
  char buf[65536];
  for (;;) {
    long n = f->read(buf, sizeof buf);
    if (n < 0) return false;
    if (n == 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return true;
}

bool read_whole_file(disk& fs, const std::string& path, std::string& out) {
  return read_all(fs.open(path, open_mode::read), out);
}

bool read_whole_plain_file(disk& fs, const std::string& path, std::string& out) {
  return read_all(fs.open_plain(path, open_mode::read), out);
}

text_reader::text_reader(disk& fs, const std::string& path) {
  std::string raw;
  if (!read_whole_file(fs, path, raw)) return;
  translate(std::move(raw));
}

text_reader::text_reader(std::string contents) { translate(std::move(contents)); }

void text_reader::translate(std::string raw) {
  ok_ = true;
  text_.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == 0x1A) break;
    // Only the CR directly before an LF goes: "a\r\r\n" becomes "a\r\n", and a lone CR stays.
    if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text_ += c;
  }
}

bool text_reader::next_line(std::string& line, size_t max_chars) {
  line.clear();
  if (pos_ >= text_.size() || max_chars == 0) return false;
  size_t end = text_.find('\n', pos_);
  // The LF counts towards the length: with max_chars 3, "abcd\n" comes as "abc", then "d\n".
  size_t len = (end == std::string::npos ? text_.size() : end + 1) - pos_;
  if (len > max_chars) len = max_chars;
  line.assign(text_, pos_, len);
  pos_ += len;
  return true;
}

}  // namespace zv
