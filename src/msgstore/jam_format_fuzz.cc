// Fuzzes the reading of a JAM base: the input is cut into the four files (three
// little-endian 32-bit lengths for .jhr, .jdt and .jdx, then their bytes, the rest
// .jlr), checked as a whole, and every message header the index names read and written
// back, which must give the same bytes, and presented as a Fido message. The whole input
// is also read as a Fido message into a JAM one and back, and the base's messages are
// read through jam_base.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/bytes.h"
#include "msgstore/jam_base.h"
#include "msgstore/jam_format.h"
#include "msgstore/jam_message.h"
#include "testing/memory_disk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  std::string parts[4];
  size_t at = 12 < size ? 12 : size;
  for (int i = 0; i < 3; ++i) {
    uint32_t want = size >= 12 ? zv::get_u32(data + 4 * i) : 0;
    size_t n = want < size - at ? want : size - at;
    parts[i] = std::string(in.substr(at, n));
    at += n;
  }
  parts[3] = std::string(in.substr(at));

  zv::memory_disk d;
  const char* ext[4] = {".jhr", ".jdt", ".jdx", ".jlr"};
  for (int i = 0; i < 4; ++i) d.put(std::string("/b") + ext[i], parts[i]);
  std::optional<zv::jam_damage> damage = zv::check_jam_base(d, "/b");
  if (damage && (damage->path.empty() || !zv::jam_fault_text(damage->fault))) __builtin_trap();

  auto jhr = d.open("/b.jhr", zv::open_mode::read);
  if (!jhr) __builtin_trap();
  const std::string& idx = parts[2];
  for (size_t r = 0; r + 8 <= idx.size() && r < 8 * 64; r += 8) {
    zv::jam_index_record rec =
        zv::decode_index_record(reinterpret_cast<const uint8_t*>(idx.data()) + r);
    zv::jam_message_header h;
    if (zv::read_message_header(*jhr, static_cast<int64_t>(parts[0].size()), rec.header_offset, h))
      continue;
    std::string back;
    zv::append_message_header(h, back);
    if (parts[0].compare(rec.header_offset, back.size(), back) != 0) __builtin_trap();
    if (zv::fido_from_jam(h, parts[1]).size() < zv::MSG_HEADER_SIZE) __builtin_trap();
  }
  zv::jam_base_header bh;
  if (!zv::decode_base_header(std::span(reinterpret_cast<const uint8_t*>(parts[0].data()), parts[0].size()), bh)) {
    auto raw = zv::encode_base_header(bh);
    if (std::memcmp(raw.data(), parts[0].data(), raw.size()) != 0) __builtin_trap();
  }
  // The base reads every message it lists as Fido bytes, never past the files.
  zv::jam_base base(d, "!/b", "/b");
  for (int16_t n : base.numbers()) {
    auto f = base.open(n, zv::open_mode::read);
    uint8_t buf[256];
    if (f && f->read(buf, sizeof buf) < static_cast<long>(zv::MSG_HEADER_SIZE)) __builtin_trap();
  }
  zv::jam_message m = zv::jam_from_fido(std::span(data, size), 0);
  if (zv::fido_from_jam(m.header, m.text).size() < zv::MSG_HEADER_SIZE) __builtin_trap();
  return 0;
}
