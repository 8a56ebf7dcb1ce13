// High water marks: the number of the last message EXPORT has sent from an area, kept
// in a header field of the area's 1.MSG.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ftn/msg_header.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace zv {

// The area's mark in header slot `slot` (0: reply_to, 1: next_reply): 0 without 1.MSG,
// 1 when 1.MSG is too short to reach the slot.
int read_mark(disk& fs, std::string_view dir, int slot);
// Stores `mark` in slot `slot` of the area's 1.MSG (creating the marker message when
// there is none), stamping date_time with `start` in the SEAdog form. Reports a failure
// with the tag.
void store_mark(disk& fs, std::string_view dir, int slot, int mark, std::string_view tag,
                const local_time& start);

// An area's 1.MSG opened once to read a mark and store another in its place: the header
// is read when it is opened, and store writes the part of it that changes through the
// same handle. Where the file cannot be opened for writing or read (missing, read-only,
// failing), read_mark and store_mark do the work, with all they report.
class mark_file {
 public:
  mark_file(disk& fs, std::string_view dir);
  // What read_mark gives for the slot.
  int mark(int slot) const;
  // What store_mark does; once per object.
  void store(int slot, int mark, std::string_view tag, const local_time& start);

 private:
  disk& fs_;
  std::string dir_;
  std::unique_ptr<file> file_;  // nullptr: read_mark and store_mark instead
  msg_header header_;
  long read_ = 0;  // header bytes the file holds
};

}  // namespace zv
