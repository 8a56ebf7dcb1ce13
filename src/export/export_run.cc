#include "export/export_run.h"

#include <algorithm>
#include <cstring>

#include "export/outbound.h"

namespace zv {

void message_in_hand::load() {
  std::memset(buf.data(), 0, MSG_HEADER_SIZE);
  read_len = 0;
  too_big = false;
  const size_t most = MSG_HEADER_SIZE + text_limit;
  if (f) {
    // The file's size, asked first, ends the usual read without a second call that only
    // finds the end of the file; without a size the file is read to its end (or to one
    // byte past the limit, which makes it too big).
    int64_t size = f->size();
    bool sized = size >= 0;
    too_big = sized && static_cast<uint64_t>(size) > most;
    size_t want = sized && !too_big ? static_cast<size_t>(size) : 0;
    if (buf.size() < want + 1) buf.resize(want + 1, 0);
    while (!too_big && (!sized || read_len < want)) {
      if (read_len + 1 >= buf.size()) buf.resize(std::min(buf.size() * 2, most + 2), 0);
      size_t room = buf.size() - 1 - read_len;
      if (sized) room = std::min(room, want - read_len);
      long n = f->read(buf.data() + read_len, room);
      if (n <= 0) break;
      read_len += static_cast<size_t>(n);
      too_big = read_len > most;
    }
    if (too_big) read_len = 0;
  }
  buf[read_len] = 0;
  msg_len = read_len;
  text_len = 0;
  packed_strings.clear();
  copy_seenby = nullptr;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(buf.data(), MSG_HEADER_SIZE), hdr);
}

// Only NUL, CR and LF themselves end a text: 0x80, 0x8A and 0x8D are letters of CP866
// ("А", "К", "Н") and the second byte of many UTF-8 letters ("р" D1 80, "č" C4 8D). A
// soft CR (0x8D) at the end cannot be told from them and stays: kept, it is at most a
// line break a reader shows; cut, it would break the last letter.
size_t message_in_hand::trimmed_len() const {
  size_t len = read_len;
  while (len > MSG_HEADER_SIZE) {
    uint8_t c = buf[len - 1];
    if (c != 0 && c != '\r' && c != '\n') break;
    --len;
  }
  return len;
}

// A run that ends midway has not stored the mark past the messages still gathered:
// their copies are dropped, not sent now and again by the next run.
export_run::~export_run() {
  discard_gathered(*this);
  end_all_packets(ctx.fs, packets, round, areas);
}

}  // namespace zv
