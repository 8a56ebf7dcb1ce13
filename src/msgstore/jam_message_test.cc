/*
 * Checks the conversion in both directions by building Fido bytes in memory, turning them into a
 * JAM message and comparing the subfields, the stored text and the bytes written back. One test
 * follows a complete echomail message through every step; the others run tables of short texts,
 * Origin lines, dates and attribute bits. No message base is opened, so each case depends only on
 * its own input.
 */
#include "msgstore/jam_message.h"

#include <gtest/gtest.h>

#include "base/bytes.h"

namespace zv {
namespace {

// Encodes a header and puts the text straight after it. The reply numbers are fixed at 3 and 9,
// which the echomail test looks for; header fields not set here keep their defaults.
std::string fido_bytes(const char* from, const char* to, const char* subject, const char* date,
                       uint16_t attribute, std::string_view text) {
  msg_header h;
  set_field(h.from_user, from);
  set_field(h.to_user, to);
  set_field(h.subject, subject);
  set_field(h.date_time, date);
  h.attribute = attribute;
  h.reply_to = 3;
  h.next_reply = 9;
  std::string out(MSG_HEADER_SIZE, '\0');
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(out.data()),
                                                       MSG_HEADER_SIZE));
  out += text;
  return out;
}

// Only a view: the string must outlive the span, so callers keep it in a named variable.
std::span<const uint8_t> span_of(const std::string& s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The literal is split before CHRS because C is a hex digit and would be read as part of the \x01
// escape. The kludges stand in front and SEEN-BY and PATH at the end, the layout that comes back
// byte for byte.
const char ECHO_TEXT[] =
    "\x01MSGID: 2:5020/200 3c467b00\r\x01REPLY: 2:5020/100 11111111\r\x01PID: zv 1\r"
    "\x01TZUTC: 0100\r\x01""CHRS: CP866 2\r"
    "Hello there\r--- \r * Origin: Tech station (2:5020/200)\r"
    "SEEN-BY: 5020/100 200\rSEEN-BY: 5030/1\r\x01PATH: 5020/200\r";

TEST(JamMessage, EchomailGoesIntoSubfieldsAndComesBackAsWritten) {
  std::string fido = fido_bytes("Ada Lovelace", "All", "Engines", "05 Jan 27  14:07:09",
                                MSG_LOCAL | MSG_SENT, ECHO_TEXT);
  jam_message m = jam_from_fido(span_of(fido), 1234);
  EXPECT_EQ(m.text, "Hello there\r--- \r * Origin: Tech station (2:5020/200)\r");
  struct want {
    jam_subfield id;
    const char* data;
  };
  // The order is checked as well as the data: the three names, then OADDRESS, then the kludges as
  // met, then SEEN-BY and PATH.
  const want subfields[] = {
      {jam_subfield::sender, "Ada Lovelace"},   {jam_subfield::receiver, "All"},
      {jam_subfield::subject, "Engines"},        {jam_subfield::oaddress, "2:5020/200"},
      {jam_subfield::msgid, "2:5020/200 3c467b00"}, {jam_subfield::replyid, "2:5020/100 11111111"},
      {jam_subfield::pid, "zv 1"},               {jam_subfield::tz_utc, "0100"},
      {jam_subfield::fts_kludge, "CHRS: CP866 2"}, {jam_subfield::seen_by, "5020/100 200"},
      {jam_subfield::seen_by, "5030/1"},         {jam_subfield::path, "5020/200"},
  };
  // An ASSERT, since the loop below indexes the subfields by the length of the expected list.
  ASSERT_EQ(m.header.subfields.size(), std::size(subfields));
  for (size_t i = 0; i < std::size(subfields); ++i) {
    EXPECT_EQ(m.header.subfields[i].id, subfields[i].id) << i;
    EXPECT_EQ(m.header.subfields[i].data, subfields[i].data) << i;
  }
  EXPECT_EQ(m.header.msgid_crc, jam_crc("2:5020/200 3c467b00"));
  EXPECT_EQ(m.header.reply_crc, jam_crc("2:5020/100 11111111"));
  EXPECT_EQ(m.header.attribute, JAM_LOCAL | JAM_SENT | JAM_TYPEECHO);
  EXPECT_EQ(m.header.reply_to, 3u);
  EXPECT_EQ(m.header.reply_1st, 9u);
  EXPECT_EQ(m.header.date_written, 1799158029u);  // 2027-01-05 14:07:09 as wall-clock seconds
  EXPECT_EQ(m.header.date_processed, 1234u);

  std::string back = fido_from_jam(m.header, m.text);
  EXPECT_EQ(back.substr(MSG_HEADER_SIZE), ECHO_TEXT);
  msg_header h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(span_of(back).first<MSG_HEADER_SIZE>()), h);
  EXPECT_STREQ(h.from_user, "Ada Lovelace");
  EXPECT_STREQ(h.subject, "Engines");
  EXPECT_EQ(field_text(h.date_time), "05 Jan 27  14:07:09");
  EXPECT_EQ(h.attribute, MSG_LOCAL | MSG_SENT);
  // fido_bytes never sets the origin net and node, so these values can only come from the OADDRESS
  // subfield.
  EXPECT_EQ(h.orig_net, 5020);
  EXPECT_EQ(h.orig_node, 200);
  EXPECT_EQ(h.reply_to, 3);
  EXPECT_EQ(h.next_reply, 9);
}

// Each case: the text of a message, its text in .jdt, and the text read back.
TEST(JamMessage, TextShapes) {
  struct row {
    const char* what;
    std::string_view text, stored, back;
  };
  using namespace std::literals;
  // The row with trailing NULs needs the sv suffix: a plain literal would be cut at its first NUL
  // and the case would test nothing.
  const row rows[] = {
      {"no kludges", "Just text\r", "Just text\r", "Just text\r"},
      {"no final CR", "Just text", "Just text", "Just text"},
      {"trailing NULs dropped", "Text\r\0\0"sv, "Text\r", "Text\r"},
      {"kludge after the text moves in front", "Text\r\x01Via 2:5020/1\r", "Text\r",
       "\x01Via 2:5020/1\rText\r"},
      {"SEEN-BY after a line without CR", "Text\rSEEN-BY: 1/2", "Text\r", "Text\rSEEN-BY: 1/2\r"},
      {"empty", "", "", ""},
      {"AREA line stays text", "AREA:TECH\r\x01MSGID: 1:2/3 4\rHi\r", "AREA:TECH\rHi\r",
       "\x01MSGID: 1:2/3 4\rAREA:TECH\rHi\r"},
      {"look-alikes are kludges of their own", "\x01MSGIDX: a\r\x01PIDX\r", "",
       "\x01MSGIDX: a\r\x01PIDX\r"},
      // The Origin and SEEN-BY block EXPORT adds to a stored message, its lines in CR LF.
      {"CR LF breaks of an added block", "Text\r\r\n--- \r * Origin: x (1:2/3)\r\nSEEN-BY: 2/3 4 \r\n\x01PATH: 2/3 \r\n\r\n",
       "Text\r\r--- \r * Origin: x (1:2/3)\r", "Text\r\r--- \r * Origin: x (1:2/3)\rSEEN-BY: 2/3 4\r\x01PATH: 2/3\r"},
      {"a lone LF stays text", "a\nb\r\n\nc\r", "a\nb\r\nc\r", "a\nb\r\nc\r"},
  };
  for (const row& r : rows) {
    std::string fido = fido_bytes("A", "B", "C", "01 Jan 90  00:00:00", 0, r.text);
    jam_message m = jam_from_fido(span_of(fido), 0);
    EXPECT_EQ(m.text, r.stored) << r.what;
    // Only the part after the header is compared, so the names and date given above do not matter
    // here.
    EXPECT_EQ(fido_from_jam(m.header, m.text).substr(MSG_HEADER_SIZE), r.back) << r.what;
  }
}

TEST(JamMessage, OriginAddressFallsBackToTheMsgid) {
  struct row {
    const char* text;
    const char* oaddress;  // "" for none
  };
  // In turn: a point is kept, a missing zone is taken from the MSGID, the MSGID stands in for a
  // missing Origin line, an address stays without a zone when nothing supplies one, and a MSGID
  // that is no address gives no subfield.
  const row rows[] = {
      {" * Origin: x (2:5020/200.7)\r", "2:5020/200.7"},
      {"\x01MSGID: 2:5020/200 1\r * Origin: x (5020/200)\r", "2:5020/200"},
      {"\x01MSGID: 2:5020/200 1\r", "2:5020/200"},
      {" * Origin: x (5020/200)\r", "5020/200"},
      {"\x01MSGID: <abc@host> 1\r", ""},
  };
  for (const row& r : rows) {
    std::string fido = fido_bytes("A", "B", "C", "", 0, r.text);
    jam_message m = jam_from_fido(span_of(fido), 0);
    const jam_subfield_record* o = find_subfield(m.header, jam_subfield::oaddress);
    // A missing subfield is compared as an empty string, which is how the rows write "none".
    EXPECT_EQ(o ? o->data : "", r.oaddress) << r.text;
  }
}

TEST(JamMessage, DatesAndAttributes) {
  // Two-digit years below 80 are 2000 to 2079, as everywhere in zv.
  EXPECT_EQ(jam_date("01 Jan 80  00:00:00"), 315532800u);
  // One day and one second after the stamp above: 315532800 + 86400 + 1.
  EXPECT_EQ(jam_date("02 Jan 80  00:00:01"), 315619201u);
  EXPECT_EQ(jam_date("01 Jan 79  00:00:00"), 3439756800u);
  EXPECT_EQ(jam_date("29 Feb 24  23:59:59"), 1709251199u);
  // The form with a weekday and no seconds reads as the same minute with seconds 0.
  EXPECT_EQ(jam_date("Tue  5 Jan 88 14:07"), jam_date("05 Jan 88  14:07:00"));
  EXPECT_EQ(jam_date("not a date"), 0u);
  EXPECT_EQ(jam_date("31 Foo 99  00:00:00"), 0u);
  // The first and last values are the start of 1980 and the last second of 2079, the whole span a
  // two-digit year can name.
  for (uint32_t s : {315532800u, 315619201u, 1709251199u, 1799158029u, 3471292799u})
    EXPECT_EQ(jam_date(fido_date(s)), s) << s;
  EXPECT_EQ(fido_date(1709251199u), "29 Feb 24  23:59:59");

  // Runs through all 16 bits: the cast drops the bit shifted out of the top, so `bit` becomes 0
  // and the loop ends.
  for (uint16_t bit = 1; bit != 0; bit = static_cast<uint16_t>(bit << 1)) {
    uint16_t back = fido_attributes(jam_attributes(bit));
    // These three bits have no partner in the pair table and are lost on the way; the other 13
    // must return unchanged.
    bool kept = bit != MSG_UNUSED_0400 && bit != MSG_IS_RETURN_RECEIPT && bit != MSG_FILE_UPDATE_REQUEST;
    EXPECT_EQ(back, kept ? bit : 0) << bit;
  }
  // TYPEECHO is absent here because jam_from_fido adds it, not the bit mapping.
  EXPECT_EQ(jam_attributes(MSG_LOCAL), JAM_LOCAL);
  EXPECT_EQ(fido_attributes(JAM_DELETED | JAM_TYPEECHO), 0);
}

}  // namespace
}  // namespace zv
