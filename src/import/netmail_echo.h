// Echomail lying in the netmail directory: moved into its areas before any packet is
// tossed. The pass also finds the netmail area's highest number for new netmail.
#pragma once

#include <string>

#include "import/import_run.h"

namespace zv {

void import_netmail_echo(import_run& run);

enum class read_status { ok, unusable, too_big, error };

// The whole message file: header and text. The text ends at the end of the file or at
// a NUL that follows it. A file of more than `limit` text bytes is not read; one with
// less than a header and `least_text` bytes of text is `unusable`.
read_status read_stored_message(message_base& base, int number, msg_header& h, std::string& text,
                                size_t limit, size_t least_text);

}  // namespace zv
