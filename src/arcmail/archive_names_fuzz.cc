// Fuzzes the scan for final packet names in an archive's bytes: every name found has the
// form DDDDDDDD.PKT and stands in the bytes (in any case), and the names do not depend on
// where the bytes were cut into blocks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "arcmail/arcmail_step.h"
#include "config/config_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  zv::packet_name_scanner whole;
  whole.feed(bytes);
  zv::packet_name_scanner cut;
  size_t at = size == 0 ? 0 : data[0] % size;
  size_t step = size < 2 ? 1 : 1 + data[size - 1] % 16;
  cut.feed(bytes.substr(0, at));
  for (size_t i = at; i < size; i += step) cut.feed(bytes.substr(i, step));
  if (cut.names() != whole.names()) __builtin_trap();
  std::string upper = zv::upper_ascii(bytes);
  for (const std::string& name : whole.names()) {
    if (name.size() != 12 || !name.ends_with(".PKT")) __builtin_trap();
    for (size_t i = 0; i < 8; ++i)
      if (name[i] < '0' || name[i] > '9') __builtin_trap();
    if (upper.find(name) == std::string::npos) __builtin_trap();
  }
  return 0;
}
