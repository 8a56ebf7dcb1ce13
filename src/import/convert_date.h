// Received-date conversion: every received date_time is rewritten in one form, and with
// -N the two DOS stamps are filled and marked valid.
#pragma once

#include "ftn/msg_header.h"
#include "platform/system.h"

namespace zv {

// IMPORT's date modes (run option date_mode).
constexpr int DATE_MODE_NONE = 0;
constexpr int DATE_MODE_NEW = 1;  // -N
constexpr int DATE_MODE_OLD = 2;  // -O, the same as none

// Rewrites date_time (and its byte 19 and the two stamps) of a received header; `start`
// is the start of the IMPORT run, used for missing or unreadable dates and months.
void convert_date(msg_header& h, int date_mode, const local_time& start);

}  // namespace zv
