// Messages for the tests of CONVERT.
#pragma once

#include <string>

#include "base/bytes.h"
#include "ftn/msg_header.h"

namespace zv::testing_support {

// An echomail message as this system stores one: its MSGID (named after the subject's
// first letter) and PID in front, SEEN-BY and PATH at the end, the header's origin that
// of its Origin line. The JAM shape keeps all of it.
inline std::string echo_message(const char* from, const char* subject, int reply_to, int next_reply,
                                uint16_t attribute = 0) {
  msg_header h;
  set_field(h.from_user, from);
  set_field(h.to_user, "All");
  set_field(h.subject, subject);
  set_field(h.date_time, "05 Jan 27  14:07:09");
  h.orig_net = 100;
  h.orig_node = 1;
  h.reply_to = static_cast<int16_t>(reply_to);
  h.next_reply = static_cast<int16_t>(next_reply);
  h.attribute = attribute;
  std::string bytes(MSG_HEADER_SIZE, '\0');
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(bytes.data()),
                                                       MSG_HEADER_SIZE));
  bytes += std::string("\x01MSGID: 1:100/1 0000000") + subject[0] + "\r\x01PID: test\rHello\r";
  bytes += "--- \r * Origin: Lakeside (1:100/1)\rSEEN-BY: 100/1 2\r\x01PATH: 100/1\r";
  return bytes;
}

}  // namespace zv::testing_support
