// The files of a JAM message base and their records, read and written byte by byte in
// little-endian order, and the check of a base as a whole.
//
// A base is four files sharing one base name, the extensions always lower case (the
// readers open nothing else):
//   base.jhr  the 1024-byte base header, then one message header (76 bytes and its
//             subfields) per message, at the offset the index gives;
//   base.jdt  the message texts, one after the other;
//   base.jdx  the index: one 8-byte record per message number from BaseMsgNum on;
//   base.jlr  the last-read records, 16 bytes per user, in no order.
//
// Nothing here trusts a size or an offset read from the files: every length is checked
// against the bytes at hand (or the file's size) before anything is read, and a record
// that does not fit is a fault, never a read past the end. A damaged base is reported as
// a jam_damage naming the file, the fault and where it lies; nothing here repairs one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace zv {

constexpr size_t JAM_BASE_HEADER_SIZE = 1024;
constexpr size_t JAM_MSG_HEADER_SIZE = 76;
constexpr size_t JAM_SUBFIELD_HEADER_SIZE = 8;
constexpr size_t JAM_INDEX_RECORD_SIZE = 8;
constexpr size_t JAM_LASTREAD_RECORD_SIZE = 16;
constexpr uint16_t JAM_REVISION = 1;
// "No name", "no MSGID", "no password"; an index record of two of them is an empty slot.
constexpr uint32_t JAM_NO_CRC = 0xFFFFFFFF;

enum class jam_file { header, text, index, lastread };

// "base.jhr", "base.jdt", "base.jdx", "base.jlr".
std::string jam_file_path(std::string_view base, jam_file which);

// Subfield kinds (LoID; HiID is always 0).
enum class jam_subfield : uint16_t {
  oaddress = 0,
  daddress = 1,
  sender = 2,
  receiver = 3,
  msgid = 4,
  replyid = 5,
  subject = 6,
  pid = 7,
  trace = 8,
  enclosed_file = 9,
  enclosed_file_alias = 10,
  enclosed_freq = 11,
  enclosed_file_wildcard = 12,
  enclosed_indirect_file = 13,
  embedded_binary = 1000,
  fts_kludge = 2000,
  seen_by = 2001,
  path = 2002,
  flags = 2003,
  tz_utc = 2004,
};

// Message attribute bits.
constexpr uint32_t JAM_LOCAL = 0x00000001;
constexpr uint32_t JAM_INTRANSIT = 0x00000002;
constexpr uint32_t JAM_PRIVATE = 0x00000004;
constexpr uint32_t JAM_READ = 0x00000008;
constexpr uint32_t JAM_SENT = 0x00000010;
constexpr uint32_t JAM_KILLSENT = 0x00000020;
constexpr uint32_t JAM_ARCHIVESENT = 0x00000040;
constexpr uint32_t JAM_HOLD = 0x00000080;
constexpr uint32_t JAM_CRASH = 0x00000100;
constexpr uint32_t JAM_IMMEDIATE = 0x00000200;
constexpr uint32_t JAM_DIRECT = 0x00000400;
constexpr uint32_t JAM_GATE = 0x00000800;
constexpr uint32_t JAM_FILEREQUEST = 0x00001000;
constexpr uint32_t JAM_FILEATTACH = 0x00002000;
constexpr uint32_t JAM_TRUNCFILE = 0x00004000;
constexpr uint32_t JAM_KILLFILE = 0x00008000;
constexpr uint32_t JAM_RECEIPTREQ = 0x00010000;
constexpr uint32_t JAM_CONFIRMREQ = 0x00020000;
constexpr uint32_t JAM_ORPHAN = 0x00040000;
constexpr uint32_t JAM_FPU = 0x00400000;
constexpr uint32_t JAM_TYPELOCAL = 0x00800000;
constexpr uint32_t JAM_TYPEECHO = 0x01000000;
constexpr uint32_t JAM_TYPENET = 0x02000000;
constexpr uint32_t JAM_NODISP = 0x20000000;
constexpr uint32_t JAM_LOCKED = 0x40000000;
constexpr uint32_t JAM_DELETED = 0x80000000;

// The JAM name CRC: CRC-32 (reflected, polynomial 0xEDB88320, start 0xFFFFFFFF) without
// the final inversion, over the bytes with only 'A'-'Z' lowered. "" gives JAM_NO_CRC.
uint32_t jam_crc(std::string_view text);

// The first 1024 bytes of .jhr.
struct jam_base_header {
  uint32_t date_created = 0;  // Unix seconds
  uint32_t mod_counter = 0;   // bumped on every change of the base
  uint32_t active_msgs = 0;   // messages not deleted
  uint32_t password_crc = JAM_NO_CRC;
  uint32_t base_msg_num = 1;  // number of the first index record
  std::array<uint8_t, 1000> reserved{};  // kept as found (other tools keep marks here)
};

struct jam_subfield_record {
  jam_subfield id = jam_subfield::fts_kludge;  // any LoID read is kept as it is
  uint16_t hi_id = 0;
  std::string data;
};

// A message header: the fixed 76 bytes and the subfields after them. SubfieldLen is not
// a field: it is the size of `subfields` as encoded.
struct jam_message_header {
  uint16_t revision = JAM_REVISION;
  uint16_t reserved_word = 0;
  uint32_t times_read = 0;
  uint32_t msgid_crc = JAM_NO_CRC;
  uint32_t reply_crc = JAM_NO_CRC;
  uint32_t reply_to = 0;
  uint32_t reply_1st = 0;
  uint32_t reply_next = 0;
  uint32_t date_written = 0;  // the writer's local time as Unix-style seconds
  uint32_t date_received = 0;
  uint32_t date_processed = 0;
  uint32_t message_number = 0;
  uint32_t attribute = 0;
  uint32_t attribute2 = 0;
  uint32_t text_offset = 0;  // in .jdt
  uint32_t text_length = 0;
  uint32_t password_crc = JAM_NO_CRC;
  uint32_t cost = 0;
  std::vector<jam_subfield_record> subfields;
};

struct jam_index_record {
  uint32_t user_crc = JAM_NO_CRC;       // CRC of the receiver's name
  uint32_t header_offset = JAM_NO_CRC;  // of the message header in .jhr
  // A slot without a message (a deleted one).
  bool empty() const { return user_crc == JAM_NO_CRC && header_offset == JAM_NO_CRC; }
};

struct jam_lastread_record {
  uint32_t user_crc = JAM_NO_CRC;
  uint32_t user_id = JAM_NO_CRC;
  uint32_t last_read = 0;
  uint32_t high_read = 0;
  // A record given up (both user fields JAM_NO_CRC).
  bool empty() const { return user_crc == JAM_NO_CRC && user_id == JAM_NO_CRC; }
};

// What is wrong with a base.
enum class jam_fault {
  missing_file,        // one of the four files does not exist
  unreadable,          // a file could not be read (the disk's reason is in `error`)
  short_base_header,   // .jhr is shorter than its 1024-byte header
  bad_signature,       // the base header does not start with "JAM\0"
  bad_base_number,     // BaseMsgNum is 0, or the index would number past 2^32
  index_size,          // .jdx is not a whole number of 8-byte records
  lastread_size,       // .jlr is not a whole number of 16-byte records
  index_past_end,      // an index record points outside the message headers of .jhr
  header_past_end,     // a message header's 76 bytes run past the end of .jhr
  header_signature,    // a message header does not start with "JAM\0"
  subfields_past_end,  // SubfieldLen runs past the end of .jhr
  subfield_overrun,    // a subfield's length runs past its header's SubfieldLen
  text_past_end,       // a message's text runs past the end of .jdt
  wrong_number,        // a header's MessageNumber is not its place in the index
};

// "the base header does not start with JAM", ...: what the fault is, for a message that
// names the file and the place itself.
const char* jam_fault_text(jam_fault fault);

struct jam_damage {
  std::string path;      // the file at fault
  jam_fault fault = jam_fault::unreadable;
  int64_t offset = -1;   // where in that file, -1 when nowhere in particular
  uint32_t message = 0;  // the message concerned, 0 when none
  int error = 0;         // the disk's reason for missing_file and unreadable
};

// "'tech.jdx' at offset 16 (message 3): an index record points outside the message
// headers": the file, the place and the fault (and the disk's reason), as raw as the path.
std::string jam_damage_text(const jam_damage& d);

// How long a writer waits for another one's lock of a base before it gives up.
constexpr int JAM_LOCK_WAIT_MS = 10000;

// ---- records to bytes and back ----
std::array<uint8_t, JAM_BASE_HEADER_SIZE> encode_base_header(const jam_base_header& h);
// From the first 1024 bytes; short_base_header or bad_signature when they are not one.
std::optional<jam_fault> decode_base_header(std::span<const uint8_t> bytes, jam_base_header& h);

// The bytes of the subfields as encoded (SubfieldLen).
uint32_t subfield_length(const jam_message_header& h);
// Appends the 76 bytes and the subfields to `out`.
void append_message_header(const jam_message_header& h, std::string& out);
// The 76 fixed bytes (subfields left empty); the SubfieldLen they give in `subfield_len`.
std::optional<jam_fault> decode_message_fixed(std::span<const uint8_t> bytes,
                                              jam_message_header& h, uint32_t& subfield_len);
// The subfields of exactly `bytes` (SubfieldLen bytes) into h.subfields.
std::optional<jam_fault> decode_subfields(std::span<const uint8_t> bytes, jam_message_header& h);

void encode_index_record(const jam_index_record& r, uint8_t* out);   // 8 bytes
jam_index_record decode_index_record(const uint8_t* in);             // 8 bytes
void encode_lastread_record(const jam_lastread_record& r, uint8_t* out);  // 16 bytes
jam_lastread_record decode_lastread_record(const uint8_t* in);            // 16 bytes

// The first subfield of kind `id`; nullptr when there is none.
const jam_subfield_record* find_subfield(const jam_message_header& h, jam_subfield id);

// ---- reading from the files ----
// Reads exactly n bytes at `offset` of f; false when the file holds fewer or a read
// fails.
bool read_exact(file& f, int64_t offset, void* buf, size_t n);

// Reads the message header at `offset` of the open .jhr `jhr`, whose size is
// `jhr_size`: index_past_end when the offset is not past the base header and inside
// the file, header_past_end, header_signature, subfields_past_end, subfield_overrun,
// unreadable as they apply.
std::optional<jam_fault> read_message_header(file& jhr, int64_t jhr_size, uint32_t offset,
                                             jam_message_header& h);
// The same through `read(offset, buf, n)`, true when it read all n bytes: for a reader
// that keeps the file's bytes its own way.
template <class Read>
std::optional<jam_fault> read_message_header_by(Read&& read, int64_t jhr_size, uint32_t offset,
                                                jam_message_header& h) {
  if (offset < JAM_BASE_HEADER_SIZE || offset >= jhr_size) return jam_fault::index_past_end;
  if (jhr_size - offset < static_cast<int64_t>(JAM_MSG_HEADER_SIZE)) return jam_fault::header_past_end;
  uint8_t fixed[JAM_MSG_HEADER_SIZE];
  if (!read(static_cast<int64_t>(offset), fixed, sizeof fixed)) return jam_fault::unreadable;
  uint32_t subfield_len = 0;
  if (auto fault = decode_message_fixed(fixed, h, subfield_len)) return fault;
  int64_t after = static_cast<int64_t>(offset) + static_cast<int64_t>(JAM_MSG_HEADER_SIZE);
  if (subfield_len > jhr_size - after) return jam_fault::subfields_past_end;
  std::vector<uint8_t> sub(subfield_len);
  if (subfield_len > 0 && !read(after, sub.data(), sub.size())) return jam_fault::unreadable;
  return decode_subfields(sub, h);
}

// Checks the base `base` (path without extension) as a whole: all four files there, the
// base header, the sizes of the index and last-read files, every index record pointing
// at a whole message header of its number whose text lies inside .jdt. ActiveMsgs is
// not checked: a writer stopped between the index and the base header leaves it one
// off. Reads each header once,
// never more than the files hold. Nothing when the base is sound.
std::optional<jam_damage> check_jam_base(disk& fs, std::string_view base);

}  // namespace zv
