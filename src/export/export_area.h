// One area's scan: every message above the high water mark gets its control lines,
// its stored copy brought up to date and one outbound copy per receiving system.
#pragma once

#include "export/export_run.h"

namespace zv {

// 0 when the area is done, 1 when the outbound limit is reached, 2 when an outbound
// copy could not be written. The area's SEEN-BY texts and default Origin line must be
// in `run` already.
int export_area(export_run& run, int area_index);

}  // namespace zv
