/*
 * Converts a Fido message into a JAM header, subfields and text, and back. On the way in, the
 * fixed header is decoded first, then the text is walked line by line and sorted into subfields, a
 * list held back for the end, and the stored text. On the way back, one pass over the subfields
 * fills the header fields and rebuilds the lines that go before and after the text. Both
 * directions read the same two tables, one of attribute bits and one of kludge tags, so an entry
 * changed there changes both. Nothing is kept between calls.
 */
#include "msgstore/jam_message.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/bytes.h"
#include "ftn/address.h"
#include "ftn/date_text.h"

namespace zv {

namespace {

// Fido bit, JAM bit.
constexpr std::pair<uint16_t, uint32_t> ATTRIBUTE_PAIRS[] = {
    {MSG_PRIVATE, JAM_PRIVATE},         {MSG_CRASH, JAM_CRASH},
    {MSG_RECEIVED, JAM_READ},           {MSG_SENT, JAM_SENT},
    {MSG_FILE_ATTACHED, JAM_FILEATTACH}, {MSG_IN_TRANSIT, JAM_INTRANSIT},
    {MSG_ORPHAN, JAM_ORPHAN},           {MSG_KILL_SENT, JAM_KILLSENT},
    {MSG_LOCAL, JAM_LOCAL},             {MSG_HOLD, JAM_HOLD},
    {MSG_FILE_REQUEST, JAM_FILEREQUEST}, {MSG_RETURN_RECEIPT_REQUEST, JAM_RECEIPTREQ},
    {MSG_AUDIT_REQUEST, JAM_CONFIRMREQ},
};

// The kludges with a subfield of their own: the tag as the text writes it (with what
// separates it from the value) and the subfield.
struct kludge_kind {
  std::string_view tag;
  jam_subfield id;
};
constexpr kludge_kind OWN_SUBFIELDS[] = {
    {"MSGID: ", jam_subfield::msgid}, {"REPLY: ", jam_subfield::replyid},
    {"PID: ", jam_subfield::pid},     {"FLAGS ", jam_subfield::flags},
    {"TZUTC: ", jam_subfield::tz_utc},
};

// Strips spaces and tabs at both ends; a blank string comes out empty. The result is a view into
// the caller's text, not a copy.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The value after "TAG:" (or "TAG " for FLAGS) when `line` (without ^A) is that kludge.
bool kludge_of(std::string_view line, std::string_view tag, std::string_view& value) {
  // The name ends at the tag's first colon or space, and that separator decides what must follow
  // it in the line. With "MSGID: " the name is MSGID, so "MSGIDX: a" is refused because X stands
  // where the colon must be.
  std::string_view name = tag.substr(0, tag.find_first_of(": "));
  if (!line.starts_with(name)) return false;
  std::string_view rest = line.substr(name.size());
  if (tag[name.size()] == ':') {
    if (!rest.starts_with(':')) return false;
    rest.remove_prefix(1);
  } else if (!rest.empty() && rest.front() != ' ') {
    // A tag without a colon needs a space or the end of the line after its name, so a longer word
    // that begins with FLAGS does not match.
    return false;
  }
  value = trim(rest);
  return true;
}

void add(jam_message_header& h, jam_subfield id, std::string_view data) {
  h.subfields.push_back({id, 0, std::string(data)});
}

// Days since 1970-01-01 of a civil date (month 1..12).
int64_t days_from_civil(int64_t y, int m, int d) {
  // The year is counted from March, which puts the leap day at its very end. January and February
  // therefore belong to the year before: 1970-01-01 is worked out with y = 1969.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days. For 1970-01-01 era is 4 and doe is 135080, so 584388 +
  // 135080 - 719468 gives day 0.
  return era * 146097 + doe - 719468;
}

// The net and node of an address subfield into the 2D header fields; left alone when it
// does not read.
void take_net_node(std::string_view address, int16_t& net, int16_t& node) {
  ftn_address a;
  address_context ctx;
  // Both fields are written only after the whole address has parsed, so net and node never come
  // from different addresses.
  if (parse_address(address, ctx, a) != address_result::ok) return;
  net = a.net;
  node = a.node;
}

}  // namespace

uint32_t jam_attributes(uint16_t fido) {
  uint32_t out = 0;
  for (auto [f, j] : ATTRIBUTE_PAIRS)
    if (fido & f) out |= j;
  return out;
}

uint16_t fido_attributes(uint32_t jam) {
  uint16_t out = 0;
  for (auto [f, j] : ATTRIBUTE_PAIRS)
    if (jam & j) out = static_cast<uint16_t>(out | f);
  return out;
}

uint32_t jam_date(std::string_view fido_date_text_in) {
  date_text_fields f;
  if (!read_date_text(fido_date_text_in, f)) return 0;
  int month = month_index(f.month);
  if (month < 0 || f.day < 1 || f.day > 31 || f.hour < 0 || f.hour > 23 || f.minute < 0 ||
      f.minute > 59 || f.second < 0 || f.second > 59)
    return 0;
  long year = f.year;
  // Two-digit years turn at 80: 79 becomes 2079 and 80 becomes 1980. Years of three digits or more
  // are taken as written and must pass the range check below.
  if (year >= 0 && year < 100) year += year < 80 ? 2000 : 1900;
  if (year < 1970 || year > 2105) return 0;
  int64_t s = days_from_civil(year, month + 1, static_cast<int>(f.day)) * 86400 + f.hour * 3600 +
              f.minute * 60 + f.second;
  // The sum is kept in 64 bits so that it can be compared with the 32-bit limit before it is
  // narrowed.
  return s < 0 || s > 0xFFFFFFFFll ? 0 : static_cast<uint32_t>(s);
}

std::string fido_date(uint32_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  // Civil date from days since 1970 (the inverse of days_from_civil).
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  // The corrections keep a leap day in the year it closes: day 1460 of an era gives (1460 - 1) /
  // 365 = 3, where a plain division would give 4.
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // Moves January and February back into the calendar year. For 1709251199, doe is 8765, yoe 23,
  // doy 365 and mp 11, which gives 29 February, and 23 + 2000 + 1 = 2024.
  int64_t year = yoe + era * 400 + (month <= 2);
  return fido_date_text(day, month - 1, static_cast<int>(year % 100), static_cast<int>(rest / 3600),
                        static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
}

jam_message jam_from_fido(std::span<const uint8_t> bytes, uint32_t processed) {
  std::array<uint8_t, MSG_HEADER_SIZE> raw{};
  std::memcpy(raw.data(), bytes.data(), std::min(bytes.size(), raw.size()));
  msg_header fh;
  decode_header(raw, fh);
  std::string_view text;
  if (bytes.size() > MSG_HEADER_SIZE)
    text = std::string_view(reinterpret_cast<const char*>(bytes.data()) + MSG_HEADER_SIZE,
                            bytes.size() - MSG_HEADER_SIZE);
  // A stored text may end in NULs; they are no part of it.
  while (!text.empty() && text.back() == '\0') text.remove_suffix(1);

  jam_message m;
  jam_message_header& h = m.header;
  h.times_read = static_cast<uint16_t>(fh.times_read);
  h.cost = static_cast<uint16_t>(fh.cost);
  h.reply_to = fh.reply_to > 0 ? static_cast<uint32_t>(fh.reply_to) : 0;
  h.reply_1st = fh.next_reply > 0 ? static_cast<uint32_t>(fh.next_reply) : 0;
  h.attribute = jam_attributes(fh.attribute) | JAM_TYPEECHO;
  // At most 19 characters are read, the length of "05 Jan 27  14:07:09", so the field needs no
  // closing NUL.
  h.date_written = jam_date(std::string_view(fh.date_time, strnlen(fh.date_time, 19)));
  h.date_processed = processed;
  // These three are added even when empty and must stay first: the OADDRESS insertion below counts
  // on exactly three subfields in front of it.
  add(h, jam_subfield::sender, field_text(fh.from_user));
  add(h, jam_subfield::receiver, field_text(fh.to_user));
  add(h, jam_subfield::subject, field_text(fh.subject));

  std::vector<jam_subfield_record> tail;  // SEEN-BY and PATH, after the others
  std::string_view msgid, origin_line;
  size_t pos = 0;
  while (pos < text.size()) {
    // A line break written CR LF (as EXPORT writes the Origin and SEEN-BY block it adds
    // to a stored message) is one break: a JAM text's lines end in CR alone.
    if (pos > 0 && text[pos] == '\n' && text[pos - 1] == '\r') {
      ++pos;
      continue;
    }
    size_t end = text.find('\r', pos);
    // `next` steps over the CR while `line` leaves it out. A last line without a CR runs to the
    // end of the text.
    size_t next = end == std::string_view::npos ? text.size() : end + 1;
    std::string_view line = text.substr(pos, (end == std::string_view::npos ? text.size() : end) - pos);
    bool kludge = true;
    std::string_view value;
    if (line.starts_with("SEEN-BY:")) {
      tail.push_back({jam_subfield::seen_by, 0, std::string(trim(line.substr(8)))});
    } else if (line.starts_with("\x01PATH:")) {
      tail.push_back({jam_subfield::path, 0, std::string(trim(line.substr(6)))});
    } else if (line.starts_with('\x01')) {
      std::string_view body = line.substr(1);
      bool own = false;
      for (const kludge_kind& k : OWN_SUBFIELDS) {
        if (!kludge_of(body, k.tag, value)) continue;
        add(h, k.id, value);
        if (k.id == jam_subfield::msgid) {
          // The first MSGID with a value sets the header CRC and serves as the address fallback.
          // Later ones still become subfields.
          if (msgid.empty()) h.msgid_crc = jam_crc(value), msgid = value;
        } else if (k.id == jam_subfield::replyid && h.reply_crc == JAM_NO_CRC) {
          h.reply_crc = jam_crc(value);
        }
        own = true;
        break;
      }
      // The body keeps its own tag and loses only the ^A, so fido_from_jam can write it back
      // without knowing the kludge.
      if (!own) add(h, jam_subfield::fts_kludge, body);
    } else {
      kludge = false;
      // The Origin line also stays in the text; when there are several, the last one supplies the
      // address.
      if (line.starts_with(" * Origin:")) origin_line = line;
    }
    // The empty lines that close a SEEN-BY block are no text: the block comes back
    // after the text.
    if (!kludge && line.empty() && !tail.empty()) kludge = true;
    // Copies from the original bytes with the CR included, so a last line without one is stored
    // without one.
    if (!kludge) m.text.append(text.substr(pos, next - pos));
    pos = next;
  }

  // OADDRESS: the Origin line's address; without a zone there, the MSGID's.
  std::optional<ftn_address> from = origin_line.empty() ? std::nullopt : origin_line_address(origin_line);
  ftn_address id_address;
  address_context ctx;
  bool id_ok = !msgid.empty() &&
               parse_address(msgid.substr(0, msgid.find(' ')), ctx, id_address) == address_result::ok;
  // The MSGID lends its zone only when same_node accepts both addresses: Origin 5020/200 with
  // MSGID 2:5020/200 becomes 2:5020/200.
  if (from && from->zone == 0 && id_ok && id_address.same_node(*from)) from->zone = id_address.zone;
  if (!from && id_ok) from = id_address;
  if (from) {
    // Goes in right after sender, receiver and subject, ahead of the kludges already collected.
    h.subfields.insert(h.subfields.begin() + 3,
                       {jam_subfield::oaddress, 0,
                        from->zone != 0 ? format_address(*from) : format_net_node(*from)});
  }
  for (jam_subfield_record& s : tail) h.subfields.push_back(std::move(s));
  return m;
}

std::string fido_from_jam(const jam_message_header& h, std::string_view text) {
  msg_header fh;
  std::string kludges, tail;
  // A subfield that fills a header field overwrites what an earlier one of the same kind set,
  // while those that become lines add up in stored order.
  for (const jam_subfield_record& s : h.subfields) {
    switch (s.id) {
      case jam_subfield::sender: set_field(fh.from_user, s.data); break;
      case jam_subfield::receiver: set_field(fh.to_user, s.data); break;
      case jam_subfield::subject: set_field(fh.subject, s.data); break;
      case jam_subfield::oaddress: take_net_node(s.data, fh.orig_net, fh.orig_node); break;
      case jam_subfield::daddress: take_net_node(s.data, fh.dest_net, fh.dest_node); break;
      case jam_subfield::seen_by: tail += "SEEN-BY: " + s.data + "\r"; break;
      case jam_subfield::path: tail += "\x01PATH: " + s.data + "\r"; break;
      case jam_subfield::fts_kludge: kludges += "\x01" + s.data + "\r"; break;
      default:
        // The table's tag brings its own separator, so TZUTC with "0100" becomes "TZUTC: 0100". A
        // subfield that is not in the table adds nothing to the Fido bytes.
        for (const kludge_kind& k : OWN_SUBFIELDS)
          if (k.id == s.id) kludges += "\x01" + std::string(k.tag) + s.data + "\r";
        break;
    }
  }
  // Counters are held at 32767, since a larger value would turn negative in the signed 16-bit
  // field.
  fh.times_read = static_cast<int16_t>(std::min<uint32_t>(h.times_read, 32767));
  fh.cost = static_cast<int16_t>(std::min<uint32_t>(h.cost, 32767));
  // A message number over the limit becomes 0 instead of being cut down to the number of some
  // other message.
  fh.reply_to = static_cast<int16_t>(h.reply_to <= MAX_MESSAGE_NUMBER ? h.reply_to : 0);
  fh.next_reply = static_cast<int16_t>(h.reply_1st <= MAX_MESSAGE_NUMBER ? h.reply_1st : 0);
  fh.attribute = fido_attributes(h.attribute);
  set_field(fh.date_time, fido_date(h.date_written));

  std::string out(MSG_HEADER_SIZE, '\0');
  encode_header(fh, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(out.data()),
                                                        MSG_HEADER_SIZE));
  out += kludges;
  out.append(text);
  // Closes an unfinished last line so that SEEN-BY starts on its own line. With no kludges and no
  // text, `out` ends in a header byte, not a line, and gets no CR.
  if (!tail.empty() && !out.empty() && out.back() != '\r' && out.size() > MSG_HEADER_SIZE) out += '\r';
  out += tail;
  return out;
}

}  // namespace zv
