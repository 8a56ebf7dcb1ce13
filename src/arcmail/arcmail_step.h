// The ARCmail step that EXPORT runs at its end: bundle the outbound packets of
// ctx.session.packet_dir into archives in ctx.session.arcmail_dir and announce them.
#pragma once

#include "front/context.h"
#include "platform/system.h"

namespace zv {

// `start` is the EXPORT command's start time (weekday extensions, attach dates).
// Fatal archiver failures throw fatal_exit{3}.
void arcmail_step(command_context& ctx, const local_time& start);

}  // namespace zv
