/*
 * Checks the JAM record encoders and decoders and the whole-base check against fixed bytes and
 * numbers. The record tests encode a value, look at single bytes at their offsets and decode the
 * result again, so a mistake shared by writer and reader still shows. The base tests start from
 * `sample_header`, from which `sample_base` builds the four files as strings; a test may damage
 * these before `put` hands them to a memory disk for `check_jam_base`. The offsets poked into
 * those strings are the same ones the record tests pin down, so a change of layout touches both.
 */
#include "msgstore/jam_format.h"

#include <gtest/gtest.h>

#include "base/bytes.h"
#include "testing/memory_disk.h"

namespace zv {
namespace {

// The expected values are literals, not computed, because index and last-read records store these
// CRCs on disk. With no final inversion, "" leaves the start value 0xFFFFFFFF untouched, which is
// JAM_NO_CRC.
TEST(JamCrc, KnownNames) {
  struct row {
    const char* text;
    uint32_t crc;
  };
  const row rows[] = {
      {"All", 0xC4E78E22}, {"Sysop", 0x754FADB6}, {"Bob", 0x0A344EBF},
      {"", 0xFFFFFFFF},    {"2:200/2.0 3c467b00", 0x79900F41},
      {"ALL", 0xC4E78E22},  // only A-Z are lowered, so case does not matter
  };
  for (const row& r : rows) EXPECT_EQ(jam_crc(r.text), r.crc) << r.text;
  // Bytes above 127 are taken as they are, not lowered.
  EXPECT_NE(jam_crc("\xC4"), jam_crc("\xE4"));
}

// Only the extension is fixed to lower case; the base keeps its own case, as "Tech" shows.
TEST(JamFilePath, LowerCaseExtensions) {
  EXPECT_EQ(jam_file_path("/srv/jam/Tech", jam_file::header), "/srv/jam/Tech.jhr");
  EXPECT_EQ(jam_file_path("tech", jam_file::text), "tech.jdt");
  EXPECT_EQ(jam_file_path("tech", jam_file::index), "tech.jdx");
  EXPECT_EQ(jam_file_path("tech", jam_file::lastread), "tech.jlr");
}

TEST(JamRecords, BaseHeaderBytesAndRoundTrip) {
  jam_base_header h;
  h.date_created = 0x11223344;
  h.mod_counter = 7;
  h.active_msgs = 3;
  h.base_msg_num = 0x01020304;
  h.reserved[0] = 0xAB;  // another tool's mark is kept as found
  auto bytes = encode_base_header(h);
  // The explicit length 4 matters: without it the string would end before the NUL that belongs to
  // the signature.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), std::string("JAM\0", 4));
  EXPECT_EQ(bytes[4], 0x44);
  EXPECT_EQ(bytes[7], 0x11);
  EXPECT_EQ(get_u32(&bytes[16]), JAM_NO_CRC);
  EXPECT_EQ(bytes[20], 0x04);
  EXPECT_EQ(bytes[24], 0xAB);
  jam_base_header back;
  ASSERT_FALSE(decode_base_header(bytes, back));
  EXPECT_EQ(back.date_created, h.date_created);
  EXPECT_EQ(back.mod_counter, 7u);
  EXPECT_EQ(back.active_msgs, 3u);
  EXPECT_EQ(back.base_msg_num, h.base_msg_num);
  EXPECT_EQ(back.reserved, h.reserved);

  // The fourth signature byte is the NUL, so spoiling it shows that "JAM" alone is not enough.
  bytes[3] = 'X';
  EXPECT_EQ(decode_base_header(bytes, back), jam_fault::bad_signature);
  // The signature is still spoiled here, so this also fixes the order: the length is judged before
  // the signature.
  EXPECT_EQ(decode_base_header(std::span(bytes).first(1023), back), jam_fault::short_base_header);
}

// A header with the awkward subfields in it: one with empty data and one of a kind outside the
// enum. It encodes to 163 bytes, 76 fixed and 87 of subfields. `sample_base` replaces the number
// and the text position; the other values stay the same in each message.
jam_message_header sample_header() {
  jam_message_header h;
  h.msgid_crc = jam_crc("2:5020/200 12345678");
  h.reply_to = 4;
  h.reply_1st = 9;
  h.reply_next = 6;
  h.date_written = 0x5F000000;
  h.message_number = 5;
  h.attribute = JAM_TYPEECHO | JAM_LOCAL;
  h.text_offset = 100;
  h.text_length = 20;
  h.subfields = {{jam_subfield::sender, 0, "Ada"},
                 {jam_subfield::receiver, 0, "All"},
                 {jam_subfield::subject, 0, ""},
                 {jam_subfield::msgid, 0, "2:5020/200 12345678"},
                 {static_cast<jam_subfield>(4711), 0, "unknown kinds are kept"}};
  return h;
}

TEST(JamRecords, MessageHeaderBytesAndRoundTrip) {
  jam_message_header h = sample_header();
  std::string out;
  append_message_header(h, out);
  // Each subfield costs 8 bytes plus its data, with no padding: 11 + 11 + 8 + 27 + 30 = 87. The
  // empty subject still takes its 8.
  uint32_t sub = (8 + 3) + (8 + 3) + 8 + (8 + 19) + (8 + 22);
  EXPECT_EQ(subfield_length(h), sub);
  ASSERT_EQ(out.size(), JAM_MSG_HEADER_SIZE + sub);
  auto* p = reinterpret_cast<const uint8_t*>(out.data());
  EXPECT_EQ(out.substr(0, 4), std::string("JAM\0", 4));
  EXPECT_EQ(get_u16(p + 4), 1);
  EXPECT_EQ(get_u32(p + 8), sub);
  EXPECT_EQ(get_u32(p + 24), 4u);
  EXPECT_EQ(get_u32(p + 48), 5u);
  EXPECT_EQ(get_u32(p + 52), 0x01000001u);
  EXPECT_EQ(get_u32(p + 68), JAM_NO_CRC);
  EXPECT_EQ(get_u16(p + 76), 2);       // first subfield: SENDERNAME
  EXPECT_EQ(get_u32(p + 80), 3u);      // its length
  EXPECT_EQ(out.substr(84, 3), "Ada");  // no terminator

  jam_message_header back;
  uint32_t len = 0;
  auto bytes = std::span(p, out.size());
  // More than 76 bytes may be passed; the subfields are decoded by a separate call, which needs
  // exactly the SubfieldLen bytes.
  ASSERT_FALSE(decode_message_fixed(bytes, back, len));
  EXPECT_EQ(len, sub);
  ASSERT_FALSE(decode_subfields(bytes.subspan(JAM_MSG_HEADER_SIZE), back));
  std::string again;
  // Comparing the bytes of a second encoding covers every encoded field at once, the unknown kind
  // included.
  append_message_header(back, again);
  EXPECT_EQ(again, out);
  ASSERT_NE(find_subfield(back, jam_subfield::msgid), nullptr);
  EXPECT_EQ(find_subfield(back, jam_subfield::msgid)->data, "2:5020/200 12345678");
  EXPECT_EQ(find_subfield(back, jam_subfield::pid), nullptr);
}

TEST(JamRecords, DamagedMessageHeaderBytes) {
  jam_message_header h = sample_header();
  std::string out;
  append_message_header(h, out);
  auto* p = reinterpret_cast<const uint8_t*>(out.data());
  jam_message_header back;
  uint32_t len = 0;
  // One byte short of the fixed part.
  EXPECT_EQ(decode_message_fixed(std::span(p, 75), back, len), jam_fault::header_past_end);
  auto subs = std::span(p, out.size()).subspan(JAM_MSG_HEADER_SIZE);
  // A subfield cut in its 8-byte header or in its data, and one claiming 4 GB.
  EXPECT_EQ(decode_subfields(subs.first(5), back), jam_fault::subfield_overrun);
  // Ten bytes hold the whole 8-byte subfield header but only two of the three bytes of "Ada".
  EXPECT_EQ(decode_subfields(subs.first(10), back), jam_fault::subfield_overrun);
  // Eleven bytes are exactly the first subfield, so the changed length, at offset 4 of it, is the
  // only thing wrong.
  std::string huge = out.substr(JAM_MSG_HEADER_SIZE, 11);
  put_u32(reinterpret_cast<uint8_t*>(huge.data()) + 4, 0xFFFFFFF0);
  EXPECT_EQ(decode_subfields(std::span(reinterpret_cast<const uint8_t*>(huge.data()), huge.size()), back),
            jam_fault::subfield_overrun);
  // No bytes at all is a valid SubfieldLen of 0, not a cut subfield.
  EXPECT_TRUE(decode_subfields({}, back) == std::nullopt);
  EXPECT_TRUE(back.subfields.empty());
}

TEST(JamRecords, IndexAndLastRead) {
  uint8_t b[16];
  encode_index_record({jam_crc("All"), 1024}, b);
  EXPECT_EQ(get_u32(b), 0xC4E78E22u);
  EXPECT_EQ(get_u32(b + 4), 1024u);
  jam_index_record r = decode_index_record(b);
  EXPECT_EQ(r.header_offset, 1024u);
  EXPECT_FALSE(r.empty());
  // A default record is an empty slot, which `sample_base` relies on to delete one.
  EXPECT_TRUE(jam_index_record{}.empty());

  encode_lastread_record({jam_crc("Sysop"), 1, 40, 42}, b);
  EXPECT_EQ(get_u32(b + 12), 42u);
  jam_lastread_record l = decode_lastread_record(b);
  EXPECT_EQ(l.user_crc, 0x754FADB6u);
  EXPECT_EQ(l.user_id, 1u);
  EXPECT_EQ(l.last_read, 40u);
  EXPECT_FALSE(l.empty());
  EXPECT_TRUE(jam_lastread_record{}.empty());
}

// A base of `count` messages laid down byte by byte on the memory disk, messages
// numbered from `first`, the third index slot (when there is one) deleted.
struct sample_base {
  std::string jhr, jdt, jdx, jlr;
  std::vector<uint32_t> header_at;  // where each message header starts in jhr

  explicit sample_base(int count, uint32_t first = 1) {
    jam_base_header bh;
    bh.base_msg_num = first;
    bh.active_msgs = static_cast<uint32_t>(count);
    auto raw = encode_base_header(bh);
    jhr.assign(reinterpret_cast<const char*>(raw.data()), raw.size());
    for (int i = 0; i < count; ++i) {
      jam_message_header h = sample_header();
      h.message_number = first + static_cast<uint32_t>(i);
      std::string text = "Text of message " + std::to_string(i) + "\r";
      h.text_offset = static_cast<uint32_t>(jdt.size());
      h.text_length = static_cast<uint32_t>(text.size());
      jdt += text;
      // Both this offset and the text offset are taken before the append, while the string's size
      // is still the place where the new record will start. With 163-byte headers the places are
      // 1024, 1187, 1350 and so on.
      header_at.push_back(static_cast<uint32_t>(jhr.size()));
      append_message_header(h, jhr);
      uint8_t rec[8];
      jam_index_record r{jam_crc("All"), header_at.back()};
      // Only the index slot is given up; the header and text stay in their files and later
      // messages keep their numbers. `active_msgs` still counts this one, which the check does not
      // compare.
      if (i == 2) r = jam_index_record{};
      encode_index_record(r, rec);
      jdx.append(reinterpret_cast<const char*>(rec), sizeof rec);
    }
  }
  // An empty `jlr` is still put as a file, since a missing one is a fault.
  void put(memory_disk& d, const std::string& base) const {
    d.put(base + ".jhr", jhr);
    d.put(base + ".jdt", jdt);
    d.put(base + ".jdx", jdx);
    d.put(base + ".jlr", jlr);
  }
};

// Overwrites four bytes in place, little-endian; they must already lie inside `s`, which is not
// grown.
void set_u32(std::string& s, size_t at, uint32_t v) {
  put_u32(reinterpret_cast<uint8_t*>(s.data()) + at, v);
}

TEST(CheckJamBase, SoundBasesPass) {
  // 0 gives a bare base header with an empty index; 5 is the count that includes a deleted slot.
  for (int count : {0, 1, 5}) {
    memory_disk d;
    sample_base b(count);
    b.put(d, "/jam/tech");
    EXPECT_FALSE(check_jam_base(d, "/jam/tech")) << count;
  }
  memory_disk d;
  sample_base b(4, 1000);  // a packed base numbered from 1000
  // Two whole 16-byte records; the check looks at the size of this file, not at its users.
  b.jlr = std::string(32, '\0');
  b.put(d, "/jam/tech");
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
}

// Each case: what is done to a sound base of 5 messages, the file and fault reported,
// and where.
TEST(CheckJamBase, EachFaultNamesItsFileAndPlace) {
  struct row {
    const char* what;
    void (*damage)(sample_base&);
    const char* file;
    jam_fault fault;
    int64_t offset;  // -2: the second message's header offset
    uint32_t message;
  };
  // Offsets poked below: 20 in .jhr is BaseMsgNum; 12 in .jdx is the header offset of the second
  // record, which starts at 8, the place reported. Within a message header, 8 is SubfieldLen, 48
  // the number, 60 the text offset, and 80 the first subfield's length. Base number 0xFFFFFFFE
  // with five slots would end at 0x100000002. Text offset 0xFFFFFFF0 plus 18 bytes would wrap to 2
  // in 32 bits and seem to fit, so the sum must be made wider.
  const row rows[] = {
      {"no .jlr", nullptr, "/jam/tech.jlr", jam_fault::missing_file, -1, 0},
      {"short .jhr", [](sample_base& b) { b.jhr.resize(1000); }, "/jam/tech.jhr",
       jam_fault::short_base_header, 0, 0},
      {"signature", [](sample_base& b) { b.jhr[0] = 'j'; }, "/jam/tech.jhr", jam_fault::bad_signature, 0, 0},
      {"base number 0", [](sample_base& b) { set_u32(b.jhr, 20, 0); }, "/jam/tech.jhr",
       jam_fault::bad_base_number, 20, 0},
      {"numbers past 2^32", [](sample_base& b) { set_u32(b.jhr, 20, 0xFFFFFFFE); }, "/jam/tech.jhr",
       jam_fault::bad_base_number, 20, 0},
      {"index cut", [](sample_base& b) { b.jdx.pop_back(); }, "/jam/tech.jdx", jam_fault::index_size, 39, 0},
      {"last-read cut", [](sample_base& b) { b.jlr = "12345"; }, "/jam/tech.jlr", jam_fault::lastread_size, 5, 0},
      {"index past .jhr", [](sample_base& b) { set_u32(b.jdx, 12, 0x7FFFFFFF); }, "/jam/tech.jdx",
       jam_fault::index_past_end, 8, 2},
      {"index into the base header", [](sample_base& b) { set_u32(b.jdx, 12, 16); }, "/jam/tech.jdx",
       jam_fault::index_past_end, 8, 2},
      {"header cut", [](sample_base& b) { b.jhr.resize(b.header_at[4] + 50); }, "/jam/tech.jhr",
       jam_fault::header_past_end, -5, 5},
      {"header signature", [](sample_base& b) { b.jhr[b.header_at[1] + 1] = 'B'; }, "/jam/tech.jhr",
       jam_fault::header_signature, -2, 2},
      {"SubfieldLen past the end", [](sample_base& b) { set_u32(b.jhr, b.header_at[4] + 8, 0xFFFFFF00); },
       "/jam/tech.jhr", jam_fault::subfields_past_end, -5, 5},
      {"subfield past SubfieldLen", [](sample_base& b) { set_u32(b.jhr, b.header_at[1] + 80, 500); },
       "/jam/tech.jhr", jam_fault::subfield_overrun, -2, 2},
      {"text past .jdt", [](sample_base& b) { b.jdt.resize(b.jdt.size() - 1); }, "/jam/tech.jhr",
       jam_fault::text_past_end, -5, 5},
      {"text offset near 4 GB", [](sample_base& b) { set_u32(b.jhr, b.header_at[1] + 60, 0xFFFFFFF0); },
       "/jam/tech.jhr", jam_fault::text_past_end, -2, 2},
      {"wrong number", [](sample_base& b) { set_u32(b.jhr, b.header_at[1] + 48, 7); }, "/jam/tech.jhr",
       jam_fault::wrong_number, -2, 2},
  };
  // A fresh base for each row keeps one damage from hiding another, as the check reports a single
  // fault.
  for (const row& r : rows) {
    memory_disk d;
    sample_base b(5);
    if (r.damage) r.damage(b);
    b.put(d, "/jam/tech");
    // A missing file cannot be made by changing the strings, so the row without a damage function
    // removes it from the disk afterwards.
    if (!r.damage) {
      EXPECT_TRUE(d.remove("/jam/tech.jlr"));
    }
    std::optional<jam_damage> got = check_jam_base(d, "/jam/tech");
    ASSERT_TRUE(got) << r.what;
    EXPECT_EQ(got->path, r.file) << r.what;
    EXPECT_EQ(got->fault, r.fault) << r.what;
    // -2 and below stand for a message header: -2 gives header_at[1], -5 gives header_at[4]. -1 is
    // left alone, being the real "nowhere in particular" value.
    int64_t offset = r.offset <= -2 ? b.header_at[static_cast<size_t>(-r.offset - 1)] : r.offset;
    EXPECT_EQ(got->offset, offset) << r.what;
    EXPECT_EQ(got->message, r.message) << r.what;
    EXPECT_STRNE(jam_fault_text(got->fault), "") << r.what;
  }
}

TEST(CheckJamBase, DeletedSlotsAndDeletedHeadersAreNotChecked) {
  memory_disk d;
  sample_base b(5);
  // Slot 3 is empty; a deleted header keeps its old number and no text.
  uint32_t at = b.header_at[1];
  // The index still points at this header, so the deleted bit alone must excuse it: number 99 in
  // slot 2 would otherwise be wrong_number, and the text offset text_past_end.
  set_u32(b.jhr, at + 52, JAM_DELETED | JAM_TYPEECHO);
  set_u32(b.jhr, at + 48, 99);
  set_u32(b.jhr, at + 64, 0);
  set_u32(b.jhr, at + 60, 0xFFFFFFF0);
  b.put(d, "/jam/tech");
  EXPECT_FALSE(check_jam_base(d, "/jam/tech"));
}

}  // namespace
}  // namespace zv
