// One message between its two shapes: the bytes of a Fido stored message (190-byte
// header, then the text with its kludge lines inline), as the commands read and write
// every message, and a JAM message header with its subfields plus the text kept in
// .jdt, with the kludges taken out.
//
// Into JAM: the names and the subject become subfields; ^AMSGID, ^AREPLY (with their
// CRCs in the header), ^APID, ^AFLAGS and ^ATZUTC get their own subfields, SEEN-BY and
// ^APATH lines one subfield each, every other ^A line an FTSKLUDGE subfield, in the
// order met; what is left is the text. The date text becomes DateWritten (the writer's
// local time as seconds, as JAM keeps it), the Origin line's address OADDRESS (else
// the MSGID's), the Fido attribute bits their JAM bits (TYPEECHO added).
//
// Back to Fido: the kludge subfields in front of the text, in their stored order, the
// SEEN-BY and PATH lines after it. A message written by zv comes back with the same
// text when its kludges stood in front and its SEEN-BY and PATH lines at the end; the
// date text comes back in the Fido form of its stamp.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "ftn/msg_header.h"
#include "msgstore/jam_format.h"

namespace zv {

struct jam_message {
  jam_message_header header;  // text_offset, text_length and message_number left 0
  std::string text;           // for .jdt
};

// The Fido bytes (header and text; fewer than 190 bytes read as a zero-padded header)
// as a JAM message. `processed` is DateProcessed.
jam_message jam_from_fido(std::span<const uint8_t> bytes, uint32_t processed);

// The Fido bytes of a JAM header and its text.
std::string fido_from_jam(const jam_message_header& h, std::string_view text);

// The Fido attribute word as JAM bits and back (bits one side lacks are dropped).
uint32_t jam_attributes(uint16_t fido);
uint16_t fido_attributes(uint32_t jam);

// A Fido date text read as seconds since 1970 of that wall-clock time; 0 when it does
// not read. And those seconds as the Fido date text.
uint32_t jam_date(std::string_view fido_date);
std::string fido_date(uint32_t jam_seconds);

}  // namespace zv
