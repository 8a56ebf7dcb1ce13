// Helpers of tests and fuzz targets that read whole what the program takes in steps: a
// packet file read in one go, and the duplicate test done and noted in one call.
#pragma once

#include <string>
#include <vector>

#include "ftn/packet_reader.h"
#include "msgstore/dup_database.h"
#include "platform/disk.h"

namespace zv {

// Everything a packet file holds.
struct packet_contents {
  pkt_header header;
  std::vector<packed_msg> messages;              // the messages before the end or the fault
  packet_outcome outcome = packet_outcome::end;  // how reading stopped
  bool opened = false;
  bool header_complete = false;
};
inline packet_contents read_packet_file(disk& fs, const std::string& path) {
  packet_contents out;
  packet_reader reader(fs, path);
  out.opened = reader.ok();
  if (!out.opened) return out;
  out.header_complete = reader.read_header();
  if (!out.header_complete) {
    out.outcome = packet_outcome::short_packet;
    return out;
  }
  out.header = reader.header();
  packed_msg m;
  while ((out.outcome = reader.next(m)) == packet_outcome::message) out.messages.push_back(m);
  return out;
}

// The duplicate test as one step: true when the signature is in the ring, otherwise it
// is stored there (unless its date could not be read).
inline bool check_duplicate(dup_ring& ring, const msg_signature& sig) {
  if (is_duplicate(ring, sig)) return true;
  remember_signature(ring, sig);
  return false;
}

}  // namespace zv
