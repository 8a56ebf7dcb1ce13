// Fuzzes the command-script reader: text-mode line reads of 127 characters and the
// word splitting with %0..%9 substitution.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "front/dispatch.h"
#include "platform/text_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<std::string> args = {"FILE", "NIGHTLY.LST", "areas.bbs"};
  zv::text_reader script(std::string(reinterpret_cast<const char*>(data), size));
  std::string line;
  static std::FILE* sink = std::freopen("/dev/null", "w", stdout);  // warnings go nowhere
  (void)sink;
  while (script.next_line(line, 127)) {
    auto words = zv::split_script_line(line, args);
    for (const auto& w : words)
      if (w.empty()) __builtin_trap();  // a word is never empty
  }
  return 0;
}
