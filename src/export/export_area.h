// One area's scan: every message above the high water mark gets its control lines,
// its stored copy brought up to date and one outbound copy per receiving system.
#pragma once

#include "export/export_run.h"

namespace zv {

// Scans area `area_index` of run.areas. Its SEEN-BY texts and default Origin line must
// be in `run` already.
scan_result export_area(export_run& run, int area_index);

}  // namespace zv
