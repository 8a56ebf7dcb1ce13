/*
 * Names, reads, holds and writes back message headers by message number. hold_header fills the
 * entry of st.headers that has the same index as its number in st.numbers, held_whole decodes it,
 * and write_held_header stores it again if a caller has set its changed flag. File names are
 * relative, so the message area must be the current directory throughout.
 */
#include "renum/renum_files.h"

#include "base/decimal.h"

namespace zv {

std::string renum_file_name(int32_t number) { return message_path("", number); }

std::optional<int32_t> leading_file_number(std::string_view name) {
  size_t pos = 0;
  // The bound lies one above INT32_MAX, so 2147483647 is still accepted and 2147483648 is left for
  // the next line to refuse.
  std::optional<int64_t> v = read_decimal(name, pos, {.max = int64_t{INT32_MAX} + 1});
  if (!v || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

long read_renum_header(disk& fs, int32_t number, msg_header& h, int attempts) {
  h = msg_header{};
  const std::string name = renum_file_name(number);
  long n = -1;
  for (int i = 0; i < attempts && n < 0; ++i) n = read_header(fs, name, h);
  return n;
}

held_header& hold_header(disk& fs, renum_state& st, size_t i, int attempts) {
  if (st.headers.size() != st.numbers.size()) st.headers.resize(st.numbers.size());
  held_header& held = st.headers[i];
  if (held.state != held_header::status::unread) return held;
  const std::string name = renum_file_name(st.numbers[i]);
  // Set before the opens: if they all fail, later calls return at the status test and do not try
  // the file again.
  held.state = held_header::status::unreadable;
  for (int a = 0; a < attempts; ++a) {
    auto f = fs.open(name, open_mode::read);
    if (!f) continue;
    long n = f->read(held.raw.data(), held.raw.size());
    // A failed read counts as held with length 0, which held_whole refuses.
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

bool write_held_header(disk& fs, renum_state& st, size_t i) {
  held_header& held = st.headers[i];
  if (!held.changed) return true;
  held.changed = false;
  auto f = fs.open(renum_file_name(st.numbers[i]), open_mode::read_write);
  if (!f) return false;
  bool ok = f->write_at(0, held.raw.data(), held.raw.size());
  return f->close() && ok;
}

}  // namespace zv
