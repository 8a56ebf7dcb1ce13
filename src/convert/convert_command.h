// The CONVERT command: moves one area from its *.MSG directory into a JAM base, or back,
// so that a sysop can switch area by area.
//
// The new base is written whole beside the old one and read back against it (every
// message, the high water marks, the duplicate ring); only then does the areas file name
// the new base (its line rewritten and renamed into place), and only then is the old
// base removed (kept with -K). A run stopped at any point leaves the area in the old
// base with all its messages, or in the new one; a new base left half-written by a
// stopped run is named by no areas line, and the next run refuses to write over it.
#pragma once

#include <span>
#include <string>

#include "run/context.h"

namespace zv {

// 0 when the area was converted (or is of the kind asked already), 2 when it was not,
// or when it was but the old base could not be removed whole.
int convert_command(command_context& ctx, std::span<std::string> words);

inline constexpr const char* CONVERT_USAGE =
    "Usage: zv CONVERT [+areasfile] [-D path] [-K] area JAM|MSG\n"
    "       +areasfile  the areas file (default AREAS.BBS)\n"
    "       area        the tag of the area to convert\n"
    "       JAM         into a JAM base (default: named as its directory, !DIR)\n"
    "       MSG         into a *.MSG directory (default: named as its base)\n"
    "       -D path     the new base or directory instead\n"
    "       -K          keep the old base instead of removing it\n"
    "Examples:\n"
    "       zv CONVERT TECHTALK JAM\n"
    "       zv CONVERT -D /srv/ftn/msgs/tech TECHTALK MSG\n";

}  // namespace zv
