// Fuzzes the areas-file reader: the first line, option lines (ZONEGATE, PASSWORD and the
// rest), area lines with their directories, Fido area numbers, tags and node lists.
// SYSTEM1.BBS names a real directory so that area numbers resolve.
#include <cstddef>
#include <cstdint>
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
  config.addr_count = 1;
  config.net[1] = 100;
  config.node[1] = 5;
  zv::area_table t;
  zv::area_titles titles;
  zv::config_warnings warnings;
  zv::status read = zv::read_areas_file(zv::system_disk(), config, "AREAS.BBS", t, titles, warnings);
  if (!read && read.error().what != zv::failed::out_of_memory) __builtin_trap();  // it is there
  if (!read) return 0;
  for (const std::string& line : warnings)  // each a whole line
    if (line.empty() || line.back() != '\n') __builtin_trap();
  if (static_cast<size_t>(t.count()) > t.entries.size()) __builtin_trap();
  for (int i = 0; i < t.count(); ++i) {
    const zv::area_entry& e = t.entries[static_cast<size_t>(i)];
    size_t n = static_cast<size_t>(e.node_count);
    if (e.node_count < 0 || e.nets.size() < n || e.nodes.size() < n) __builtin_trap();
    if (e.highest_index < 0 || static_cast<size_t>(e.highest_index) >= t.highest_values.size())
      __builtin_trap();
    for (size_t k = 1; k < n; ++k)  // node lists are sorted by (net, node)
      if (e.nets[k - 1] > e.nets[k] || (e.nets[k - 1] == e.nets[k] && e.nodes[k - 1] > e.nodes[k]))
        __builtin_trap();
  }
  for (int a : {t.passthru_area, t.routethru_area, t.bad_msgs_area})
    if (a < -1 || a >= t.count()) __builtin_trap();
  for (const auto& p : t.passwords)
    if (p.password.size() > 8) __builtin_trap();
  return 0;
}
