#pragma once

#include <span>
#include <string>

#include "renum/renum_list.h"
#include "run/context.h"

namespace zv {

// RENUM: runs its command line as a program of actions (-K, -D, -N, -R) and switches.
int renum_command(command_context& ctx, std::span<std::string> words);

// Selects the area of an action: -2 when a Fido area number names no area (see
// lookup_area_path: a number above 99, a SYSTEM*.BBS missing or too short, or naming no
// directory), -5 when its directory cannot be entered, 0 for a new area (to be scanned), 1
// for the area of the last action (its list still holds). A directory word is
// upper-cased in place.
int select_renum_area(command_context& ctx, renum_state& st, std::string& word);

}  // namespace zv
