// The -R pass of RENUM: renames the area's messages in their order to 2, 3, ... and
// translates the reply links, then LASTREAD and the user list. 1.MSG is kept for the
// high water mark: a 1.MSG that holds the mark stays where it is and the messages follow
// it; no message ever becomes 1.MSG, where EXPORT would store the mark.
#pragma once

#include <cstdint>
#include <span>

#include "renum/renum_list.h"
#include "run/context.h"

namespace zv {

// Works on the base select_renum_area opened; USER.BBS is the current directory's.
void renumber_area(command_context& ctx, renum_state& st);

// The -R pass on a JAM area: packs its base (jam_pack.h), after checking it; a damaged
// base is named and left alone. Its .jlr and high water marks follow the new numbers;
// LASTREAD and USER.BBS, which belong to *.MSG areas, are not touched.
void pack_jam_area(command_context& ctx, renum_state& st);

// Position of old number v in the ascending list, counted from 1 (v's new number);
// 0 when v is not in the list.
int32_t lookup_exact(std::span<const int32_t> list, int32_t v);
// The number of listed messages whose old number is not greater than v: the new number
// of the highest remaining message at or below v, 0 when there is none.
int32_t lookup_nearest(std::span<const int32_t> list, int32_t v);
// The new number of list position `position` (counted from 1, 0 for none) when the
// first listed message becomes number `first`.
inline int32_t renumbered(int32_t position, int32_t first) {
  return position == 0 ? 0 : position + first - 1;
}

}  // namespace zv
