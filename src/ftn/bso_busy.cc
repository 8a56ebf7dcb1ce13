#include "ftn/bso_busy.h"

namespace zv {

namespace {
// The session flag first: it is the one a sending mailer holds.
constexpr std::string_view BUSY_EXTENSIONS[] = {".bsy", ".csy"};
}  // namespace

std::optional<std::string> raised_busy_flag(disk& fs, std::string_view node_stem) {
  for (std::string_view ext : BUSY_EXTENSIONS) {
    std::string flag = std::string(node_stem) + std::string(ext);
    if (fs.exists(flag)) return flag;
  }
  return std::nullopt;
}

}  // namespace zv
