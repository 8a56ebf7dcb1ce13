// Little-endian fields of the binary files (messages, packets, MAIL.SYS, USER.BBS...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace zv {

inline uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t get_i16(const uint8_t* p) { return static_cast<int16_t>(get_u16(p)); }
inline uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t get_i32(const uint8_t* p) { return static_cast<int32_t>(get_u32(p)); }
inline void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void put_i16(uint8_t* p, int16_t v) { put_u16(p, static_cast<uint16_t>(v)); }
inline void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void put_i32(uint8_t* p, int32_t v) { put_u32(p, static_cast<uint32_t>(v)); }

// The text of a fixed-size field: up to its first NUL, or all of it when it has none.
template <size_t N>
std::string field_text(const char (&f)[N]) {
  return std::string(f, strnlen(f, N));
}
// Fills a fixed-size field with a text, cut to the field and NUL-padded.
template <size_t N>
void set_field(char (&f)[N], std::string_view s) {
  size_t n = s.size() < N ? s.size() : N;
  std::memset(f, 0, N);
  std::memcpy(f, s.data(), n);
}

}  // namespace zv
