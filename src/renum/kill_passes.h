// Pass 1 (the scan that builds the message list) and the kill passes of RENUM: by the
// Received bit (-K), by age (-D) and by position (-N). They work in the current
// directory, which is the selected area's.
#pragma once

#include <cstdint>

#include "ftn/msg_header.h"
#include "platform/system.h"
#include "renum/renum_list.h"
#include "run/context.h"

namespace zv {

// The day number of a message whose date cannot be read: always saved.
constexpr int64_t UNREADABLE_DAYS = 600000;

// Fills the list from the messages of the selected area, deleting the NULL
// messages that -Z and -E ask for.
void scan_area(renum_state& st);

// -K (days 0, by_received) and -D (days, not by_received). `today` is the local date
// the age is measured against; the first form takes it from the clock.
void kill_by_flag_or_age(command_context& ctx, renum_state& st, int32_t days, bool by_received);
void kill_by_flag_or_age(renum_state& st, int32_t days, bool by_received,
                         const local_time& today);

// -N: keeps the `first` lowest and the `keep` highest numbered messages.
void kill_to_count(renum_state& st, long keep, long first);

// Bridges message m's reply links (R -> m -> X becomes R -> X) in the held headers of
// R and X, then deletes m.
void kill_message(renum_state& st, int32_t m, const msg_header& h);
// Writes the held headers that changed, of the messages not killed: once each, at the
// end of a kill pass.
void write_changed_headers(message_base& base, renum_state& st);

// Day number of the message's date: (year - 80) * 365 + day + days before the month,
// from the packed arrival date when the header carries the stamps, else from the date
// text; UNREADABLE_DAYS when it cannot be read.
int64_t message_days(const msg_header& h);

}  // namespace zv
