// Filing one received echomail message into the area its "AREA:" line names.
#pragma once

#include <string>
#include <string_view>

#include "ftn/msg_header.h"
#include "import/import_run.h"

namespace zv {

// The PASSTHRU, ROUTETHRU and BAD_MSGS areas: they have no ring and no duplicate test.
constexpr uint8_t SPECIAL_AREA = AREA_PASSTHRU | AREA_ROUTETHRU | AREA_BAD_MSGS;

// Before a message for `target` is tested: parks the ring of the loaded area when it is
// another one, and takes up the target's ring (the file its message base `base` names)
// unless the target is a PASSTHRU, ROUTETHRU or BAD_MSGS area, which never get one.
// Returns the rings that could not be written back meanwhile.
dup_failures switch_dup_area(disk& fs, dup_ring& ring, const area_table& areas, int target,
                             const message_base& base);

// area_full and area_unwritable: the area cannot take the message now (no number is
// left, or its directory refuses new files); it goes to BAD_MSGS, or without one its
// packet is kept, until the sysop has mended the area.
enum class file_result { filed, failed, duplicate, area_full, area_unwritable };
enum class echo_source { packet, mail_area };

// Files the message whose text (starting at "AREA:") is `text`. `number` is the
// message's number for the log (its counter in the packet, or its number in the
// netmail directory); `source_name` the packet path or the source message's path. A
// message from the netmail directory is deleted there once it is stored. When the
// result is not `filed`, the reason has been printed without a line end and the header
// is unchanged. `area_full`: the area has no number left (told once per area and run).
// Failing to create or write the new message otherwise ends the run (exit code 2).
file_result file_echo_message(import_run& run, const std::string& source_name, const msg_header& h,
                              std::string_view text, int number, echo_source source);

}  // namespace zv
