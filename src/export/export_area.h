// One area's scan: every message above the high water mark gets its control lines,
// its stored copy brought up to date and one outbound copy per receiving system.
#pragma once

#include "export/export_run.h"

namespace zv {

// Scans area `area_index` of run.areas. Its SEEN-BY texts and default Origin line must
// be in `run` already.
scan_result export_area(export_run& run, int area_index);

// The header of a message's outbound copies: from the own address `own`, Private kept
// and Kill/Sent set, no reply links.
void prepare_outbound_header(msg_header& h, const ftn_address& own);
// NUL bytes inside the text of the message in hand (up to msg_len) become spaces.
void blank_text_nuls(message_in_hand& m);

}  // namespace zv
