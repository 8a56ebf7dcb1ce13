#include "msgstore/high_water.h"

#include <cstdio>
#include <string>

#include "base/bytes.h"
#include "base/version.h"
#include "ftn/msg_header.h"
#include "msgstore/msg_dir.h"

namespace zv {
namespace {

constexpr const char* CANNOT_STORE = "\nCould not store High Water Mark for area '%s': %s";

// ---- the marker message that holds the marks of an area without a 1.MSG ----
constexpr const char* MARKER_SUBJECT = "Zelvanor High Water Mark Stored Here";
constexpr std::string_view MARKER_TEXT =
    "NOECHO\r\n\r\nIgnore this message!\r\rIt is only used by the Zelvanor System.\r\r";
constexpr uint16_t MARKER_ATTRIBUTE = MSG_PRIVATE | MSG_SENT;

constexpr size_t REPLY_TO_END = 186;    // offset 184, two bytes
constexpr size_t NEXT_REPLY_END = 190;  // offset 188, two bytes

int16_t& mark_slot(msg_header& h, int slot) { return slot == 0 ? h.reply_to : h.next_reply; }

msg_header marker_header() {
  msg_header h;
  std::string id = program_id(split_version().version);
  set_field(h.from_user, id);
  set_field(h.to_user, id);
  set_field(h.subject, MARKER_SUBJECT);
  h.dest_node = h.orig_node = h.orig_net = h.dest_net = -1;
  h.attribute = MARKER_ATTRIBUTE;
  return h;
}

}  // namespace

int read_mark(disk& fs, std::string_view dir, int slot) {
  msg_header h;
  long n = read_header(fs, message_path(dir, 1), h);
  if (n < 0) return 0;
  size_t needed = slot == 0 ? REPLY_TO_END : NEXT_REPLY_END;
  return static_cast<size_t>(n) < needed ? 1 : mark_slot(h, slot);
}

void store_mark(disk& fs, std::string_view dir, int slot, int mark, std::string_view tag,
                const local_time& start) {
  std::string path = message_path(dir, 1);
  msg_header h;
  // An existing 1.MSG keeps its other fields and its text; one shorter than a header
  // keeps what it has, and the rest of the header is zero.
  bool existing = read_header(fs, path, h) >= 0;
  if (!existing) h = marker_header();
  mark_slot(h, slot) = static_cast<int16_t>(mark);
  h.written_date = h.written_time = h.arrived_date = h.arrived_time = 0;
  set_field(h.date_time, seadog_date_text(start));
  bool ok = existing ? rewrite_header(fs, path, h) : create_message(fs, path, h, MARKER_TEXT);
  if (!ok) std::printf(CANNOT_STORE, std::string(tag).c_str(), disk_error_text(fs).c_str());
}

}  // namespace zv
