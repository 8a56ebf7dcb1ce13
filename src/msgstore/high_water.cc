#include "msgstore/high_water.h"

#include <cstring>
#include <string>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/version.h"
#include "ftn/msg_header.h"

namespace zv {
namespace {

// What the subject of every marker message says, upper-cased and without blanks.
constexpr std::string_view MARKER_WORD = "HIGHWATER";

// ---- the marker message that holds the marks of an area without a 1.MSG ----
constexpr const char* MARKER_SUBJECT = "Zelvanor High Water Mark Stored Here";
constexpr std::string_view MARKER_TEXT =
    "NOECHO\r\n\r\nIgnore this message!\r\rIt is only used by the Zelvanor System.\r\r";
constexpr uint16_t MARKER_ATTRIBUTE = MSG_PRIVATE | MSG_SENT;

constexpr size_t REPLY_TO_END = 186;    // offset 184, two bytes
constexpr size_t NEXT_REPLY_END = 190;  // offset 188, two bytes

constexpr size_t DATE_TIME_AT = 144;

int16_t& mark_slot(msg_header& h, int slot) { return slot == 0 ? h.reply_to : h.next_reply; }
size_t slot_end(int slot) { return slot == 0 ? REPLY_TO_END : NEXT_REPLY_END; }

// The mark of a header of which `n` bytes were read (-1: none could be).
int mark_in(const msg_header& h, long n, int slot) {
  if (n < 0 || !holds_mark(h, n)) return 0;
  if (static_cast<size_t>(n) < slot_end(slot)) return 1;
  return slot == 0 ? h.reply_to : h.next_reply;
}

// The mark in its slot, the DOS stamps cleared and the date of the run.
void set_mark(msg_header& h, int slot, int mark, const local_time& start) {
  mark_slot(h, slot) = static_cast<int16_t>(mark);
  h.written_date = h.written_time = h.arrived_date = h.arrived_time = 0;
  set_field(h.date_time, fido_date_text(start));
}

failure not_stored(message_base& base) {
  return failure(failed::write, base.message_name(1), base.fs().last_error());
}

failure real_message(message_base& base) {
  return failure(failed::not_a_mark, base.message_name(1));
}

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

bool holds_mark(const msg_header& h, long bytes) {
  if (bytes < static_cast<long>(MSG_HEADER_SIZE)) return true;
  if (h.from_user[0] == '\0' && h.to_user[0] == '\0' && h.subject[0] == '\0') return true;
  if (h.orig_net < 0) return true;  // as this system's marker: no message comes from there
  std::string letters;
  for (char c : std::string_view(h.subject, strnlen(h.subject, sizeof h.subject)))
    if (!ascii_space(c)) letters += ascii_upper(c);
  return letters.find(MARKER_WORD) != std::string::npos;
}

int read_first_message_mark(message_base& base, int slot) {
  msg_header h;
  return mark_in(h, base.read_header(1, h), slot);
}

status store_first_message_mark(message_base& base, int slot, int mark, const local_time& start) {
  msg_header h;
  // An existing 1.MSG keeps its other fields and its text; one shorter than a header
  // keeps what it has, and the rest of the header is zero.
  long bytes = base.read_header(1, h);
  bool existing = bytes >= 0;
  if (existing && !holds_mark(h, bytes)) return real_message(base);
  if (!existing) h = marker_header();
  set_mark(h, slot, mark, start);
  bool ok = existing ? base.rewrite_header(1, h) : base.create(1, h, MARKER_TEXT);
  if (!ok) return not_stored(base);
  return {};
}

mark_file::mark_file(message_base& base) : base_(base) {
  file_ = base.open(1, open_mode::read_write);
  if (!file_) return;
  uint8_t raw[MSG_HEADER_SIZE] = {};
  read_ = file_->read(raw, sizeof raw);
  if (read_ < 0) {
    file_.reset();
    return;
  }
  decode_header(raw, header_);
}

int mark_file::mark(int slot) const {
  if (!file_) return read_first_message_mark(base_, slot);
  return mark_in(header_, read_, slot);
}

status mark_file::store(int slot, int mark, const local_time& start) {
  if (!file_) return store_first_message_mark(base_, slot, mark, start);
  if (!holds_mark(header_, read_)) {
    file_.reset();
    return real_message(base_);
  }
  set_mark(header_, slot, mark, start);
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(header_, raw);
  // A whole header holds the fields from the date to the slot that change; a shorter
  // file is completed to a header.
  size_t from = static_cast<size_t>(read_) == MSG_HEADER_SIZE ? DATE_TIME_AT : 0;
  size_t to = static_cast<size_t>(read_) == MSG_HEADER_SIZE ? slot_end(slot) : MSG_HEADER_SIZE;
  bool ok = file_->write_at(static_cast<int64_t>(from), raw + from, to - from).ok();
  ok = file_->close() && ok;
  file_.reset();
  if (!ok) return not_stored(base_);
  return {};
}

}  // namespace zv
