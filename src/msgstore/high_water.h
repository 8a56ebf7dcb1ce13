// High water marks kept as the *.MSG way has it: the number of the last message EXPORT
// has sent from an area, in a header field of the area's first message (1.MSG). Bases
// that keep their mark this way implement message_base's mark operations with these.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ftn/msg_header.h"
#include "msgstore/message_base.h"
#include "platform/system.h"

namespace zv {

// Whether the area's 1.MSG, of which `bytes` header bytes were read, holds a high water
// mark rather than a message: a marker message, told by a subject that says "high
// water" in any case and spacing (this system's "Zelvanor High Water Mark Stored Here",
// crashmail's "HighWater mark") or by a negative origin net (this system's marker), a
// header without names and subject (what some tools write), or a file shorter than a
// header (a marker cut off by a killed run), which storing a mark completes. Any other 1.MSG is a real message: no mark is read from it
// or written into it.
bool holds_mark(const msg_header& h, long bytes);

// The area's mark in header slot `slot` (MARK_IN_REPLY_TO, MARK_IN_NEXT_REPLY): 0 without 1.MSG
// or when 1.MSG is a real message, 1 when 1.MSG is too short to reach the slot.
int read_first_message_mark(message_base& base, int slot);
// Stores `mark` in slot `slot` of the area's 1.MSG (creating the marker message when
// there is none), stamping date_time with `start` in the SEAdog form. Fails with 1.MSG's
// path: failed::write with the reason, failed::not_a_mark when it is a real message
// (left as it is).
status store_first_message_mark(message_base& base, int slot, int mark, const local_time& start);

// An area's 1.MSG opened once to read a mark and store another in its place: the header
// is read when it is opened, and store writes the part of it that changes through the
// same handle. Where the file cannot be opened for writing or read (missing, read-only,
// failing), the two functions above do the work, with all they report.
class mark_file final : public mark_access {
 public:
  explicit mark_file(message_base& base);
  int mark(int slot) const override;
  status store(int slot, int mark, const local_time& start) override;

 private:
  message_base& base_;
  std::unique_ptr<file> file_;  // nullptr: read_mark and store_mark instead
  msg_header header_;
  long read_ = 0;  // header bytes the file holds
};

}  // namespace zv
