// The control lines of any message text: read without reading past it or crashing.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ftn/netmail_kludges.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  zv::netmail_kludges k = zv::read_netmail_kludges(text);
  (void)k.has_flag("KFS");
  return 0;
}
