// Areas that create themselves: echomail of a tag no area has, from a system an
// -AUTOCREATE= line of the areas file names, makes its area there and then.
#pragma once

#include <string_view>

#include "import/import_run.h"

namespace zv {

// Creates the area of `tag` for the sender of the echomail in hand (run.tossing_sender)
// when an -AUTOCREATE= line lets that system create areas: its directory (a JAM base's
// files come with its first message), its line at the end of the areas file, linked to
// the sender, and its entry in ctx.areas. Returns the new area's index; -1 when nothing
// was created (said, with the reason, when the sender may create areas).
int create_area(import_run& run, std::string_view tag);

}  // namespace zv
