// The message table of MAINT and its two passes over one message directory: the
// duplicate kill and the reply-chain linking. Each message is read once and reduced at
// once to its signature, its subject's CRC and its MSGID and REPLY lines, so a directory
// of any size is handled in one fixed table of MAINT_SLOTS slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ftn/signature.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

constexpr size_t MAINT_SLOTS = 1000;

// One message of the directory in hand.
struct maint_slot {
  msg_signature signature;
  uint16_t subject_crc = 0;  // of the subject after one reply prefix
  std::string msgid;         // the MSGID line's value; empty when there is none
  std::string reply;         // the REPLY line's value; empty when there is none
  int16_t number = 0;        // N of N.MSG; 0 when the header could not be read
  int16_t reply_to = 0;      // as loaded; 0 or below: the message replies to nothing yet
  bool killed = false;       // deleted (or marked Sent) as a duplicate
};

// MAINT's options.
struct maint_options {
  bool mark_sent_only = false;  // -n: duplicates are marked Sent instead of deleted
};

// Allocated once per command and reused for every directory.
struct maint_table {
  maint_table();

  std::vector<maint_slot> slots;  // exactly MAINT_SLOTS

  // Working room of the passes, sized once with the slots.
  struct link_change {
    int16_t reply_to = 0;    // new reply_to, 0 for no change
    int16_t next_reply = 0;  // new next_reply, 0 for no change
  };
  std::vector<link_change> links;            // per slot, filled by link_reply_chains
  std::vector<bool> numbers_seen;            // per message number, filled by load_area_headers
  std::vector<int16_t> listed;               // the directory's message numbers in listing order
  std::vector<int16_t> replies_to;           // per message number: its reply_to, old or new
  std::vector<char> file;                    // the message being loaded
  size_t text_limit = message_size_limit();  // text read of a message, at most
};

// Lists dir's message files and loads the last MAINT_SLOTS of the listing into the
// table; only those are read, so the cost does not grow with the size of the area.
// Returns the count of slots in use (MAINT_SLOTS for a full directory).
size_t load_area_headers(command_context& ctx, maint_table& table, const std::string& dir);

// Sorts the first `count` slots by signature and deletes every message whose signature
// and MSGID equal a lower-numbered one's (with mark_sent_only: marks it Sent instead).
// True when a duplicate was found.
bool kill_duplicates(command_context& ctx, maint_table& table, const std::string& dir, size_t count,
                     const maint_options& opts);

// Links each message that replies to nothing yet: to the message whose MSGID its REPLY
// line names, or, without such a line or such a message here, to the message before it
// in number order among those of its subject. A message that several replies name gets
// the lowest-numbered of them as its next reply. No link closes a loop of replies.
void link_reply_chains(command_context& ctx, maint_table& table, const std::string& dir,
                       size_t count);

}  // namespace zv
