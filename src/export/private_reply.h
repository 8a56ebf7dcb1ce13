// Private replies written here, sent to the author of the answered message as netmail
// instead of travelling the echo.
#pragma once

#include "config/area_table.h"
#include "export/export_run.h"

namespace zv {

enum class reply_outcome {
  forwarded,  // sent as netmail; the scan goes on with the next message
  skipped,    // nothing more to do with it
  give_back,  // read again into the buffer: export it as ordinary echomail
};

// The reply is the message in hand (run.msg, its file open); `number` is its number.
// Throws fatal_exit{exit_code::failed} when the netmail message cannot be created.
reply_outcome forward_private_reply(export_run& run, const area_entry& area, int number);

}  // namespace zv
