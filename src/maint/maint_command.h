#pragma once

#include <span>
#include <string>

#include "front/context.h"

namespace zv {

int maint_command(command_context& ctx, std::span<std::string> words);

}  // namespace zv
