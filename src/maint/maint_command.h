// MAINT (also KDUPS, FASTKDUP): deletes duplicate messages from message areas and links
// the messages of one subject into reply chains.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "run/context.h"

namespace zv {

int maint_command(command_context& ctx, std::span<std::string> words);

// The directory a MAINT area name stands for: a Fido area number, an area tag of the
// areas file, or a directory. Nothing, after its message, for a PASSTHRU area, an alias
// area or a name that resolves to nothing.
std::optional<std::string> resolve_maint_name(command_context& ctx, const std::string& name);

// The area name on one line of the -f file: the line up to its first white space,
// Ctrl-Z or NUL; empty when the line holds none.
std::string maint_name_of_line(std::string_view line);

}  // namespace zv
