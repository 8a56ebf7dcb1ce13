// The HIMARK and SETMARK commands: set an area's high water mark to its highest
// message, or to a given number.
#pragma once

#include <span>
#include <string>

#include "run/context.h"

namespace zv {

// HIMARK (set = false) and SETMARK (set = true).
int high_water_command(command_context& ctx, std::span<std::string> words, bool set);

inline constexpr const char* HIMARK_USAGE =
    "Usage: zv HIMARK [+areasfile] [-0|-1] area ...\n"
    "       +areasfile  the areas file (default AREAS.BBS)\n"
    "       -0 / -1     set the first (default) / second high water mark\n"
    "       area        a Fido area number, an area tag or a directory; its mark becomes\n"
    "                   its highest message number\n"
    "Examples:\n"
    "       zv HIMARK TECHTALK CHATTER\n";
inline constexpr const char* SETMARK_USAGE =
    "Usage: zv SETMARK [+areasfile] [-0|-1] area number ...\n"
    "       +areasfile  the areas file (default AREAS.BBS)\n"
    "       -0 / -1     set the first (default) / second high water mark\n"
    "       area number a Fido area number, an area tag or a directory, and its new mark\n"
    "Examples:\n"
    "       zv SETMARK TECHTALK 120\n";

}  // namespace zv
