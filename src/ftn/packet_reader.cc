#include "ftn/packet_reader.h"

#include <cstring>

#include "base/bytes.h"

namespace zv {
namespace {

constexpr size_t STREAM_BLOCK = 64 * 1024;

}  // namespace

packet_stream::packet_stream(std::unique_ptr<file> f) : file_(std::move(f)), buf_(STREAM_BLOCK) {}

bool packet_stream::refill() {
  if (eof_) return false;
  long n = file_->read(buf_.data(), buf_.size());
  if (n <= 0) {
    eof_ = true;  // a read error ends the packet like its end does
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

bool packet_stream::read_to_nul(std::string& dest) {
  dest.clear();
  for (;;) {
    if (pos_ == end_ && !refill()) return false;
    const uint8_t* start = buf_.data() + pos_;
    const void* nul = std::memchr(start, 0, end_ - pos_);
    if (nul) {
      size_t len = static_cast<size_t>(static_cast<const uint8_t*>(nul) - start);
      dest.append(reinterpret_cast<const char*>(start), len);
      pos_ += len + 1;
      return true;
    }
    dest.append(reinterpret_cast<const char*>(start), end_ - pos_);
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
  if (m.msg_type != PACKED_MSG_TYPE) return packet_outcome::end;
  if (!stream_->read_exact(raw + 2, PACKED_FIXED_SIZE - 2)) return packet_outcome::short_packet;
  m.orig_node = get_i16(raw + 2);
  m.dest_node = get_i16(raw + 4);
  m.orig_net = get_i16(raw + 6);
  m.dest_net = get_i16(raw + 8);
  m.attribute = get_u16(raw + 10);
  m.cost = get_i16(raw + 12);
  for (std::string* s : {&m.date_time, &m.to_user, &m.from_user, &m.subject, &m.text})
    if (!stream_->read_to_nul(*s)) return packet_outcome::short_packet;
  if (m.date_time.size() > PKT_DATE_LIMIT || m.to_user.size() > PKT_TO_LIMIT ||
      m.from_user.size() > PKT_FROM_LIMIT || m.subject.size() > PKT_SUBJECT_LIMIT)
    return packet_outcome::invalid_data;
  return packet_outcome::message;
}

packet_contents read_packet_file(disk& fs, const std::string& path) {
  packet_contents out;
  packet_reader reader(fs, path);
  out.opened = reader.ok();
  if (!out.opened) return out;
  out.header_complete = reader.read_header();
  if (!out.header_complete) {
    out.outcome = packet_outcome::short_packet;
    return out;
  }
  out.header = reader.header();
  packed_msg m;
  while ((out.outcome = reader.next(m)) == packet_outcome::message) out.messages.push_back(m);
  return out;
}

}  // namespace zv
