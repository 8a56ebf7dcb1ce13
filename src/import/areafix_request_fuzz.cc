// Fuzzes the AreaFix request parser: the first line of the input is the subject, the rest
// the message text. Every command line is printable and bounded, the count is bounded,
// and an argument of a tag command is a tag.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "import/areafix_request.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t nl = input.find('\n');
  std::string_view subject = input.substr(0, nl);
  std::string_view text = nl == std::string_view::npos ? std::string_view() : input.substr(nl + 1);
  zv::areafix_request r = zv::parse_areafix_request(subject, text);
  if (r.commands.size() > zv::AREAFIX_COMMANDS) __builtin_trap();
  for (const zv::areafix_command& c : r.commands) {
    if (c.line.size() > zv::AREAFIX_LINE_CHARS) __builtin_trap();
    for (char ch : c.line)
      if (static_cast<unsigned char>(ch) < 0x20 || static_cast<unsigned char>(ch) >= 0x7F)
        __builtin_trap();
    bool tag = c.verb == zv::areafix_verb::link || c.verb == zv::areafix_verb::unlink ||
               c.verb == zv::areafix_verb::rescan;
    if (tag && c.argument.empty()) __builtin_trap();
    if (c.rescan && *c.rescan < 0) __builtin_trap();
    if (tag) zv::tag_matches(c.argument, c.line);
  }
  zv::tag_matches(subject, text);
  return 0;
}
