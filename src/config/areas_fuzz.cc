// Fuzzes the areas-file reader: the first line, option lines (ZONEGATE, PASSWORD,
// AUTOCREATE and the rest), area lines with their directories, Fido area numbers, tags
// and node lists.
// SYSTEM1.BBS names a real directory so that area numbers resolve.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::fresh_directory(d + "/AREA1");
    zv::fuzz::put_file(d + "/SYSTEM1.BBS", zv::fuzz::system_record(d + "/AREA1"));
    return d;
  }();
  zv::fuzz::put_file(dir + "/AREAS.BBS",
                     std::string_view(reinterpret_cast<const char*>(data), size));
  zv::mailer_config config;
  config.add_address({1, 100, 5, 0});
  zv::area_table t;
  zv::area_titles titles;
  zv::config_warnings warnings;
  zv::status read = zv::read_areas_file(zv::system_disk(), zv::drive_map{}, config, "AREAS.BBS", t,
                                        titles, warnings);
  if (!read && read.error().what != zv::failed::out_of_memory) __builtin_trap();  // it is there
  if (!read) return 0;
  for (const std::string& line : warnings)  // each a whole line
    if (line.empty() || line.back() != '\n') __builtin_trap();
  if (static_cast<size_t>(t.count()) > t.entries.size()) __builtin_trap();
  for (int i = 0; i < t.count(); ++i) {
    const zv::area_entry& e = t.entries[static_cast<size_t>(i)];
    if (e.dir_index < 0 || static_cast<size_t>(e.dir_index) >= t.directory_count)
      __builtin_trap();
    for (size_t k = 1; k < e.links.size(); ++k)  // node lists are sorted by (net, node)
      if (zv::net_node_before(e.links[k].address, e.links[k - 1].address)) __builtin_trap();
  }
  for (int a : {t.passthru_area, t.routethru_area, t.bad_msgs_area})
    if (a < -1 || a >= t.count()) __builtin_trap();
  for (const auto& p : t.passwords)
    if (p.password.size() > 8) __builtin_trap();
  for (const zv::auto_create_rule& r : t.auto_create)
    if (r.pattern.find("%t") == std::string::npos || r.links.empty()) __builtin_trap();
  // The disk name of any tag (the tags read here stand for the network's) is one safe
  // component: no separator, no hidden or ".." name, printable, bounded.
  for (const zv::area_entry& e : t.entries) {
    std::optional<std::string> name = zv::auto_create_name(e.tag);
    if (!name) continue;
    if (name->empty() || name->size() > zv::AUTO_CREATE_TAG || (*name)[0] == '.' ||
        (*name)[0] == '-' || name->size() != e.tag.size())
      __builtin_trap();
    for (char c : *name)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.') ||
          (c >= 'A' && c <= 'Z'))
        __builtin_trap();
  }
  return 0;
}
