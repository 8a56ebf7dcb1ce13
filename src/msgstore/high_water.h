// High water marks: the number of the last message EXPORT has sent from an area, kept
// in a header field of the area's 1.MSG.
#pragma once

#include <string_view>

#include "platform/disk.h"
#include "platform/system.h"

namespace zv {

// The area's mark in header slot `slot` (0: reply_to, 1: next_reply): 0 without 1.MSG,
// 1 when 1.MSG is too short to reach the slot.
int read_mark(disk& fs, std::string_view dir, int slot);
// Stores `mark` in slot `slot` of the area's 1.MSG (creating the marker message when
// there is none), stamping date_time with `start` in the SEAdog form. Reports a failure
// with the tag.
void store_mark(disk& fs, std::string_view dir, int slot, int mark, std::string_view tag,
                const local_time& start);

}  // namespace zv
