// The AreaFix robot at work: after the packets are tossed, IMPORT answers the requests of
// the netmail directory (the netmail just tossed among them). A request is a netmail to
// one of the robot's names at one of this system's addresses that is not yet marked
// received; its changes go into the areas file, its answer into the netmail directory
// (PACK sends it), and then it is marked received or deleted, as the sysop sets.
//
// A run killed at any point neither loses a request nor answers one twice: its rescans
// are queued and its changes made first (all of them in one new areas file renamed into
// place), then the answer is written, then the request is marked. The answer's MSGID is made from the request, so a
// run that finds an answer to a request still unmarked only marks it. Done again after a
// kill before its answer, a request finds its changes made and is answered from there.
#pragma once

#include "import/import_run.h"

namespace zv {

// Answers every request of the netmail directory whose number is above `after` (0: all);
// nothing when no link of the areas file has an -AREAFIX= line.
void answer_areafix_requests(import_run& run, int after);

}  // namespace zv
