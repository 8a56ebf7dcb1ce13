// A stored netmail header for the PACK tests: from Ada at 100/1 to Bob at (net, node).
#pragma once

#include <string>

#include "base/bytes.h"
#include "ftn/msg_header.h"

namespace zv::pack_testing {

inline msg_header netmail_header(const std::string& subject, uint16_t attribute,
                                 int16_t dest_net = 1, int16_t dest_node = 2) {
  msg_header h;
  set_field(h.from_user, "Ada");
  set_field(h.to_user, "Bob");
  set_field(h.subject, subject);
  set_field(h.date_time, "05 Jan 26 14:07:09");
  h.orig_net = 100;
  h.orig_node = 1;
  h.dest_net = dest_net;
  h.dest_node = dest_node;
  h.attribute = attribute;
  return h;
}

}  // namespace zv::pack_testing
