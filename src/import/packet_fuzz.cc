// Fuzzes the packet reader: the 58-byte header, then each packed message's type, fixed
// part and five strings with their limits, to the terminator, a short end or invalid
// data; the password test of the header against an areas file's passwords; the type 2+
// addresses of the header.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "ftn/packet_header2.h"
#include "ftn/packet_reader.h"
#include "import/toss_packet.h"
#include "testing/fuzz_support.h"
#include "testing/packet_test_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = zv::fuzz::scratch_dir() + "/IN.PKT";
  zv::fuzz::put_file(path, std::string_view(reinterpret_cast<const char*>(data), size));
  zv::packet_contents p = zv::read_packet_file(zv::system_disk(), path);
  if (!p.opened) __builtin_trap();
  if (p.header_complete != (size >= zv::PKT_HEADER_SIZE)) __builtin_trap();
  for (const zv::packed_msg& m : p.messages) {
    if (m.to_user.size() > zv::PKT_TO_LIMIT || m.from_user.size() > zv::PKT_FROM_LIMIT ||
        m.subject.size() > zv::PKT_SUBJECT_LIMIT || m.date_time.size() > zv::PKT_DATE_LIMIT)
      __builtin_trap();
  }
  static const zv::area_table areas = [] {
    zv::area_table t;
    t.passwords.push_back({{1, 100, 2, 0}, "SECRET"});
    t.passwords.push_back({{1, 100, 3, 0}, ""});
    t.passwords.push_back({{1, 100, 1, 5}, "PTPASS"});  // a point, from a type 2+ header
    return t;
  }();
  static const zv::mailer_config cfg = [] {
    zv::mailer_config c;
    c.addresses = {{1, 100, 1, 0}, {1, 100, 9, 0}};
    return c;
  }();
  if (p.header_complete) {
    (void)zv::packet_password_ok(p.header, cfg, areas);
    zv::packet_ends ends = zv::read_packet_ends(p.header);
    if (!ends.type2plus && (ends.orig.point != 0 || ends.dest.point != 0)) __builtin_trap();
  }
  return 0;
}
