#include "ftn/bso_busy.h"

#include "ftn/bso_names.h"

namespace zv {

std::optional<std::string> raised_busy_flag(disk& fs, std::string_view node_stem) {
  // The session flag first: it is the one a sending mailer holds.
  for (std::string_view ext : {BSO_BUSY_EXTENSION, BSO_CALL_EXTENSION}) {
    std::string flag = std::string(node_stem) + std::string(ext);
    // Whatever has the flag's name counts, a dangling link or a FIFO too.
    if (fs.type_of(flag) != entry_type::missing) return flag;
  }
  return std::nullopt;
}

std::optional<std::string> raised_busy_flag(disk& fs, std::string_view outbound,
                                            const ftn_address& node, int16_t primary_zone) {
  return raised_busy_flag(fs, bso_file_path(outbound, node, primary_zone, ""));
}

}  // namespace zv
