// Packing a JAM base: RENUM's renumbering of a JAM area.
//
// The messages the index names are kept, in index order, numbered from the base's
// BaseMsgNum on; index records without a message, deleted headers and texts no header
// uses are gone. Their ReplyTo links follow the new numbers (a link to a message that
// is gone becomes 0), the answers to each message are chained anew from them (Reply1st
// the lowest-numbered, ReplyNext in ascending order, as MAINT chains them), and every user's
// last-read pointers in .jlr and the high water marks beside the base (each then names
// the last kept message at or below the one it named: what was read or sent stays read
// or sent).
//
// The new files are written whole beside the old ones (`base.jdt.zpk` and so on) and
// then put in place, .jhr last. `base.jhr.zpk` is written last of them, under another
// name first, so that its presence says that the whole new set is there: a pack stopped
// before it leaves the old base untouched (finish_jam_pack removes the rest), one
// stopped after it is completed by finish_jam_pack. Everything happens under the base's
// lock; the new .jhr is locked too before it is put in place, so that a reader that
// opens the base meanwhile waits for the pack to end.
#pragma once

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "platform/disk.h"

namespace zv {

struct jam_pack_done {
  uint32_t first = 1;      // BaseMsgNum: the first message's number
  uint32_t kept = 0;       // the messages, numbered first to first + kept - 1
  uint32_t dropped = 0;    // index records without a message, gone now
  bool changed = false;    // false: the base was packed already and is left as it was
};

// Packs the base `base` (its path without extension), waiting up to `wait_ms` for its
// lock. The caller checks the base first (check_jam_base): a header found damaged on the
// way fails the pack (failed::read, EIO) and leaves the base as it was, as does any
// failure to read or write (the file and the reason).
result<jam_pack_done> pack_jam_base(disk& fs, std::string_view base, int wait_ms);

// Completes a pack that was stopped after its new files were all written, or removes
// what one stopped earlier left. False when a file could not be put in place (the
// reason in fs).
bool finish_jam_pack(disk& fs, std::string_view base);

}  // namespace zv
