// Message dates in seconds, text CRCs and the duplicate signature of a message.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "ftn/msg_header.h"

namespace zv {

// The date seconds of a header whose date cannot be read.
constexpr int32_t NO_DATE = 1000000000;

// What the duplicate check compares: two copies of one message have equal signatures,
// whatever SEEN-BY and PATH lines each route gave them. Ten bytes, as ZELVDUPS.DAT
// stores them.
struct msg_signature {
  int32_t date_seconds = 0;
  // 48 bits of a hash of the message's MSGID when it has one, so that messages whose
  // MSGIDs differ never match; with the CRCs of its addressee and subject, which routes
  // leave alone, so that a MSGID that its writer gave twice does not make two messages
  // one. Without a MSGID: of the CRCs of its sender, addressee and subject and of its
  // text before the SEEN-BY lines (kludge lines, line ends and blanks at line ends left
  // out, as routes change them), so that two messages that say different things never
  // match either.
  std::array<uint8_t, 6> key{};
  bool operator==(const msg_signature&) const = default;
};

// CRC-16/XMODEM of the upper-cased text, at most its first 41 characters, up to a NUL.
uint16_t text_crc(std::string_view text);
// Date seconds of a header (from its DOS stamp when marked, else its date text).
int32_t date_to_seconds(const msg_header& h);
// text_crc of the subject after one leading reply prefix ("Re: " in any case).
uint16_t subject_crc(const msg_header& h);
// The signature of a message from its header and its text (as stored: after the AREA
// line).
msg_signature make_signature(const msg_header& h, std::string_view text);

}  // namespace zv
