// The rescans AreaFix links asked for (IMPORT's robot queues them beside the areas file):
// the last messages of an area, sent again to the one link that asked, each copy with a
// ^ARESCANNED line after its AREA line so that no system passes it on. A rescan is taken
// off the queue once its copies are on disk; one whose copies could not be written, or
// for a link that is paused or an area not scanned this run (-f), waits for the next run.
#pragma once

#include "export/export_run.h"

namespace zv {

// Sends the queued rescans through the run's packets (or as netmail copies); the areas
// must be planned and scanned already.
void send_rescans(export_run& run);

}  // namespace zv
