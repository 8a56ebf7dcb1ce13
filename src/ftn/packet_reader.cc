/*
 * Cuts a packet file into its header and its messages. The constructor opens the file, and all
 * later reads go through one packet_stream, whose two read methods share a buffer and a position,
 * so fixed-size parts and NUL-ended strings can alternate without losing a byte. A caller checks
 * ok(), calls read_header once, then calls next until it returns something other than message;
 * next uses the stream without testing it for null.
 */
#include "ftn/packet_reader.h"

#include <cstring>

#include "base/bytes.h"

namespace zv {
namespace {

constexpr size_t STREAM_BLOCK = 64 * 1024;

}  // namespace

packet_stream::packet_stream(std::unique_ptr<file> f) : file_(std::move(f)), buf_(STREAM_BLOCK) {}

// Overwrites the buffer, so it may run only once pos_ has reached end_. The end of the file and a
// read error both set eof_, after which the file is not read again; failed_ keeps the two apart.
bool packet_stream::refill() {
  if (eof_) return false;
  long n = file_->read(buf_.data(), buf_.size());
  if (n <= 0) {
    eof_ = true;
    failed_ = n < 0;
    return false;
  }
  pos_ = 0;
  end_ = static_cast<size_t>(n);
  return true;
}

bool packet_stream::read_exact(void* dst, size_t n) {
  auto* out = static_cast<uint8_t*>(dst);
  while (n > 0) {
    if (pos_ == end_ && !refill()) return false;
    size_t take = std::min(n, end_ - pos_);
    std::memcpy(out, buf_.data() + pos_, take);
    pos_ += take;
    out += take;
    n -= take;
  }
  return true;
}

packet_stream::string_end packet_stream::read_to_nul(std::string& dest, size_t limit,
                                                     bool consume_rest) {
  dest.clear();
  bool over = false;
  for (;;) {
    if (pos_ == end_ && !refill()) return string_end::end_of_file;
    const uint8_t* start = buf_.data() + pos_;
    const void* nul = std::memchr(start, 0, end_ - pos_);
    size_t len = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - start) : end_ - pos_;
    // dest never grows past limit, so the subtraction cannot wrap. A string may span blocks: with
    // limit 21 and 15 bytes kept, a next piece of 7 exceeds the room of 6.
    if (!over && len > limit - dest.size()) {
      if (!consume_rest) return string_end::over_limit;
      over = true;
    }
    if (!over) dest.append(reinterpret_cast<const char*>(start), len);
    if (nul) {
      pos_ += len + 1;
      return over ? string_end::over_limit : string_end::nul;
    }
    pos_ = end_;
  }
}

packet_reader::packet_reader(disk& fs, const std::string& path) {
  if (auto f = fs.open(path, open_mode::read))
    stream_ = std::make_unique<packet_stream>(std::move(f));
}

bool packet_reader::read_header() {
  uint8_t raw[PKT_HEADER_SIZE];
  if (!stream_ || !stream_->read_exact(raw, sizeof raw)) return false;
  decode_pkt_header(raw, header_);
  return true;
}

packet_outcome packet_reader::next(packed_msg& m) {
  uint8_t raw[PACKED_FIXED_SIZE];
  if (!stream_->read_exact(raw, 2)) return packet_outcome::short_packet;
  m.msg_type = get_u16(raw);
  // The type is read on its own because a regular end needs no fixed part behind it.
  if (m.msg_type != PACKED_MSG_TYPE) return packet_outcome::end;
  if (!stream_->read_exact(raw + 2, PACKED_FIXED_SIZE - 2)) return packet_outcome::short_packet;
  decode_packed_fixed(raw, m);
  // A header string over its limit is invalid data however long it runs: no more of it
  // than one byte past the limit is kept. A text over the text limit is too big, and
  // not read further.
  struct field {
    std::string* s;
    size_t limit;
  };
  const field fields[] = {{&m.date_time, PKT_DATE_LIMIT + 1},
                          {&m.to_user, PKT_TO_LIMIT + 1},
                          {&m.from_user, PKT_FROM_LIMIT + 1},
                          {&m.subject, PKT_SUBJECT_LIMIT + 1},
                          {&m.text, text_limit_}};
  bool over = false;
  for (const field& f : fields) {
    bool text = f.s == &m.text;
    packet_stream::string_end e = stream_->read_to_nul(*f.s, f.limit, !text);
    if (e == packet_stream::string_end::over_limit) {
      if (text) return packet_outcome::too_big;
      over = true;
    }
    if (e == packet_stream::string_end::end_of_file) return packet_outcome::short_packet;
  }
  // Tested only after all five strings, so an early file end or an oversized text is reported
  // first. A 21-character date fits its read limit and is caught here by size; one of 22 has
  // already set over.
  if (over || m.date_time.size() > PKT_DATE_LIMIT || m.to_user.size() > PKT_TO_LIMIT ||
      m.from_user.size() > PKT_FROM_LIMIT || m.subject.size() > PKT_SUBJECT_LIMIT)
    return packet_outcome::invalid_data;
  return packet_outcome::message;
}

}  // namespace zv
