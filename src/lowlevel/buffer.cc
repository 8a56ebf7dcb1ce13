/*
 * Copies bytes up to a NUL or searches for a value, staying within the given spans.
 */
#include "lowlevel/buffer.h"

#include <algorithm>
#include <cstring>

namespace zv {

long copy_to_terminator(std::span<uint8_t> dst, std::span<const uint8_t> src, size_t limit) {
  size_t n = std::min({limit, dst.size(), src.size()});
  for (size_t i = 0; i < n; ++i) {
    dst[i] = src[i];
    // The count includes the NUL: "AB" gives 3 and an empty string 1.
    if (src[i] == 0) return static_cast<long>(i + 1);
  }
  return -1;
}

std::optional<size_t> find_byte(std::span<const uint8_t> buf, uint8_t value) {
  const void* p = std::memchr(buf.data(), value, buf.size());
  if (!p) return std::nullopt;
  return static_cast<size_t>(static_cast<const uint8_t*>(p) - buf.data());
}

}  // namespace zv
