// zv's own busy flag on a node while PACK or EXPORT changes the node's outbound files
// (packets, archives, FLO file). binkd creates "<name>.bsy" before a session and does
// not start one while the file exists, so holding the flag keeps binkd from sending (and
// then deleting or truncating) a file that is being written. A flag that a killed run
// left behind names a process that no longer runs (or is this one); the next run takes
// it over.
#pragma once

#include <string>
#include <string_view>

#include "platform/disk.h"

namespace zv {

enum class flag_result { held, busy, failed };

class node_flag {
 public:
  node_flag() = default;
  ~node_flag();
  node_flag(const node_flag&) = delete;
  node_flag& operator=(const node_flag&) = delete;

  // `node_stem` as for raised_busy_flag: the node's outbound name with its directory;
  // `command` names the holder in the flag ("PACK", "EXPORT").
  flag_result hold(disk& fs, const std::string& node_stem, std::string_view command = "PACK");
  bool held() const { return fs_ != nullptr; }
  void release();

 private:
  disk* fs_ = nullptr;
  std::string path_;
};

// Removes the flags a killed PACK left anywhere in the outbound tree (the outbound,
// its "outbound.ZZZ" siblings and their ".pnt" directories), so that binkd is not kept
// from a node that PACK has no new mail for.
void clear_stale_node_flags(disk& fs, const std::string& outbound);

// The text a command writes into its flag ("zv PACK 123"), and whether a flag's text is
// one of zv's whose process is gone.
std::string node_flag_text(int pid, std::string_view command = "PACK");
bool is_stale_node_flag(std::string_view text);

}  // namespace zv
