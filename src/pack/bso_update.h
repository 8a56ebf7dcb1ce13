// Changing a node's files in the BSO outbound so that binkd (or a killed run) never
// sees half of a change: the new content is written whole into a temporary file beside
// the old one and then renamed over it in one step.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/packet_format.h"
#include "platform/disk.h"

namespace zv {

enum class packet_start { ok, damaged, not_a_file, failed };

// The packet of one node and flavour while messages are added to it. The waiting
// packet, when there is one, is copied without its terminator first (its header
// stays); otherwise the file starts with `new_header`. Nothing changes on disk for
// binkd until finish() has replaced the packet; a packet_update that goes away
// unfinished removes its temporary file.
class packet_update {
 public:
  packet_update(disk& fs, std::string packet_path, std::string temp_path);
  ~packet_update();
  packet_update(const packet_update&) = delete;
  packet_update& operator=(const packet_update&) = delete;

  // damaged: the waiting packet is shorter than a header and a terminator, or does
  // not end with one; not_a_file: a symbolic link, FIFO or device has the packet's
  // name (never read through, whatever it leads to). Either is left as it is.
  packet_start start(std::span<const uint8_t, PKT_HEADER_SIZE> new_header);
  bool append(std::string_view bytes);
  // Writes the terminator, closes the file and puts it in place of the packet.
  bool finish();

 private:
  void abandon();
  disk& fs_;
  std::string packet_path_, temp_path_;
  std::unique_ptr<file> out_;
  bool done_ = false;
};

// Adds the lines to the FLO file that it does not hold yet (CR LF line ends), through
// a temporary file. False when it could not be written; the FLO file is then as it was.
bool add_flow_lines(disk& fs, const std::string& flow_path, const std::string& temp_path,
                    const std::vector<std::string>& lines);

}  // namespace zv
