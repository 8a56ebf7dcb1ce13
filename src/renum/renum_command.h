#pragma once

#include <span>
#include <string>

#include "renum/renum_list.h"
#include "run/context.h"

namespace zv {

// RENUM: runs its command line as a program of actions (-K, -D, -N, -R) and switches.
int renum_command(command_context& ctx, std::span<std::string> words);

// What selecting the area of an action found.
enum class area_selection {
  no_such_area,  // a Fido area number names no area (see lookup_area_path: a number above
                 // 99, a SYSTEM*.BBS missing or too short, or naming no directory)
  cannot_enter,  // its directory cannot be entered
  new_area,      // another area than the last action's: it is to be scanned
  same_area,     // the area of the last action: its list still holds
};
// Selects the area of an action. A directory word is upper-cased in place.
area_selection select_renum_area(command_context& ctx, renum_state& st, std::string& word);

}  // namespace zv
