#include "renum/renum_files.h"

#include <cstdio>

namespace zv {

std::string renum_file_name(int32_t number) { return message_path("", number); }

std::optional<int32_t> leading_file_number(std::string_view name) {
  if (name.empty() || name[0] < '0' || name[0] > '9') return std::nullopt;
  int64_t v = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(v);
}

long read_renum_header(disk& fs, int32_t number, msg_header& h, int attempts) {
  h = msg_header{};
  std::string name = renum_file_name(number);
  for (int i = 0; i < attempts; ++i) {
    auto f = fs.open(name, open_mode::read);
    if (!f) continue;
    uint8_t raw[MSG_HEADER_SIZE] = {};
    long n = f->read(raw, sizeof raw);
    if (n < 0) n = 0;
    decode_header(raw, h);
    return n;
  }
  return -1;
}

}  // namespace zv
