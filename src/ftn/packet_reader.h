// Reading type-2 packets message by message, strictly front to back: the header, then
// each packed message's fixed part and five strings, with the rules that make a packet
// "short" (the file ends early) or hold "invalid data" (a string over its limit).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftn/message_text.h"
#include "ftn/packet_format.h"
#include "platform/disk.h"

namespace zv {

// Length limits of the reader: characters before the NUL.
constexpr size_t PKT_DATE_LIMIT = 20;
constexpr size_t PKT_TO_LIMIT = 36;
constexpr size_t PKT_FROM_LIMIT = 36;
constexpr size_t PKT_SUBJECT_LIMIT = 72;

// A packet file read in large blocks but handed out byte-exactly, so that every read
// starts right after the bytes the last one consumed.
class packet_stream {
 public:
  explicit packet_stream(std::unique_ptr<file> f);
  // Copies exactly n bytes; false when the file ends (or fails) before n arrived.
  bool read_exact(void* dst, size_t n);
  enum class string_end { nul, end_of_file, over_limit };
  // Consumes bytes up to and including the next NUL, appending the bytes before it to
  // `dest` (which is cleared first), at most `limit` of them. Past the limit nothing more
  // is kept (`over_limit`): the rest of the string is consumed up to its NUL when
  // `consume_rest` is set (`end_of_file` when the file ends first), else left unread.
  // `end_of_file` when the file ends before a NUL.
  string_end read_to_nul(std::string& dest, size_t limit, bool consume_rest);
  // Whether the file could not be read (rather than ended).
  bool failed() const { return failed_; }

 private:
  bool refill();
  std::unique_ptr<file> file_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;
  bool failed_ = false;
};

enum class packet_outcome {
  message,       // a packed message was read
  end,           // a msg_type other than 2: the packet's regular end
  short_packet,  // the file ended early (header, msg_type, fixed part or a string)
  invalid_data,  // a string over its limit
  too_big,       // a text over the reader's text limit: not read further
};

class packet_reader {
 public:
  // Opens the packet for reading; ok() is false when it cannot be opened.
  packet_reader(disk& fs, const std::string& path);
  bool ok() const { return stream_ != nullptr; }
  // Reads the 58-byte header: false when the packet is shorter.
  bool read_header();
  const pkt_header& header() const { return header_; }
  // Reads the next msg_type and, for a message, its fixed part and five strings.
  // After anything but `message` the packet is done.
  packet_outcome next(packed_msg& m);
  // Whether reading stopped at a read error: the packet is then not short but unread.
  bool read_failed() const { return stream_ && stream_->failed(); }
  // The longest text `next` reads (DEFAULT_MESSAGE_LIMIT unless set).
  void set_text_limit(size_t bytes) { text_limit_ = bytes; }

 private:
  std::unique_ptr<packet_stream> stream_;
  pkt_header header_;
  size_t text_limit_ = DEFAULT_MESSAGE_LIMIT;
};

}  // namespace zv
