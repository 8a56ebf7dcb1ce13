// Fuzzes the Fido area-number lookup: the area word (first input line) and the
// SYSTEMn.BBS record it selects (the rest of the input).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/mailer_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::fresh_directory(d + "/AREA");
    return d;
  }();
  std::string_view in(reinterpret_cast<const char*>(data), size);
  size_t nl = in.find('\n');
  std::string word(in.substr(0, nl == std::string_view::npos ? in.size() : nl));
  std::string_view record = nl == std::string_view::npos ? std::string_view{} : in.substr(nl + 1);
  // The record goes to every file a one-digit word names; two-digit words find none.
  zv::fuzz::put_file(dir + "/SYSTEM.BBS", record);
  for (char c = '1'; c <= '9'; ++c) zv::fuzz::put_file(dir + "/SYSTEM" + c + ".BBS", record);
  std::string before = word;
  for (bool report : {true, false}) {
    std::string w = before;
    zv::config_warnings warnings;
    bool found = zv::lookup_area_number(zv::system_disk(), zv::drive_map{}, w, report, warnings);
    if (!found && w != before) __builtin_trap();  // a failed lookup leaves the word alone
    if (found && !warnings.empty()) __builtin_trap();
  }
  return 0;
}
