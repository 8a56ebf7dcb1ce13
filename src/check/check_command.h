// CHECK: reads the configuration the way the other commands do and reports, before the
// first night, whether each part of it can be used.
#pragma once

#include <span>
#include <string>

#include "run/context.h"

namespace zv {

// zv CHECK [areasfile] [-o dir]: 0 when everything is usable, 1 when something is not,
// 2 on a usage error.
int check_command(command_context& ctx, std::span<std::string> words);

inline constexpr const char* CHECK_USAGE =
    "Usage: zv CHECK [areasfile] [-o dir]\n"
    "       areasfile  the areas file to check (default AREAS.BBS)\n"
    "       -o dir     also check the outbound directory 'dir' of EXPORT -o\n";

}  // namespace zv
