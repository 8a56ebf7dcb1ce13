// What the AreaFix robot does for one request, decided apart from doing it: the answer's
// lines, the changes to the areas file, the rescans, and the link's new settings. A pure
// function of the request, the sender and the areas file as read, so that a table test
// covers every command; the caller writes the answer, applies the changes under the run
// lock and logs them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/areas_update.h"
#include "ftn/address.h"
#include "import/areafix_request.h"

namespace zv {

// What the sysop lets AreaFix links choose.
struct areafix_policy {
  std::vector<std::string> compressors;  // names %COMPRESS may pick (NONE among them or not)
  int rescan_limit = 100;                // most messages one rescan sends
  std::vector<std::string> waiting;      // tags the link waits for from an uplink (upper-cased)
};

// The last `count` messages of the area `tag`, for the requesting link alone.
struct areafix_rescan {
  std::string tag;
  int count = 0;
};

// A link asked for an area not carried here: the request goes on to an uplink, and the
// area its first mail creates is linked to the link too.
struct areafix_forward {
  std::string tag;  // upper-cased
  ftn_address uplink;
};

struct areafix_plan {
  bool refused = false;  // unknown link or wrong password: nothing below is done but the answer
  std::vector<std::string> answer;  // one line or more per request line
  std::vector<std::string> refused_tags;  // areas the request may not link (not in its groups)
  std::vector<areas_change> changes;
  std::vector<areafix_rescan> rescans;
  std::vector<areafix_forward> forwards;
  std::vector<std::string> withdrawn;  // -TAG of a tag the link waited for: it waits no more
  bool send_help = false;               // %HELP: the help text goes with the answer
  std::optional<bool> paused;           // %PAUSE, %RESUME
  std::optional<std::string> password;  // %PWD
  std::optional<std::string> packer;    // %COMPRESS: one of the policy's names
};

// Decides what the request `r` from `from` gets, with the areas and link settings of
// `areas`. Only a system with an -AREAFIX= line whose password (any case) is the
// request's is served; it may link the areas in its groups and the areas in no group,
// never PASSTHRU, ROUTETHRU or BAD_MSGS. A plain tag no area has is asked for at the
// first uplink (a -FORWARD= line) whose new areas create themselves here (an -AUTOCREATE=
// line lists it), when the tag can name an area.
areafix_plan plan_areafix(const areafix_request& r, const ftn_address& from,
                          const area_table& areas, const areafix_policy& policy);

}  // namespace zv
