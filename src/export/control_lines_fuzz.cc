// Fuzzes the readers of a message's control lines: the Origin line and SEEN-BY block
// finders and the address reader, over any bytes a message file may hold, then
// composes the addresses read back into lines. A find beyond the message, a read
// beyond the block or a line that wraps at column 70 or later is a fault.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "export/control_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The message buffer as EXPORT holds it: a 190-byte header, the text, then a NUL.
  std::vector<uint8_t> msg(190 + size + 1, 0);
  if (size) std::memcpy(msg.data() + 190, data, size);
  size_t msg_len = 190 + size;
  std::span<const uint8_t> bytes(msg.data(), msg_len);
  zv::origin_line_pos origin = zv::find_origin_line(bytes, msg_len);
  if (origin.len && (origin.pos < 190 || origin.pos + origin.len > msg_len)) __builtin_trap();
  if (190 + origin.text_len > msg_len) __builtin_trap();
  zv::seenby_block_pos block = zv::find_seenby_block(bytes, msg_len, origin);
  if (block.len && (block.pos < 190 || block.pos + block.len != msg_len)) __builtin_trap();
  std::span<const uint8_t> b = block.len ? bytes.subspan(block.pos, block.len) : bytes.subspan(190);
  zv::address_list seen, path;
  if (zv::parse_address_lines(b, zv::SEENBY_PREFIX, seen) > zv::SEENBY_READ_LIMIT) __builtin_trap();
  zv::parse_address_lines(b, zv::PATH_PREFIX, path);
  // Read whole and made a set (as EXPORT reads a SEEN-BY list): sorted, each address
  // once, and every address that was read is in it.
  zv::address_list all;
  zv::parse_address_lines(b, zv::SEENBY_PREFIX, all, SIZE_MAX);
  zv::address_list set = all;
  zv::make_address_set(set);
  for (size_t i = 1; i < set.size(); ++i)
    if (std::pair(set.nets[i - 1], set.nodes[i - 1]) >= std::pair(set.nets[i], set.nodes[i]))
      __builtin_trap();
  for (size_t i = 0; i < all.size(); ++i)
    if (!set.contains(all.nets[i], all.nodes[i])) __builtin_trap();
  for (bool kludge : {false, true}) {
    std::string out = "\r";
    zv::compose_address_lines(out, seen, false, zv::SEENBY_PREFIX, kludge, 6000);
    zv::append_path_lines(out, path);
    // Every line stays below column 70.
    size_t start = 0;
    while (start < out.size()) {
      size_t end = out.find("\r\n", start);
      if (end == std::string::npos) end = out.size();
      if (end - start > 70) __builtin_trap();
      start = end + 2;
    }
  }
  (void)zv::is_noecho(bytes.subspan(190));
  return 0;
}
