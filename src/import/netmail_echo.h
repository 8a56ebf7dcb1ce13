// Echomail lying in the netmail directory: moved into its areas before any packet is
// tossed. The pass also finds the netmail area's highest number for new netmail.
#pragma once

#include <string>

#include "import/import_run.h"

namespace zv {

void import_netmail_echo(import_run& run);

}  // namespace zv
