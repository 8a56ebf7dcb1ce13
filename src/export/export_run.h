// What one EXPORT run holds while it works: the message buffer with the message in
// hand, the run-wide texts, the open outbound packets and the packet templates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "export/control_lines.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

// The message buffer's first room: a 190-byte header and 14,336 bytes of text. A larger
// message makes it grow: every message IMPORT stored goes out whole.
constexpr size_t MSG_BUFFER_SIZE = 14526;

// Packets open at once; past this the least needed one is closed to make room.
constexpr int DEFAULT_PACKET_LIMIT = 200;

// Copies are gathered in memory and go to their packets in large writes: when the
// gathered copies pass GATHER_BYTES, when GATHER_MESSAGES stored messages wait for
// theirs, at the end of an area, and when a packet is closed.
constexpr size_t GATHER_BYTES = size_t{1} << 20;
constexpr size_t GATHER_MESSAGES = 64;

// An open packet always ends with its terminator on disk; `end` is the terminator's
// offset, where the gathered copies go.
struct open_packet {
  std::unique_ptr<file> f;  // nullptr: the slot is free
  ftn_address to;           // the system it is for
  int64_t end = 0;
  std::string gathered;  // copies not yet written
};

// A stored message to bring up to date once its copies are on disk: its new Origin line
// and SEEN-BY block written over its end, or (when it gets shorter) the whole new
// message written to a temporary file that then replaces it.
struct stored_update {
  std::string path;
  std::unique_ptr<file> f;  // the message, still open
  int64_t offset = 0;       // where `bytes` go (a tail)
  std::string bytes;
  std::string temp;         // not empty: `bytes` is the whole message, written here first
};

// The message in hand: its bytes in the buffer and the pieces the export composes.
struct message_in_hand {
  std::vector<uint8_t> buf = std::vector<uint8_t>(MSG_BUFFER_SIZE + 1, 0);
  size_t read_len = 0;  // bytes read from the file
  size_t msg_len = 0;   // header and text, after trailing NUL, CR and LF are cut
  size_t text_len = 0;  // text before the Origin line / SEEN-BY block
  msg_header hdr;       // the working header (the buffer's first 190 bytes decoded)
  uint8_t raw_header[MSG_HEADER_SIZE] = {};  // the header as the file holds it
  std::string origin;                        // the Origin line that follows the text (may be empty)
  std::string seenby;                        // the SEEN-BY block the stored message gets
  std::unique_ptr<file> f;                   // the stored message, open while it is worked on
  std::string path;

  const uint8_t* text() const { return buf.data() + MSG_HEADER_SIZE; }
  // Reads the whole of `f` and decodes the header; a NUL follows.
  void load();
  // The bytes read without the NUL, CR and LF bytes (high bit ignored) that end them;
  // the header itself is never cut.
  size_t trimmed_len() const;
};

struct export_run {
  explicit export_run(command_context& c) : ctx(c) {}
  ~export_run();  // ends every packet still open, so none is left without terminator
  export_run(const export_run&) = delete;
  export_run& operator=(const export_run&) = delete;

  command_context& ctx;
  local_time start;
  std::string version;
  std::string tear;
  int exported_count = 0;
  message_in_hand msg;

  // The netmail directory and the area's directory as they stand on disk, resolved
  // once, so that a message path needs no case-blind search of every component.
  std::string mail_path;
  std::string area_path;

  // per area
  ftn_address area_own;              // the own address the area speaks with
  address_list area_set;             // the area's nodes and own addresses as a set
  std::string area_seenby;           // area SEEN-BY text, point_net entries included
  std::string area_seenby_outbound;  // what copies carry (without point_net entries)
  std::string area_origin;           // default Origin line
  std::string area_line;             // AREA line in force
  std::string area_line_tag;         // the tag it carries
  int last_evicted = -1;             // node opened after an eviction, -1 none

  // packets
  std::vector<open_packet> packets;  // an area's handles index this table
  int open_packet_count = 0;
  int packet_limit = DEFAULT_PACKET_LIMIT;
  pkt_header header_template;
  std::string out;  // one outbound copy, assembled before it is written
  size_t gathered_bytes = 0;          // of all packets' gathered copies
  bool gather_failed = false;         // a packet could not take its gathered copies
  std::vector<stored_update> waiting; // stored messages whose copies are gathered
  int uncommitted_from = 0;           // first message of the area not on disk yet; 0: none

  bool packet_output() const { return !ctx.opts.no_arcmail; }
};

}  // namespace zv
