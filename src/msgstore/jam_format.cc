/*
 * Turns the records of a JAM base's files into structs and back, and checks a whole base on disk
 * for damage. The encoders and decoders work on plain byte buffers at fixed offsets, each pair
 * mirroring the other, so a field moved in one must move in both. A message header is decoded in
 * two steps: the fixed part first, which also yields the length of the subfield area, then that
 * area. Where a fault is returned, an empty result means success. `check_jam_base` ties the
 * decoders together, reading only and stopping at the first fault.
 */
#include "msgstore/jam_format.h"

#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "platform/system.h"

namespace zv {

namespace {

// Opens the base header and every message header alike. The zero is part of it, so it is compared
// as four bytes and not as a string.
constexpr uint8_t SIGNATURE[4] = {'J', 'A', 'M', 0};

// The CRC table of polynomial 0xEDB88320, made once at compile time.
constexpr std::array<uint32_t, 256> make_crc_table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    // Eight shifts, lowest bit first, give the entry for one byte value. For i = 128, seven shifts
    // bring c down to 1 and the eighth leaves 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[i] = c;
  }
  return t;
}
constexpr std::array<uint32_t, 256> CRC_TABLE = make_crc_table();

// Needs four readable bytes at `p`; the decoders check the size before they call it.
bool has_signature(const uint8_t* p) { return std::memcmp(p, SIGNATURE, 4) == 0; }

}  // namespace

// Loops because a read may give fewer bytes than asked for. The end of the file before `n` bytes
// is a failure just as an error is, and `buf` may then be partly filled.
bool read_exact(file& f, int64_t offset, void* buf, size_t n) {
  if (!f.seek(offset, seek_from::start)) return false;
  size_t got = 0;
  while (got < n) {
    long r = f.read(static_cast<uint8_t*>(buf) + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

std::string jam_file_path(std::string_view base, jam_file which) {
  const char* ext = which == jam_file::header ? ".jhr"
                    : which == jam_file::text ? ".jdt"
                    : which == jam_file::index ? ".jdx"
                                               : ".jlr";
  std::string p(base);
  p += ext;
  return p;
}

// Folds only ASCII A-Z, whatever the locale, so "Ada" and "ADA" give the same value while bytes
// from 0x80 up count as they are. The result is not inverted at the end as common CRC-32 does, so
// an empty text gives 0xFFFFFFFF.
uint32_t jam_crc(std::string_view text) {
  uint32_t c = 0xFFFFFFFFu;
  for (char ch : text) {
    uint8_t b = static_cast<uint8_t>(ch);
    if (b >= 'A' && b <= 'Z') b = static_cast<uint8_t>(b - 'A' + 'a');
    c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
  }
  return c;
}

const char* jam_fault_text(jam_fault fault) {
  switch (fault) {
    case jam_fault::missing_file: return "the file is missing";
    case jam_fault::unreadable: return "the file cannot be read";
    case jam_fault::short_base_header: return "the file is shorter than its 1024-byte base header";
    case jam_fault::bad_signature: return "the base header does not start with the JAM signature";
    case jam_fault::bad_base_number: return "the base header's first message number is out of range";
    case jam_fault::index_size: return "the index is not a whole number of 8-byte records";
    case jam_fault::lastread_size: return "the last-read file is not a whole number of 16-byte records";
    case jam_fault::index_past_end: return "an index record points outside the message headers";
    case jam_fault::header_past_end: return "a message header runs past the end of the file";
    case jam_fault::header_signature: return "a message header does not start with the JAM signature";
    case jam_fault::subfields_past_end: return "a message header's subfields run past the end of the file";
    case jam_fault::subfield_overrun: return "a subfield runs past the end of its message header";
    case jam_fault::text_past_end: return "a message text runs past the end of the file";
    case jam_fault::wrong_number: return "a message header's number is not its place in the index";
  }
  // Reached only by a value outside the cases above; without a `default`, a compiler can warn when
  // a new fault has no text.
  return "the base is damaged";
}

std::array<uint8_t, JAM_BASE_HEADER_SIZE> encode_base_header(const jam_base_header& h) {
  std::array<uint8_t, JAM_BASE_HEADER_SIZE> out{};
  uint8_t* p = out.data();
  std::memcpy(p, SIGNATURE, 4);
  put_u32(p + 4, h.date_created);
  put_u32(p + 8, h.mod_counter);
  put_u32(p + 12, h.active_msgs);
  put_u32(p + 16, h.password_crc);
  put_u32(p + 20, h.base_msg_num);
  // Reserved bytes are carried through as they were read, so rewriting the header keeps whatever
  // stood there.
  std::memcpy(p + 24, h.reserved.data(), h.reserved.size());
  return out;
}

// Leaves `h` untouched on a fault and ignores bytes after the header. The range of `base_msg_num`
// is not judged here, since it depends on the size of the index; `check_jam_base` does that.
std::optional<jam_fault> decode_base_header(std::span<const uint8_t> bytes, jam_base_header& h) {
  if (bytes.size() < JAM_BASE_HEADER_SIZE) return jam_fault::short_base_header;
  const uint8_t* p = bytes.data();
  if (!has_signature(p)) return jam_fault::bad_signature;
  h.date_created = get_u32(p + 4);
  h.mod_counter = get_u32(p + 8);
  h.active_msgs = get_u32(p + 12);
  h.password_crc = get_u32(p + 16);
  h.base_msg_num = get_u32(p + 20);
  std::memcpy(h.reserved.data(), p + 24, h.reserved.size());
  return std::nullopt;
}

// The size of the subfields as stored, each with its own 8-byte header: data of 3 and 5 bytes
// makes 11 + 13 = 24.
uint32_t subfield_length(const jam_message_header& h) {
  uint64_t n = 0;
  for (const jam_subfield_record& s : h.subfields) n += JAM_SUBFIELD_HEADER_SIZE + s.data.size();
  return static_cast<uint32_t>(n);
}

void append_message_header(const jam_message_header& h, std::string& out) {
  // Not zeroed, so the puts below must cover every byte up to the last field at 72.
  uint8_t p[JAM_MSG_HEADER_SIZE];
  std::memcpy(p, SIGNATURE, 4);
  put_u16(p + 4, h.revision);
  put_u16(p + 6, h.reserved_word);
  // Computed from the records written below, so the stored length agrees with what follows it.
  put_u32(p + 8, subfield_length(h));
  put_u32(p + 12, h.times_read);
  put_u32(p + 16, h.msgid_crc);
  put_u32(p + 20, h.reply_crc);
  put_u32(p + 24, h.reply_to);
  put_u32(p + 28, h.reply_1st);
  put_u32(p + 32, h.reply_next);
  put_u32(p + 36, h.date_written);
  put_u32(p + 40, h.date_received);
  put_u32(p + 44, h.date_processed);
  put_u32(p + 48, h.message_number);
  put_u32(p + 52, h.attribute);
  put_u32(p + 56, h.attribute2);
  put_u32(p + 60, h.text_offset);
  put_u32(p + 64, h.text_length);
  put_u32(p + 68, h.password_crc);
  put_u32(p + 72, h.cost);
  out.append(reinterpret_cast<const char*>(p), sizeof p);
  for (const jam_subfield_record& s : h.subfields) {
    uint8_t sh[JAM_SUBFIELD_HEADER_SIZE];
    put_u16(sh, static_cast<uint16_t>(s.id));
    put_u16(sh + 2, s.hi_id);
    put_u32(sh + 4, static_cast<uint32_t>(s.data.size()));
    out.append(reinterpret_cast<const char*>(sh), sizeof sh);
    out += s.data;
  }
}

// `subfield_len` is handed back apart from `h`, which does not keep it; the caller uses it to
// fetch the bytes for `decode_subfields`.
std::optional<jam_fault> decode_message_fixed(std::span<const uint8_t> bytes,
                                              jam_message_header& h, uint32_t& subfield_len) {
  if (bytes.size() < JAM_MSG_HEADER_SIZE) return jam_fault::header_past_end;
  const uint8_t* p = bytes.data();
  if (!has_signature(p)) return jam_fault::header_signature;
  h.revision = get_u16(p + 4);
  h.reserved_word = get_u16(p + 6);
  subfield_len = get_u32(p + 8);
  h.times_read = get_u32(p + 12);
  h.msgid_crc = get_u32(p + 16);
  h.reply_crc = get_u32(p + 20);
  h.reply_to = get_u32(p + 24);
  h.reply_1st = get_u32(p + 28);
  h.reply_next = get_u32(p + 32);
  h.date_written = get_u32(p + 36);
  h.date_received = get_u32(p + 40);
  h.date_processed = get_u32(p + 44);
  h.message_number = get_u32(p + 48);
  h.attribute = get_u32(p + 52);
  h.attribute2 = get_u32(p + 56);
  h.text_offset = get_u32(p + 60);
  h.text_length = get_u32(p + 64);
  h.password_crc = get_u32(p + 68);
  h.cost = get_u32(p + 72);
  // A caller may reuse one `h` for many messages, as `check_jam_base` does; without this the last
  // message's subfields would linger.
  h.subfields.clear();
  return std::nullopt;
}

// `bytes` must be exactly the subfield area, as it is read to its end. In 20 bytes, a first
// subfield with 5 bytes of data ends at 13, and the 7 left over cannot hold another header: an
// overrun. On a fault, `h` keeps the subfields decoded before it.
std::optional<jam_fault> decode_subfields(std::span<const uint8_t> bytes, jam_message_header& h) {
  h.subfields.clear();
  size_t at = 0;
  while (at < bytes.size()) {
    if (bytes.size() - at < JAM_SUBFIELD_HEADER_SIZE) return jam_fault::subfield_overrun;
    const uint8_t* p = bytes.data() + at;
    uint32_t len = get_u32(p + 4);
    size_t left = bytes.size() - at - JAM_SUBFIELD_HEADER_SIZE;
    // Compared with what is left rather than added to `at`, so a huge length cannot wrap round and
    // pass.
    if (len > left) return jam_fault::subfield_overrun;
    jam_subfield_record s;
    // An id this program has no name for keeps its number, and so is written back unchanged.
    s.id = static_cast<jam_subfield>(get_u16(p));
    s.hi_id = get_u16(p + 2);
    s.data.assign(reinterpret_cast<const char*>(p + JAM_SUBFIELD_HEADER_SIZE), len);
    h.subfields.push_back(std::move(s));
    at += JAM_SUBFIELD_HEADER_SIZE + len;
  }
  return std::nullopt;
}

void encode_index_record(const jam_index_record& r, uint8_t* out) {
  put_u32(out, r.user_crc);
  put_u32(out + 4, r.header_offset);
}

jam_index_record decode_index_record(const uint8_t* in) {
  return jam_index_record{get_u32(in), get_u32(in + 4)};
}

void encode_lastread_record(const jam_lastread_record& r, uint8_t* out) {
  put_u32(out, r.user_crc);
  put_u32(out + 4, r.user_id);
  put_u32(out + 8, r.last_read);
  put_u32(out + 12, r.high_read);
}

jam_lastread_record decode_lastread_record(const uint8_t* in) {
  return jam_lastread_record{get_u32(in), get_u32(in + 4), get_u32(in + 8), get_u32(in + 12)};
}

// Gives the first match only, without looking at `hi_id`. The pointer is into `h.subfields` and
// dies when that vector changes.
const jam_subfield_record* find_subfield(const jam_message_header& h, jam_subfield id) {
  for (const jam_subfield_record& s : h.subfields)
    if (s.id == id) return &s;
  return nullptr;
}

std::optional<jam_fault> read_message_header(file& jhr, int64_t jhr_size, uint32_t offset,
                                             jam_message_header& h) {
  return read_message_header_by(
      [&jhr](int64_t at, void* buf, size_t n) { return read_exact(jhr, at, buf, n); }, jhr_size,
      offset, h);
}

std::string jam_damage_text(const jam_damage& d) {
  std::string text = "'" + d.path + "'";
  // -1 as offset, 0 as message and 0 as error mean "none" and are left out. A full line reads:
  // '/jam/tech.jdx' at offset 8 (message 2): an index record points outside the message headers.
  if (d.offset >= 0) text += " at offset " + std::to_string(d.offset);
  if (d.message != 0) text += " (message " + std::to_string(d.message) + ")";
  text += std::string(": ") + jam_fault_text(d.fault);
  if (d.error != 0) text += " (" + error_text(d.error) + ")";
  return text;
}

// The order matters: sizes and base header are proved first, because the walk over the index
// relies on them. ActiveMsgs and the name CRCs are not compared with anything.
std::optional<jam_damage> check_jam_base(disk& fs, std::string_view base) {
  const std::string jhr_path = jam_file_path(base, jam_file::header);
  const std::string jdt_path = jam_file_path(base, jam_file::text);
  const std::string jdx_path = jam_file_path(base, jam_file::index);
  const std::string jlr_path = jam_file_path(base, jam_file::lastread);
  auto damage = [](const std::string& path, jam_fault fault, int64_t offset = -1,
                   uint32_t message = 0, int error = 0) {
    return jam_damage{path, fault, offset, message, error};
  };

  int64_t sizes[4];
  const std::string* paths[4] = {&jhr_path, &jdt_path, &jdx_path, &jlr_path};
  for (int i = 0; i < 4; ++i) {
    // These sizes are taken once, and all later bounds are checked against them. The text and
    // last-read files are judged by size alone and never opened.
    sizes[i] = fs.file_size(*paths[i]);
    if (sizes[i] < 0) return damage(*paths[i], jam_fault::missing_file, -1, 0, ENOENT);
  }
  const int64_t jhr_size = sizes[0], jdt_size = sizes[1], jdx_size = sizes[2], jlr_size = sizes[3];

  std::unique_ptr<file> jhr = fs.open(jhr_path, open_mode::read);
  if (!jhr) return damage(jhr_path, jam_fault::unreadable, -1, 0, fs.last_error());
  if (jhr_size < static_cast<int64_t>(JAM_BASE_HEADER_SIZE))
    return damage(jhr_path, jam_fault::short_base_header, 0);
  std::array<uint8_t, JAM_BASE_HEADER_SIZE> raw;
  if (!read_exact(*jhr, 0, raw.data(), raw.size()))
    return damage(jhr_path, jam_fault::unreadable, 0, 0, fs.last_error());
  jam_base_header bh;
  if (auto fault = decode_base_header(raw, bh)) return damage(jhr_path, *fault, 0);
  if (jdx_size % JAM_INDEX_RECORD_SIZE != 0) return damage(jdx_path, jam_fault::index_size, jdx_size);
  if (jlr_size % JAM_LASTREAD_RECORD_SIZE != 0)
    return damage(jlr_path, jam_fault::lastread_size, jlr_size);
  const uint64_t count = static_cast<uint64_t>(jdx_size) / JAM_INDEX_RECORD_SIZE;
  // The highest number, `base_msg_num + count - 1`, must fit 32 bits. With base number 0xFFFFFFFF
  // one record passes and two do not. Offset 20 is where the number stands in the base header.
  if (bh.base_msg_num == 0 || bh.base_msg_num + count > uint64_t{1} << 32)
    return damage(jhr_path, jam_fault::bad_base_number, 20);

  std::unique_ptr<file> jdx = fs.open(jdx_path, open_mode::read);
  if (!jdx) return damage(jdx_path, jam_fault::unreadable, -1, 0, fs.last_error());
  // The index is read in blocks, so that a large base costs no more memory than a block.
  constexpr uint64_t BLOCK = 4096;
  std::vector<uint8_t> block(BLOCK * JAM_INDEX_RECORD_SIZE);
  jam_message_header h;
  for (uint64_t first = 0; first < count; first += BLOCK) {
    uint64_t n = count - first < BLOCK ? count - first : BLOCK;
    int64_t at = static_cast<int64_t>(first * JAM_INDEX_RECORD_SIZE);
    if (!read_exact(*jdx, at, block.data(), n * JAM_INDEX_RECORD_SIZE))
      return damage(jdx_path, jam_fault::unreadable, at, 0, fs.last_error());
    for (uint64_t i = 0; i < n; ++i) {
      jam_index_record r = decode_index_record(block.data() + i * JAM_INDEX_RECORD_SIZE);
      if (r.empty()) continue;
      // The check of the base number above keeps this cast from losing bits. With base number 1,
      // record 3 of the second block is message 1 + 4096 + 3 = 4100.
      uint32_t number = static_cast<uint32_t>(bh.base_msg_num + first + i);
      int64_t record_at = at + static_cast<int64_t>(i * JAM_INDEX_RECORD_SIZE);
      if (auto fault = read_message_header(*jhr, jhr_size, r.header_offset, h)) {
        // A bad offset is the index's fault and is reported at its record; the other faults lie in
        // the header it points to. The system error is added only for a failed read, as it says
        // nothing about bad content.
        if (*fault == jam_fault::index_past_end) return damage(jdx_path, *fault, record_at, number);
        return damage(jhr_path, *fault, r.header_offset, number,
                      *fault == jam_fault::unreadable ? fs.last_error() : 0);
      }
      // A header marked deleted may carry another number; a live one must match its slot.
      if (h.message_number != number && !(h.attribute & JAM_DELETED))
        return damage(jhr_path, jam_fault::wrong_number, r.header_offset, number);
      // Added as 64-bit values: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 bits and pass. The
      // offset of an empty text is not looked at.
      if (h.text_length > 0 &&
          static_cast<int64_t>(h.text_offset) + static_cast<int64_t>(h.text_length) > jdt_size)
        return damage(jhr_path, jam_fault::text_past_end, r.header_offset, number);
    }
  }
  return std::nullopt;
}

}  // namespace zv
