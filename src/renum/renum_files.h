// The held headers of the selected area's messages, as the RENUM passes use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ftn/msg_header.h"
#include "renum/renum_list.h"
#include "run/context.h"

namespace zv {

// The leading decimal number of a file name (12 for "12.MSG" and "12ABC.MSG"); nothing
// when the name does not start with a digit or the number does not fit 31 bits.
std::optional<int32_t> leading_file_number(std::string_view name);

// The message base of the selected area, which select_renum_area opened.
message_base& area_base(renum_state& st);

// The held header of list entry i, read from its file the first time it is needed (the
// open tried `attempts` times at most).
held_header& hold_header(message_base& base, renum_state& st, size_t i, int attempts);
// Decodes a held header that was read whole into h; false otherwise.
bool held_whole(const held_header& held, msg_header& h);
// Writes the header of entry i back when it changed (through an open for reading and
// writing, at offset 0); false when that failed.
bool write_held_header(message_base& base, renum_state& st, size_t i);

}  // namespace zv
