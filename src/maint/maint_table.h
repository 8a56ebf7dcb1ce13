// The message table of MAINT and its two passes over one message directory: the
// duplicate kill and the reply-chain linking. Each message is read once and reduced at
// once to its date, its subject's CRC and its MSGID and REPLY lines, so a directory of
// any size is handled in one fixed table of MAINT_SLOTS slots. The rest of the signature
// of a message without MSGID (a hash of its text) is needed only where another message
// of the table has its date, so it is computed there, from the header and text kept
// from the one read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ftn/msg_header.h"
#include "ftn/signature.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

constexpr size_t MAINT_SLOTS = 1000;

// One message of the directory in hand.
struct maint_slot {
  msg_signature signature;   // its date always; its key once `keyed`
  bool keyed = false;        // the key is computed (always for number 0: no key)
  uint16_t subject_crc = 0;  // of the subject after one reply prefix
  std::string msgid;         // the MSGID line's value; empty when there is none
  std::string reply;         // the REPLY line's value; empty when there is none
  int16_t number = 0;        // N of N.MSG; 0 when the header could not be read
  int16_t reply_to = 0;      // as loaded; 0 or below: the message replies to nothing yet
  bool killed = false;       // deleted (or marked Sent) as a duplicate
  uint16_t loaded = 0;       // its place in the load order: the index of its kept message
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
  std::vector<link_change> links;       // per slot, filled by link_reply_chains
  std::vector<int16_t> name_of_number;  // per message number: its place in `picked`, or -1
  std::vector<int32_t> picked;          // per number, the listing's first name for it
  std::vector<int16_t> replies_to;      // per message number: its reply_to, old or new
  std::vector<char> file;               // the message being loaded
  // What a key is computed from, per load order: the header and the text (a span of
  // `texts`) of each message whose key is not computed yet.
  struct kept_message {
    msg_header header;
    size_t text_at = 0, text_size = 0;
  };
  std::vector<kept_message> kept;
  std::string texts;
  size_t text_limit = DEFAULT_MESSAGE_LIMIT;  // text read of a message, at most
};

// Lists the base's messages and loads the last MAINT_SLOTS of the listing (in byte
// order of the names) into the table; only those are read, and only they are ordered,
// so the cost hardly grows with the size of the area.
// Returns the count of slots in use (MAINT_SLOTS for a full directory).
size_t load_area_headers(message_base& base, maint_table& table);

// Sorts the first `count` slots by signature and deletes every message whose signature
// and MSGID equal a lower-numbered one's (with mark_sent_only: marks it Sent instead).
// True when a duplicate was found.
bool kill_duplicates(command_context& ctx, maint_table& table, message_base& base, size_t count,
                     const maint_options& opts);

// Links each message that replies to nothing yet: to the message whose MSGID its REPLY
// line names, or, without such a line or such a message here, to the message before it
// in number order among those of its subject. A message that several replies name gets
// the lowest-numbered of them as its next reply. No link closes a loop of replies.
void link_reply_chains(maint_table& table, message_base& base, size_t count);

}  // namespace zv
