// What one EXPORT run holds while it works, in pieces: the run-wide options, texts and
// counts; the plan of each area; the area, the open packets, the round of copies not yet
// on disk, and the message in hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "arcmail/arcmail_step.h"
#include "export/control_lines.h"
#include "ftn/msg_header.h"
#include "ftn/node_flag.h"
#include "ftn/packet_format.h"
#include "ftn/signature.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

// The message buffer's first room: a 190-byte header and 14,336 bytes of text. A larger
// message makes it grow, up to the text limit that IMPORT keeps too (ZV_MESSAGE_LIMIT):
// every message IMPORT stored goes out whole.
constexpr size_t MSG_BUFFER_SIZE = 14526;

// How the scan of an area ended.
enum class scan_result {
  done,           // every message above the mark was taken
  limit_reached,  // the run created as many outbound messages as -m allows
  copy_failed,    // an outbound copy could not be written (the mark stays below it)
};

// Packets open at once (more when the descriptors allow: packet_limit_for, at most
// MAX_PACKET_LIMIT); past the limit one is parked to make room: its file is closed and
// the rest of it kept (see open_packet).
constexpr int DEFAULT_PACKET_LIMIT = 200;
constexpr int MAX_PACKET_LIMIT = 1000;

// Copies are gathered in memory and go to their packets in large writes: when the
// gathered copies pass GATHER_BYTES, when GATHER_MESSAGES stored messages wait for
// theirs, at the end of an area, and when a packet is closed. Each waiting message
// holds its file open; a message that cannot be opened sends the waiting ones on first.
constexpr size_t GATHER_BYTES = size_t{4} << 20;
constexpr size_t GATHER_MESSAGES = 256;
// The packets' gathering buffers keep their room from round to round, so that a round
// allocates nothing; when together they hold more room than this (one packet after
// another took a whole round's copies), it is given back.
constexpr size_t GATHER_ROOM_LIMIT = 4 * GATHER_BYTES;

// An open packet always ends with its terminator on disk; `end` is the terminator's
// offset, where the gathered copies go.
//
// The messages whose copies are gathered make up a round, which ends when their copies
// are all on disk and their stored messages are brought up to date. Until then a packet
// may take copies of the round already (when it is closed to make room, or for a routed
// message): `kept_end` is where its terminator stood when the round began, and a round
// that fails cuts every packet back to it (and removes a packet it made), so that no copy
// of a message below the stored mark is missing and none above it has gone out.
//
// A parked packet holds no descriptor: more links than the open-packet limit allow stay
// in the table as they are (place, round, busy flag, gathered copies) and go on taking
// copies; each write of its gathered copies opens its file for that write alone.
struct open_packet {
  std::unique_ptr<file> f;  // nullptr: parked, or (not parked) the slot is free
  bool parked = false;
  // EXPORT -o: the node's busy flag, held while its .OUT packet is open (nullptr: none).
  std::unique_ptr<node_flag> flag;
  ftn_address to;           // the system it is for
  std::string path;
  int64_t end = 0;
  int64_t kept_end = 0;
  bool made_in_round = false;  // created in the open round: nothing finished is in it
  std::string gathered;        // copies not yet written

  bool in_use() const { return f || parked; }
};

// A packet closed while the round that wrote into it is open.
struct closed_packet {
  std::string path;
  int64_t kept_end = 0;
  bool made_in_round = false;
};

// A stored message to bring up to date once its copies are on disk: its new Origin line
// and SEEN-BY block written over its end, or (when it gets shorter) the whole new
// message written to a temporary file that then replaces it.
struct stored_update {
  std::shared_ptr<message_base> base;  // the area's base, kept while the update waits
  int number = 0;
  std::unique_ptr<file> f;  // the message, still open
  int64_t offset = 0;       // where `bytes` go (a tail)
  std::string bytes;
  std::string temp;  // not empty: `bytes` is the whole message, written here first
  // A message written here: its signature as IMPORT computes it for a copy that comes
  // back, for the area's duplicate ring once its copies are on disk.
  std::optional<msg_signature> signature;
};

// The message in hand: its bytes in the buffer and the pieces the export composes.
struct message_in_hand {
  std::vector<uint8_t> buf = std::vector<uint8_t>(MSG_BUFFER_SIZE + 1, 0);
  size_t text_limit = DEFAULT_MESSAGE_LIMIT;  // longer texts are not read (ZV_MESSAGE_LIMIT)
  bool too_big = false;     // the file's text is longer than text_limit: nothing was read
  size_t read_len = 0;      // bytes read from the file
  size_t msg_len = 0;       // header and text, after trailing NUL, CR and LF are cut
  size_t text_len = 0;      // text before the Origin line / SEEN-BY block
  msg_header hdr;           // the working header (the buffer's first 190 bytes decoded)
  std::string origin;       // the Origin line that follows the text (may be empty)
  std::string seenby;       // the SEEN-BY block the stored message gets
  std::unique_ptr<file> f;  // the stored message, open while it is worked on
  std::string path;
  // The four header strings of its packed copies, each with its NUL, composed for the
  // first copy (the header no longer changes then); empty until then.
  std::string packed_strings;
  // What follows the fixed part in each packed copy that carries the AREA line
  // `copy_line` and the SEEN-BY block `copy_seenby`: the header strings, that line, the
  // text, the Origin line, the block and the closing NUL, composed for the first such
  // copy, so that every other one is its fixed part and one copy of these bytes.
  // copy_seenby is nullptr until then.
  std::string copy_body;
  std::string copy_line;
  const std::string* copy_seenby = nullptr;

  const uint8_t* text() const { return buf.data() + MSG_HEADER_SIZE; }
  // Reads the whole of `f` and decodes the header; a NUL follows. A file whose text is
  // longer than text_limit is not read (too_big).
  void load();
  // The bytes read without the NUL, CR and LF bytes that end them; the header itself
  // is never cut.
  size_t trimmed_len() const;
};

// EXPORT's command line.
struct export_options {
  std::string areas_file = "AREAS.BBS";
  bool select = false;                    // -f: only the areas the file's lines start with
  std::vector<std::string> select_lines;  // those lines
  int max_messages = 32000;               // -m: most outbound messages one run creates
  bool ifna_kludge = false;               // -k: write the IFNA ^A kludge lines
  int seenby_akas = 2;                    // -s: own addresses added to every node list
  bool skip_scan = false;                 // -!: only finish packets and ARCmail
  bool no_private = false;                // -np
  bool no_forward = false;                // -nf
  bool tiny_seenby = false;               // -t
  bool verbose = true;                    // -q clears it
  bool private_replies = false;           // -r
  bool add_path = true;                   // -g clears it
  bool no_arcmail = true;                 // -a or -o clears it: netmail copies instead of packets
  bool outbound_given = false;            // -o
  int hwm_slot = 0;                       // -0 / -1: which header field of 1.MSG holds the mark
  arcmail_options arcmail;                // -a, -b, -c, -d, -h, -i

  // The directories given, for the session (the last word of -p, -d and -o wins).
  std::optional<std::string> packet_dir;   // -p, -o
  std::optional<std::string> arcmail_dir;  // -d, -o
};

// EXPORT's view of one area of the areas file.
struct area_plan {
  const area_entry* entry = nullptr;
  // The systems that get the area's echomail and the own addresses its SEEN-BY lines
  // name, sorted by net and node; a system listed twice under one tag is here once.
  std::vector<area_link> links;
  size_t file_links = 0;  // how many links the areas file gave it
  ftn_address own;        // the own address the area speaks with
  bool selected = false;  // to be scanned (-f chooses)
  // Per place of `links`: its open packet (an index into export_run::packets), -1 none.
  std::vector<int> packets;
  // Per place of `links`: its settings of the areas file (-PACKER=, -FLAVOUR=), nullptr
  // none. A link that is -PAUSED= is not among `links`.
  std::vector<const link_settings*> settings;

  const link_settings* settings_at(int i) const {
    return i >= 0 && static_cast<size_t>(i) < settings.size() ? settings[static_cast<size_t>(i)]
                                                              : nullptr;
  }
};

// The area in hand: what its scan composes once and uses for every message.
struct area_in_hand {
  // Its directory as it stands on disk, resolved once, so that a message path needs no
  // case-blind search of every component; and its message base, opened there.
  std::string path;
  std::shared_ptr<message_base> base;
  address_list set;             // its nodes and own addresses as a set
  std::string seenby;           // its SEEN-BY text, point_net entries included
  std::string seenby_outbound;  // what copies carry (without point_net entries)
  std::string origin;           // default Origin line
  std::string line;             // AREA line in force
  std::string line_tag;         // the tag it carries
  int last_evicted = -1;        // node opened after an eviction, -1 none
  std::vector<msg_signature> sent_here;  // messages written here whose copies went out
};

// The packets open at once.
struct packet_table {
  std::vector<open_packet> slots;  // area_plan::packets index this table
  int open_count = 0;              // packets holding their file open (the parked ones do not)
  int limit = DEFAULT_PACKET_LIMIT;
  std::set<std::string> busy_told;  // packets of busy nodes already reported
  pkt_header header_template;       // what every packet of the run starts from
};

// The round: what was written since the last message whose copies all reached the disk,
// so that a failure takes it back and the next run sends exactly that again.
struct copy_round {
  size_t gathered_bytes = 0;           // of all packets' gathered copies
  bool failed = false;                 // a packet could not take its gathered copies
  std::vector<stored_update> waiting;  // stored messages whose copies are gathered
  int uncommitted_from = 0;            // first message of the area not on disk yet; 0: none
  std::vector<closed_packet> closed;   // packets closed while the round is open
  // The numbers of the netmail copies of the round (of the message in hand, for
  // netmail output).
  std::vector<int> netmail;
};

// One EXPORT run: its options and run-wide texts and counts, the plan of every area,
// and the records of the area, the packets, the round and the message in hand.
struct export_run {
  explicit export_run(command_context& c) : ctx(c) {}
  ~export_run();  // ends every packet still open, so none is left without terminator
  export_run(const export_run&) = delete;
  export_run& operator=(const export_run&) = delete;

  command_context& ctx;
  export_options opts;
  outbound_dirs dirs;  // where the packets and the ARCmail go
  local_time start;
  std::string version;
  std::string tear;
  int exported_count = 0;
  int outbound_count = 0;  // outbound messages created so far
  int mail_highest = 0;    // highest message number of the netmail directory
  bool area_locked_out = false;  // an area's base could not be locked: its mail waits
  // The netmail directory as it stands on disk, resolved once, and its message base.
  std::string mail_path;
  std::unique_ptr<message_base> mail;
  std::vector<ftn_address> own_addresses;  // the configuration's, each once
  std::vector<area_plan> areas;            // one per entry of the areas file, in its order
  std::string out;                         // one outbound copy, assembled before it is written

  area_in_hand area;
  packet_table packets;
  copy_round round;
  message_in_hand msg;

  bool packet_output() const { return !opts.no_arcmail; }
};

}  // namespace zv
