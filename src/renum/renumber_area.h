// The -R pass of RENUM: renames the area's messages to 1..count in their order and
// translates the reply links, then LASTREAD and the user list.
#pragma once

#include <cstdint>
#include <span>

#include "renum/renum_list.h"
#include "run/context.h"

namespace zv {

// Works in the current directory (the area's) and returns to st.start_dir.
void renumber_area(command_context& ctx, renum_state& st);

// Position of old number v in the ascending list, counted from 1 (v's new number);
// 0 when v is not in the list.
int32_t lookup_exact(std::span<const int32_t> list, int32_t v);
// The number of listed messages whose old number is not greater than v: the new number
// of the highest remaining message at or below v, 0 when there is none.
int32_t lookup_nearest(std::span<const int32_t> list, int32_t v);

}  // namespace zv
