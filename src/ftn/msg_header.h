// The stored message: one file N.MSG per message, a 190-byte header and the text.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/disk.h"
#include "platform/system.h"

namespace zv {

constexpr size_t MSG_HEADER_SIZE = 190;

// attribute bits
constexpr uint16_t MSG_PRIVATE = 0x0001;
constexpr uint16_t MSG_CRASH = 0x0002;
constexpr uint16_t MSG_RECEIVED = 0x0004;
constexpr uint16_t MSG_SENT = 0x0008;
constexpr uint16_t MSG_FILE_ATTACHED = 0x0010;
constexpr uint16_t MSG_IN_TRANSIT = 0x0020;
constexpr uint16_t MSG_ORPHAN = 0x0040;
constexpr uint16_t MSG_KILL_SENT = 0x0080;
constexpr uint16_t MSG_LOCAL = 0x0100;
constexpr uint16_t MSG_HOLD = 0x0200;
constexpr uint16_t MSG_UNUSED_0400 = 0x0400;
constexpr uint16_t MSG_FILE_REQUEST = 0x0800;
constexpr uint16_t MSG_RETURN_RECEIPT_REQUEST = 0x1000;
constexpr uint16_t MSG_IS_RETURN_RECEIPT = 0x2000;
constexpr uint16_t MSG_AUDIT_REQUEST = 0x4000;
constexpr uint16_t MSG_FILE_UPDATE_REQUEST = 0x8000;

// What a message keeps when it goes from a packet into the netmail area, and into an
// echomail area.
constexpr uint16_t NETMAIL_KEEP_MASK = 0xBA97;
constexpr uint16_t ECHOMAIL_KEEP_MASK = 0x0005;

// Byte 163, the last byte of date_time: 0xFF says the two DOS stamps are valid.
constexpr uint8_t STAMP_MARKER = 0xFF;

// Whether a DOS date word names a day: month 1 to 12, day 1 to 31.
constexpr bool dos_date_valid(uint16_t date) {
  int day = date & 31, month = (date >> 5) & 15;
  return day >= 1 && month >= 1 && month <= 12;
}

struct msg_header {
  char from_user[36] = {};
  char to_user[36] = {};
  char subject[72] = {};
  char date_time[20] = {};
  int16_t times_read = 0;
  int16_t dest_node = 0;
  int16_t orig_node = 0;
  int16_t cost = 0;
  int16_t orig_net = 0;
  int16_t dest_net = 0;
  uint16_t written_date = 0, written_time = 0;  // written_stamp: DOS date word, time word
  uint16_t arrived_date = 0, arrived_time = 0;  // arrived_stamp
  int16_t reply_to = 0;
  uint16_t attribute = 0;
  int16_t next_reply = 0;

  bool has_stamps() const { return static_cast<uint8_t>(date_time[19]) == STAMP_MARKER; }
  // Whether a stamp gives the message's date: the marker is set and the stamp is a date.
  // Some writers leave the marker over zero stamps; their date text is what counts.
  bool written_stamp_dated() const { return has_stamps() && dos_date_valid(written_date); }
  bool arrived_stamp_dated() const { return has_stamps() && dos_date_valid(arrived_date); }
};

// Byte-for-byte conversion of the 190-byte layout.
void decode_header(std::span<const uint8_t, MSG_HEADER_SIZE> raw, msg_header& h);
void encode_header(const msg_header& h, std::span<uint8_t, MSG_HEADER_SIZE> raw);

// How the names of new message files are spelt: "N.MSG", or "n.msg" for an area that
// Linux tools share (they list only lower-case names). Existing files are found in
// either case.
enum class message_case { upper, lower };
// "dir/N.MSG" ("N.MSG" for the current directory; "dir/N.msg" in lower case).
std::string message_path(std::string_view dir, int number,
                         message_case spelling = message_case::upper);

enum class write_status { written, short_write, cant_close };
// The file-level halves of the operations below, for every kind of message base: read
// up to 190 bytes of a header from the open file f (-1 when f is nullptr or the read
// fails); write h over its first 190 bytes and close it; write header and text in one
// write (put together in `buf`) and close it, removing nothing.
long read_header_from(std::unique_ptr<file> f, msg_header& h);
bool write_header_to(std::unique_ptr<file> f, const msg_header& h);
write_status write_whole_message(std::unique_ptr<file> f, const msg_header& h,
                                 std::span<const uint8_t> text, std::string& buf);

// Reads up to 190 bytes of a message's header. Returns the number of bytes read (the
// rest of `h` is zero), or -1 when the file cannot be opened or read.
long read_header(disk& fs, const std::string& path, msg_header& h);
// Writes the header over the first 190 bytes of an existing message, text untouched.
bool rewrite_header(disk& fs, const std::string& path, const msg_header& h);
// Creates a new message (fails when the name exists in any case) with header and text.
// A message whose write fails is removed again, so no half message is left looking whole.
bool create_message(disk& fs, const std::string& path, const msg_header& h,
                    std::span<const uint8_t> text);
inline bool create_message(disk& fs, const std::string& path, const msg_header& h,
                           std::string_view text) {
  return create_message(
      fs, path, h,
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}
bool delete_message(disk& fs, const std::string& path);

// The highest number a message can have.
constexpr int MAX_MESSAGE_NUMBER = 32767;
// Creates a new message file in `dir` under `number` or, when another writer (the board,
// a mailer) has taken that number, under the next free one: create-new, then the next
// number, so that no file is ever replaced. `number` is left at the number created, or at
// the last one tried: above MAX_MESSAGE_NUMBER when no number was free. nullptr when no
// file could be created.
std::unique_ptr<file> create_free_message_file(disk& fs, std::string_view dir, int& number,
                                               message_case spelling = message_case::upper);
// Renames the whole file `from` to the first free message number from `number` on, as
// above (a rename that never replaces a file).
bool rename_to_free_message(disk& fs, const std::string& from, std::string_view dir, int& number,
                            message_case spelling = message_case::upper);
// The date text of a message zv writes, in the FTS-0001 form: day, month, two-digit
// year, two spaces, time ("05 Jan 27  01:21:21"), 19 characters, so that with its NUL
// (or the stamp marker) it fills the 20-byte field. Month 0..11.
std::string fido_date_text(int day, int month, int year, int hour, int minute, int second);
std::string fido_date_text(const local_time& t);
// DOS date and time words of a local time (years since 1980 in the date word).
uint16_t dos_date_word(const local_time& t);
uint16_t dos_time_word(const local_time& t);

}  // namespace zv
