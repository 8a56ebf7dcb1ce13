// Requests for areas not carried here, passed on to an uplink. The robot asks the uplink's
// robot for the area (a netmail "+TAG" under our -FORWARD= password) and notes the downlink
// in the forward queue; when the uplink's first mail of the tag then creates the area
// (-AUTOCREATE=), the area is linked to every downlink that waits for it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/areas_update.h"
#include "import/areafix_plan.h"
#include "import/import_run.h"

namespace zv {

// The tags `downlink` waits for in the forward queue (none when it cannot be read: that is
// said when the queue is next written).
std::vector<std::string> waiting_tags(import_run& run, const ftn_address& downlink);

// Asks the uplinks for the areas of `forwards` that `downlink` wants, and notes it in the
// forward queue; takes it off the queue's lines of the tags `withdrawn`. An uplink already
// asked for a tag (the queue has it) is not asked again.
// The request is written before the queue, so that a run killed between them asks twice
// at most and never forgets to ask. False (said) when the request or the queue could not
// be written: the downlink's request then waits for the next run.
bool forward_requests(import_run& run, const ftn_address& downlink,
                      const std::vector<areafix_forward>& forwards,
                      const std::vector<std::string>& withdrawn);

// The downlinks waiting for the area `tag` that the uplink `sender` just created (the
// forward queue's lines for both), as add_link changes of the new area's line.
std::vector<areas_change> waiting_downlinks(import_run& run, std::string_view tag,
                                            const ftn_address& sender);

// Takes the lines of `tag` and `sender` off the forward queue once the new area's line
// links their downlinks; a queue that cannot be rewritten is said (its downlinks are
// linked already, and a second creation never happens).
void forwards_done(import_run& run, std::string_view tag, const ftn_address& sender);

}  // namespace zv
