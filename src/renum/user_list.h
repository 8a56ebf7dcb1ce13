// The stored last-read pointers that follow a renumbered area: the area's LASTREAD file
// and the board's user list USER.BBS (nine area slots per 180-byte record).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "run/context.h"

namespace zv {

constexpr size_t USER_RECORD_SIZE = 180;
constexpr size_t USER_SLOTS_OFFSET = 72;  // nine (area number, last read) pairs
constexpr int USER_SLOTS = 9;
constexpr size_t USER_CHUNK_SIZE = 128 * USER_RECORD_SIZE;

// Translates the one or two numbers of LASTREAD in the area directory `area_dir` through
// lookup_nearest of the old list, whose first message became number `first`.
void renumber_lastread(command_context& ctx, std::string_view area_dir,
                       std::span<const int32_t> old_list, int32_t first = 1);

// Translates, in USER.BBS of the current directory, the first slot of every record that
// belongs to `area` (as renumber_lastread). With `keep_backup` the old list is kept as
// USER.BAK and any failure puts USER.BBS back as it was.
void renumber_user_list(command_context& ctx, std::span<const int32_t> old_list, int64_t area,
                        bool keep_backup, int32_t first = 1);

// Completes the user list of a run that was stopped between putting USER.BBS aside as
// USER.BAK and putting the new list (USER.$$$) in its place; nothing otherwise. Works in
// the current directory.
void finish_user_list_swap(disk& fs);

}  // namespace zv
