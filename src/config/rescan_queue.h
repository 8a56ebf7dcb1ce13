// The rescans AreaFix links asked for, waiting for EXPORT: IMPORT's robot adds them, the
// next EXPORT sends the last messages of each area to the one link that asked and takes
// them off. The queue is a text file beside the areas file (its name with ".rescan"), one
// line "TAG address count" per rescan, always written whole into a new file renamed into
// place, so that a run killed at any point leaves the old queue or the new one.
//
// The forward queue beside it (the areas file's name with ".forward") holds the requests
// of downlinks for areas not carried here that the robot passed on to an uplink, one line
// "TAG downlink uplink" each: the area that the uplink's first mail of TAG creates is
// linked to the downlink too, and its lines then go.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "config/config_text.h"
#include "ftn/address.h"

namespace zv {

class disk;

struct rescan_entry {
  std::string tag;  // upper-cased
  ftn_address link;
  int count = 0;    // 1 and up
  friend bool operator==(const rescan_entry&, const rescan_entry&) = default;
};

// The queue file of the areas file `areas_path`.
std::string rescan_queue_path(std::string_view areas_path);

// The entries of a queue file's text; a line that is not "TAG address count" with a
// plain tag, a full address and a count of 1 to 32767 is passed over.
std::vector<rescan_entry> parse_rescan_queue(std::string_view text);
// The text of a queue.
std::string format_rescan_queue(const std::vector<rescan_entry>& entries);

// The queue as it stands: none when the file is missing; a failure when it cannot be read.
result<std::vector<rescan_entry>> read_rescan_queue(disk& fs, const std::string& path);
// Writes `entries` as the whole queue (none: the file goes). Only under the run lock.
status write_rescan_queue(disk& fs, const std::string& path,
                          const std::vector<rescan_entry>& entries);

struct forward_entry {
  std::string tag;      // upper-cased
  ftn_address link;     // the downlink that asked
  ftn_address uplink;   // the uplink asked in its name
  friend bool operator==(const forward_entry&, const forward_entry&) = default;
};

// The forward queue file of the areas file `areas_path`.
std::string forward_queue_path(std::string_view areas_path);
// As for the rescan queue: a line that is not "TAG address address" with a plain tag and
// full addresses is passed over.
std::vector<forward_entry> parse_forward_queue(std::string_view text);
std::string format_forward_queue(const std::vector<forward_entry>& entries);
result<std::vector<forward_entry>> read_forward_queue(disk& fs, const std::string& path);
status write_forward_queue(disk& fs, const std::string& path,
                           const std::vector<forward_entry>& entries);

}  // namespace zv
