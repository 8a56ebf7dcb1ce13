/*
 * Keeps the headers of the listed messages in st.headers, index for index with st.numbers, so
 * passes share one copy. hold_header fills an entry, held_whole decodes a complete one, and after
 * a caller sets its changed mark write_held_header stores it.
 */
#include "renum/renum_files.h"

#include "base/decimal.h"

namespace zv {

std::optional<int32_t> leading_file_number(std::string_view name) {
  size_t pos = 0;
  std::optional<int64_t> v = read_decimal(name, pos, {.max = int64_t{INT32_MAX} + 1});
  // 2147483647 is the largest number returned; 2147483648 gives nothing.
  if (!v || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

message_base& area_base(renum_state& st) { return *st.base; }

held_header& hold_header(message_base& base, renum_state& st, size_t i, int attempts) {
  if (st.headers.size() != st.numbers.size()) st.headers.resize(st.numbers.size());
  held_header& held = st.headers[i];
  if (held.state != held_header::status::unread) return held;
  // Set before the tries, so a file that never opens is not tried again on the next call.
  held.state = held_header::status::unreadable;
  for (int a = 0; a < attempts; ++a) {
    auto f = base.open(st.numbers[i], open_mode::read);
    if (!f) continue;
    long n = f->read(held.raw.data(), held.raw.size());
    held.length = n < 0 ? 0 : n;
    held.state = held_header::status::held;
    break;
  }
  return held;
}

bool held_whole(const held_header& held, msg_header& h) {
  if (held.state != held_header::status::held || held.length < static_cast<long>(MSG_HEADER_SIZE))
    return false;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(held.raw.data(), MSG_HEADER_SIZE), h);
  return true;
}

bool write_held_header(message_base& base, renum_state& st, size_t i) {
  held_header& held = st.headers[i];
  if (!held.changed) return true;
  held.changed = false;
  auto f = base.open(st.numbers[i], open_mode::read_write);
  if (!f) return false;
  bool ok = f->write_at(0, held.raw.data(), held.raw.size()).ok();
  // The close runs even after a failed write, and its own failure counts too.
  return f->close() && ok;
}

}  // namespace zv
