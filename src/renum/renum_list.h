// What RENUM carries from one action of its command line to the next: the message list
// of the selected area, which area that is, and where the command started.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ftn/msg_header.h"
#include "msgstore/message_base.h"

namespace zv {

// Message space of a fresh list (-M changes it). The list grows past it when an area
// holds more message files, so that every message file of the area is in the list.
constexpr long DEFAULT_MESSAGE_SPACE = 5000;

// RENUM's options; each stays in force for the rest of its command line.
struct renum_options {
  bool quiet = false;         // -Q: no progress lines
  bool user_backup = true;    // -B clears it: the user list is rewritten in place
  bool kill_empty = false;    // -E: kill messages without text
  bool kill_short = false;    // -Z: kill files shorter than a header
  bool fix_lastread = false;  // -O or -S: renumber LASTREAD too
  std::string areas_file = "AREAS.BBS";  // -A: where area tags are looked up
};

// A message's header as RENUM read it (and changed it since), kept beside the list so
// that a command reads each header once and writes each change once per pass.
struct held_header {
  enum class status : uint8_t { unread, held, unreadable };
  status state = status::unread;
  bool changed = false;  // differs from the file: written at the end of the pass
  long length = 0;       // bytes the read gave (at most a header)
  std::array<uint8_t, MSG_HEADER_SIZE> raw{};
};

struct renum_state {
  renum_options opts;

  // renum_list: the old message numbers of the selected area, ascending and distinct,
  // all greater than 0.
  std::vector<int32_t> numbers;
  // The headers of the listed messages, entry by entry (filled as they are needed).
  std::vector<held_header> headers;
  // False while the list was never filled (the last scan found no message file); an
  // emptied list (every message killed) keeps it true.
  bool filled = false;

  // The selected area: its Fido area number (-1 when named by directory or when none is
  // selected), and the message path of its record (upper-cased); area_held is false
  // when nothing is selected.
  int64_t last_area_number = -1;
  bool area_held = false;
  std::string area_path;
  // The message base of the selected area, opened on its path when the area is selected.
  std::unique_ptr<message_base> base;
  // Whether ctx.areas holds opts.areas_file (read the first time a tag is looked up).
  bool areas_read = false;

  // During a kill pass: which entries of `numbers` are already killed (the list is
  // compacted once at the end of the pass). Empty outside a pass.
  std::vector<char> killed;

  // Set by a renumbering whose renames did not all succeed: the list then no longer
  // describes the directory and the next action on the area scans it again.
  bool list_stale = false;

  void forget_area() {
    last_area_number = -1;
    area_held = false;
    area_path.clear();
    base.reset();
  }
};

}  // namespace zv
