// The HIMARK and SETMARK commands: set an area's high water mark to its highest
// message, or to a given number.
#pragma once

#include <span>
#include <string>

#include "run/context.h"

namespace zv {

// HIMARK (set = false) and SETMARK (set = true).
int high_water_command(command_context& ctx, std::span<std::string> words, bool set);

}  // namespace zv
