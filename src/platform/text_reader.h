// Reading the text files of the system (areas file, CONFIG.DOG, command scripts,
// area-name files): CR LF or LF line ends, a CR right before the LF is dropped, and a
// Ctrl-Z ends the file. Lines are handed out the way a fixed-size line read does: at
// most `max_chars` characters at a time, the line feed kept when it fits, the rest of
// a longer line coming as the next line.
#pragma once

#include <cstddef>
#include <string>

#include "platform/disk.h"

namespace zv {

class text_reader {
 public:
  // Loads the whole file; ok() is false when it cannot be opened.
  text_reader(disk& fs, const std::string& path);
  explicit text_reader(std::string contents);
  bool ok() const { return ok_; }
  // Next piece of at most max_chars characters ending at a line feed; false at the end.
  bool next_line(std::string& line, size_t max_chars);

 private:
  void translate(std::string raw);
  std::string text_;
  size_t pos_ = 0;
  bool ok_ = false;
};

// Reads the open file f from its position to the end; false when f is nullptr or a read
// fails.
bool read_all(std::unique_ptr<file> f, std::string& out);
// Reads a whole binary file; false when it cannot be opened or read.
bool read_whole_file(disk& fs, const std::string& path, std::string& out);
// The same for a regular file only (disk::open_plain): false for a link, FIFO or device.
bool read_whole_plain_file(disk& fs, const std::string& path, std::string& out);

}  // namespace zv
