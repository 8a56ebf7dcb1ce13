// Fuzzes CHNGBITS's request file: the line reads of at most 127 characters with their
// cuts at CR, LF, Ctrl-Z and NUL, and the net/node request reader on every line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "arcmail/chngbits_command.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : zv::request_file_lines(bytes)) {
    if (line.empty() || line.size() > 127) __builtin_trap();
    if (line.find_first_of(std::string("\r\n\x1a\0", 4)) != std::string::npos) __builtin_trap();
    if (auto r = zv::parse_change_request(line))
      if (r->bits & ~0x0202) __builtin_trap();  // only Crash and Hold
  }
  return 0;
}
