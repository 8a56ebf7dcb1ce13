/*
 * Converts message headers between their 190 stored bytes and msg_header, and creates, reads,
 * rewrites, renames and deletes the message files. The path-based functions open a file through
 * the disk and hand its ownership to the file-level halves, which do the transfer and, when
 * writing, the close. New numbers are found by trying an operation that fails on a taken name,
 * then moving to the next number. The last functions turn a local time into the date text and DOS
 * words that a header stores.
 */
#include "ftn/msg_header.h"

#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/ascii.h"
#include "base/bytes.h"
#include "ftn/date_text.h"

namespace zv {

// The four text fields fill bytes 0 to 163 and thirteen 16-bit words the rest. Text is copied raw,
// so a field that is full in the file has no terminating NUL here.
void decode_header(std::span<const uint8_t, MSG_HEADER_SIZE> raw, msg_header& h) {
  const uint8_t* p = raw.data();
  std::memcpy(h.from_user, p + 0, 36);
  std::memcpy(h.to_user, p + 36, 36);
  std::memcpy(h.subject, p + 72, 72);
  std::memcpy(h.date_time, p + 144, 20);
  h.times_read = get_i16(p + 164);
  h.dest_node = get_i16(p + 166);
  h.orig_node = get_i16(p + 168);
  h.cost = get_i16(p + 170);
  h.orig_net = get_i16(p + 172);
  h.dest_net = get_i16(p + 174);
  h.written_date = get_u16(p + 176);
  h.written_time = get_u16(p + 178);
  h.arrived_date = get_u16(p + 180);
  h.arrived_time = get_u16(p + 182);
  h.reply_to = get_i16(p + 184);
  h.attribute = get_u16(p + 186);
  h.next_reply = get_i16(p + 188);
}

// Mirrors decode_header offset for offset; a change to one needs the same change in the other, or
// the layout no longer round-trips.
void encode_header(const msg_header& h, std::span<uint8_t, MSG_HEADER_SIZE> raw) {
  uint8_t* p = raw.data();
  std::memcpy(p + 0, h.from_user, 36);
  std::memcpy(p + 36, h.to_user, 36);
  std::memcpy(p + 72, h.subject, 72);
  std::memcpy(p + 144, h.date_time, 20);
  put_i16(p + 164, h.times_read);
  put_i16(p + 166, h.dest_node);
  put_i16(p + 168, h.orig_node);
  put_i16(p + 170, h.cost);
  put_i16(p + 172, h.orig_net);
  put_i16(p + 174, h.dest_net);
  put_u16(p + 176, h.written_date);
  put_u16(p + 178, h.written_time);
  put_u16(p + 180, h.arrived_date);
  put_u16(p + 182, h.arrived_time);
  put_i16(p + 184, h.reply_to);
  put_u16(p + 186, h.attribute);
  put_i16(p + 188, h.next_reply);
}

std::string message_path(std::string_view dir, int number, message_case spelling) {
  char name[16];
  // Four bytes are held back for the extension; the other 12 fit any 32-bit number with its sign.
  // No NUL is written, as the view below carries the length.
  char* end = std::to_chars(name, name + sizeof name - 4, number).ptr;
  std::memcpy(end, spelling == message_case::lower ? ".msg" : ".MSG", 4);
  return join_path(dir, std::string_view(name, static_cast<size_t>(end + 4 - name)));
}

long read_header_from(std::unique_ptr<file> f, msg_header& h) {
  // Cleared before the first return, so a failed read never leaves the caller with values from an
  // earlier message.
  h = msg_header{};
  if (!f) return -1;
  // Zeroed because a short file fills just the front: with 100 bytes, everything from subject[28]
  // on decodes as zero.
  uint8_t raw[MSG_HEADER_SIZE] = {};
  long n = f->read(raw, sizeof raw);
  if (n < 0) return -1;  // not an empty header: a caller could write one over the file
  decode_header(raw, h);
  return n;
}

bool write_header_to(std::unique_ptr<file> f, const msg_header& h) {
  if (!f) return false;
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(h, raw);
  if (!f->write(raw, sizeof raw)) return false;
  // A failed close counts as a failed rewrite, even though the write itself went through.
  return f->close().ok();
}

// Expects an open file, since f is used without a null test; create_message checks it beforehand.
// The caller owns buf and can reuse it for several messages.
write_status write_whole_message(std::unique_ptr<file> f, const msg_header& h,
                                 std::span<const uint8_t> text, std::string& buf) {
  // One buffer, one write: a message is either written whole or not at all.
  buf.assign(MSG_HEADER_SIZE + text.size(), '\0');
  auto* raw = reinterpret_cast<uint8_t*>(buf.data());
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(raw, MSG_HEADER_SIZE));
  if (!text.empty()) std::memcpy(raw + MSG_HEADER_SIZE, text.data(), text.size());
  write_status status = write_status::written;
  if (!f->write(buf.data(), buf.size())) status = write_status::short_write;
  // The close comes first in the condition so that it also runs after a failed write; short_write
  // is then kept as the status.
  if (!f->close() && status == write_status::written) status = write_status::cant_close;
  return status;
}

long read_header(disk& fs, const std::string& path, msg_header& h) {
  return read_header_from(fs.open(path, open_mode::read), h);
}

bool rewrite_header(disk& fs, const std::string& path, const msg_header& h) {
  return write_header_to(fs.open(path, open_mode::read_write), h);
}

bool create_message(disk& fs, const std::string& path, const msg_header& h,
                    std::span<const uint8_t> text) {
  auto f = fs.open(path, open_mode::create_new);
  // Must return before the remove below: here the file may be someone else's existing message,
  // while later it is one this call created.
  if (!f) return false;
  std::string buf;
  if (write_whole_message(std::move(f), h, text, buf) == write_status::written) return true;
  (void)fs.remove(path);
  return false;
}

namespace {

// Calls try_at(path) for `number` and the numbers after it while it fails because the
// name is taken; true once it succeeds.
template <class Try>
bool at_free_number(disk& fs, std::string_view dir, int& number, message_case spelling,
                    Try try_at) {
  // With 7.MSG and 8.MSG taken, a start at 7 ends with number at 9. When all numbers up to the
  // maximum are taken, number ends at 32768.
  for (; number <= MAX_MESSAGE_NUMBER; ++number) {
    std::string path = message_path(dir, number, spelling);
    if (try_at(path)) return true;
    // Checked after the failed attempt, not before it, so that another writer cannot take the name
    // between check and creation. Stopping here also keeps a disk error from being retried under
    // thousands of numbers.
    if (!fs.exists(path)) return false;  // failed for another reason than the name
  }
  return false;
}

}  // namespace

std::unique_ptr<file> create_free_message_file(disk& fs, std::string_view dir, int& number,
                                               message_case spelling) {
  std::unique_ptr<file> f;
  at_free_number(fs, dir, number, spelling, [&](const std::string& path) {
    // A failed attempt leaves f null, so f alone tells the caller the outcome and the helper's
    // result is not needed.
    f = fs.open(path, open_mode::create_new);
    return f != nullptr;
  });
  return f;
}

bool rename_to_free_message(disk& fs, const std::string& from, std::string_view dir, int& number,
                            message_case spelling) {
  return at_free_number(fs, dir, number, spelling,
                        [&](const std::string& path) { return fs.rename(from, path).ok(); });
}

bool delete_message(disk& fs, const std::string& path) { return fs.remove(path).ok(); }

namespace {

// Wraps any month into the table, since % keeps the sign in C++: 12 gives January and -1 December.
const char* month_name(int m) { return MONTH_NAMES[(m % 12 + 12) % 12]; }

}  // namespace

std::string fido_date_text(int day, int month, int year, int hour, int minute, int second) {
  // Each number in two digits; a value outside 0..99 (a four-digit year, a negative
  // field of a damaged date) keeps its last two, so the text is always digits and 19
  // characters long.
  auto put2 = [](std::string& s, int v) {
    // The second step brings negative remainders into range: 1989 gives 89, while -89 gives 11.
    v = ((v % 100) + 100) % 100;
    s.push_back(static_cast<char>('0' + v / 10));
    s.push_back(static_cast<char>('0' + v % 10));
  };
  const char* name = month_name(month);
  std::string s;
  s.reserve(19);
  put2(s, day);
  s += ' ';
  s += name[0];
  s += ascii_lower(name[1]);
  s += ascii_lower(name[2]);
  s += ' ';
  put2(s, year);
  s += "  ";
  put2(s, hour);
  s += ':';
  put2(s, minute);
  s += ':';
  put2(s, second);
  return s;
}

std::string fido_date_text(const local_time& t) {
  return fido_date_text(t.day, t.month, t.year, t.hour, t.minute, t.second);
}

// Day in bits 0 to 4, month from 1 in bits 5 to 8, years since 1980 above. For 5 March 1989 that
// is 5 + 3 * 32 + 9 * 512 = 4709. Years before 1980 are stored as 1980.
uint16_t dos_date_word(const local_time& t) {
  int years = t.year - 80;
  if (years < 0) years = 0;
  return static_cast<uint16_t>((t.day & 31) | (((t.month + 1) & 15) << 5) | ((years & 127) << 9));
}

// Seconds are stored in pairs, so an odd second is lost: 14:22:07 becomes 3 + 22 * 32 + 14 * 2048
// = 29379, which stands for 14:22:06.
uint16_t dos_time_word(const local_time& t) {
  return static_cast<uint16_t>(((t.second / 2) & 31) | ((t.minute & 63) << 5) |
                               ((t.hour & 31) << 11));
}

}  // namespace zv
