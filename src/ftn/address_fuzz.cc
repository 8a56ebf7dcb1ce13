// Fuzzes the address readers: every word either fails without touching the result or
// gives an address in range that is written and read back as itself; the Origin-line
// reader takes any text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftn/address.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view word(reinterpret_cast<const char*>(data), size);
  const zv::address_context ctx{1, zv::ftn_address{2, 250, 7, 3}};
  const zv::ftn_address sentinel{-5, -5, -5, -5};
  // The Origin-line reader takes any text; what it finds follows a parenthesis.
  if (zv::origin_line_address(word) && word.find('(') == std::string_view::npos) __builtin_trap();
  zv::ftn_address a = sentinel;
  if (zv::parse_address(word, ctx, a) != zv::address_result::ok) {
    if (a != sentinel) __builtin_trap();
    return 0;
  }
  for (int16_t part : {a.zone, a.net, a.node, a.point})
    if (part < 0) __builtin_trap();
  if (a.zone == 0) __builtin_trap();
  zv::ftn_address back = sentinel;
  if (zv::parse_address(zv::format_address(a), ctx, back) != zv::address_result::ok || back != a)
    __builtin_trap();
  return 0;
}
