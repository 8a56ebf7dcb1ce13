// Fuzzes the reading of a JAM base: the input is cut into the four files (three
// little-endian 32-bit lengths for .jhr, .jdt and .jdx, then their bytes, the rest
// .jlr), checked as a whole, and every message header the index names read and written
// back, which must give the same bytes, and presented as a Fido message. The whole input
// is also read as a Fido message into a JAM one and back, and the base's messages are
// read through jam_base. A sound base is packed (RENUM -R): still sound, with the same
// texts in the same order.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "msgstore/jam_base.h"
#include "msgstore/jam_format.h"
#include "msgstore/jam_message.h"
#include "msgstore/jam_pack.h"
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
  if (!damage) {
    auto texts = [&d] {
      zv::jam_base b(d, "!/b", "/b");
      std::vector<std::string> out;
      for (int16_t n : b.numbers()) {
        auto f = b.open(n, zv::open_mode::read);
        std::string bytes(size_t{1} << 16, '\0');
        long got = f ? f->read(bytes.data(), bytes.size()) : -1;
        bytes.resize(got < 0 ? 0 : static_cast<size_t>(got));
        out.push_back(bytes.size() > zv::MSG_HEADER_SIZE ? bytes.substr(zv::MSG_HEADER_SIZE) : "");
      }
      return out;
    };
    // An indexed header marked deleted is listed by the base and dropped by the pack.
    bool indexed_deleted = false;
    for (size_t r = 0; r + 8 <= idx.size(); r += 8) {
      zv::jam_index_record rec =
          zv::decode_index_record(reinterpret_cast<const uint8_t*>(idx.data()) + r);
      zv::jam_message_header h;
      if (!rec.empty() &&
          !zv::read_message_header(*jhr, static_cast<int64_t>(parts[0].size()), rec.header_offset, h))
        indexed_deleted = indexed_deleted || (h.attribute & zv::JAM_DELETED);
    }
    std::vector<std::string> before = texts();
    // Numbers beyond 16 bits are no messages a command sees; such a base is left out.
    if (bh.base_msg_num + idx.size() / 8 <= 32767) {
      jhr.reset();
      if (!zv::pack_jam_base(d, "/b", 0)) __builtin_trap();
      if (zv::check_jam_base(d, "/b") || (!indexed_deleted && texts() != before)) __builtin_trap();
    }
  }
  zv::jam_message m = zv::jam_from_fido(std::span(data, size), 0);
  if (zv::fido_from_jam(m.header, m.text).size() < zv::MSG_HEADER_SIZE) __builtin_trap();
  return 0;
}
