// Fuzzes the CONFIG.DOG reader: keyword lines, NET, NODE and AKA address lists in their
// three forms, MAIL and FILES directories.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/mailer_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = zv::fuzz::scratch_dir();  // SEADOG names it
  zv::fuzz::put_file(dir + "/CONFIG.DOG",
                     std::string_view(reinterpret_cast<const char*>(data), size));
  zv::mailer_config c;
  zv::config_warnings warnings;
  // It is there.
  if (!zv::read_config_dog(zv::system_disk(), zv::drive_map{}, c, dir, warnings)) __builtin_trap();
  // Own addresses have a zone, and are nodes but for the primary one, which may be a
  // point (this system is then that point).
  for (size_t i = 0; i < c.addresses.size(); ++i)
    if (c.addresses[i].zone <= 0 || (i > 0 && c.addresses[i].is_point())) __builtin_trap();
  for (const std::string* d : {&c.mail_dir, &c.files_dir})
    for (char ch : *d)
      if (ch >= 'a' && ch <= 'z') __builtin_trap();  // directories are upper-cased
  return 0;
}
