// Fuzzes the reading of a stored message header: the byte layout, the date texts in
// both forms (and anything else) or the DOS stamps, and the duplicate signature.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ftn/msg_header.h"
#include "ftn/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[zv::MSG_HEADER_SIZE] = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  zv::msg_header h;
  zv::decode_header(raw, h);
  uint8_t back[zv::MSG_HEADER_SIZE];
  zv::encode_header(h, back);
  if (std::memcmp(raw, back, sizeof raw) != 0) __builtin_trap();  // the layout round-trips
  (void)zv::make_signature(h);
  (void)zv::text_crc(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
