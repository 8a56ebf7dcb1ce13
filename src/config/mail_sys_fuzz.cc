// Fuzzes the MAIL.SYS reader: the 174-byte record with its net, node, alternate address
// and the two paths, one of which must name an existing directory.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/mailer_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = zv::fuzz::scratch_dir();
  zv::fuzz::put_file(dir + "/MAIL.SYS",
                     std::string_view(reinterpret_cast<const char*>(data), size));
  zv::mailer_config config;
  zv::status r = zv::read_mail_sys(zv::system_disk(), zv::drive_map{}, config);
  if (r && (size < 174 || config.addresses.size() != 2)) __builtin_trap();
  if (!r && (r.error().what == zv::failed::read) != (size < 174)) __builtin_trap();
  return 0;
}
