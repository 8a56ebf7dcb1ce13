// High water marks in 1.MSG, and the HIMARK and SETMARK commands.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "front/context.h"
#include "platform/system.h"

namespace zv {

// The area's mark (0 without 1.MSG, 1 when 1.MSG is too short to reach the slot);
// also sets ctx.opts.high_water.
int read_mark(command_context& ctx, std::string_view dir);
// Stores `mark` in the area's 1.MSG (creating the marker message when there is none),
// stamping date_time with `start` in the SEAdog form. Reports a failure with the tag.
void store_mark(command_context& ctx, int mark, std::string_view dir, std::string_view tag,
                const local_time& start);

// HIMARK (set = false) and SETMARK (set = true).
int high_water_command(command_context& ctx, std::span<std::string> words, bool set);

}  // namespace zv
