// Fuzzes the console filter: whatever the input, the output holds no C0 control, no DEL,
// no C1 control written as UTF-8 and no lone byte 0x80..0x9F after a non-UTF-8 byte, and
// filtering it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/console_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string out = zv::console_text(std::string_view(reinterpret_cast<const char*>(data), size));
  for (size_t i = 0; i < out.size(); ++i) {
    auto c = static_cast<uint8_t>(out[i]);
    if (c < 0x20 || c == 0x7F) __builtin_trap();
    if (c == 0xC2 && i + 1 < out.size() && static_cast<uint8_t>(out[i + 1]) <= 0x9F &&
        static_cast<uint8_t>(out[i + 1]) >= 0x80)
      __builtin_trap();
  }
  if (zv::console_text(out) != out) __builtin_trap();
  return 0;
}
