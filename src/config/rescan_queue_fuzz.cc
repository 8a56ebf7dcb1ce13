// Fuzzes the readers of the rescan and forward queues: every entry read has a plain tag, a full address and a
// count in range, and writing the entries out and reading them again gives them back.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "config/rescan_queue.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<zv::rescan_entry> entries = zv::parse_rescan_queue(input);
  for (const zv::rescan_entry& e : entries) {
    if (e.tag.empty() || e.count < 1 || e.count > 32767 || e.link.zone == 0) __builtin_trap();
    for (char c : e.tag)
      if (static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) >= 0x7F)
        __builtin_trap();
  }
  if (zv::parse_rescan_queue(zv::format_rescan_queue(entries)) != entries) __builtin_trap();
  std::vector<zv::forward_entry> forwards = zv::parse_forward_queue(input);
  for (const zv::forward_entry& e : forwards)
    if (e.tag.empty() || e.link.zone == 0 || e.uplink.zone == 0) __builtin_trap();
  if (zv::parse_forward_queue(zv::format_forward_queue(forwards)) != forwards) __builtin_trap();
  return 0;
}
