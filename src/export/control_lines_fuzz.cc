// Fuzzes the finders and readers of a stored message's control lines: the Origin line,
// the SEEN-BY block after it, the addresses of SEEN-BY and PATH lines, and the NOECHO
// test. The input is the message text; the header in front of it is zero.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "export/control_lines.h"
#include "msgstore/msg_header.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> msg(zv::MSG_HEADER_SIZE, 0);
  msg.insert(msg.end(), data, data + size);
  const size_t len = msg.size();
  std::span<const uint8_t> bytes(msg);
  zv::origin_line_pos origin = zv::find_origin_line(bytes, len);
  if (origin.len && (origin.pos < zv::MSG_HEADER_SIZE || origin.pos + origin.len > len))
    __builtin_trap();
  if (origin.text_len > len - zv::MSG_HEADER_SIZE) __builtin_trap();
  zv::seenby_block_pos block = zv::find_seenby_block(bytes, len, origin);
  if (block.len && (block.pos < zv::MSG_HEADER_SIZE || block.pos + block.len > len))
    __builtin_trap();
  zv::address_list seen, path;
  std::span<const uint8_t> text = bytes.subspan(zv::MSG_HEADER_SIZE);
  std::span<const uint8_t> seen_part = block.len ? bytes.subspan(block.pos, block.len) : text;
  size_t n = zv::parse_address_lines(seen_part, zv::SEENBY_PREFIX, seen);
  if (n > zv::SEENBY_READ_LIMIT || seen.nets.size() != seen.nodes.size()) __builtin_trap();
  zv::parse_address_lines(text, zv::PATH_PREFIX, path, 100000);
  if (path.nets.size() != path.nodes.size()) __builtin_trap();
  (void)zv::is_noecho(text);
  return 0;
}
