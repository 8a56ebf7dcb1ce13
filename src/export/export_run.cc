#include "export/export_run.h"

#include <cstring>

#include "export/outbound.h"

namespace zv {

void message_in_hand::load() {
  std::memset(buf.data(), 0, MSG_HEADER_SIZE);
  read_len = 0;
  if (f) {
    // Read until the buffer is full or the file ends, so a large file is always seen
    // as large. Asking for the file's size first ends the usual read without a second
    // call that only finds the end of the file.
    int64_t size = f->size();
    size_t want = size >= 0 && static_cast<uint64_t>(size) < MSG_BUFFER_SIZE
                      ? static_cast<size_t>(size)
                      : MSG_BUFFER_SIZE;
    while (read_len < want) {
      long n = f->read(buf.data() + read_len, want - read_len);
      if (n <= 0) break;
      read_len += static_cast<size_t>(n);
    }
  }
  buf[read_len] = 0;
  msg_len = read_len;
  text_len = 0;
  std::memcpy(raw_header, buf.data(), MSG_HEADER_SIZE);
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(buf.data(), MSG_HEADER_SIZE), hdr);
}

size_t message_in_hand::trimmed_len() const {
  size_t len = read_len;
  while (len > MSG_HEADER_SIZE) {
    uint8_t c = buf[len - 1] & 0x7F;
    if (c != 0 && c != '\r' && c != '\n') break;
    --len;
  }
  return len;
}

export_run::~export_run() { end_all_packets(*this); }

}  // namespace zv
