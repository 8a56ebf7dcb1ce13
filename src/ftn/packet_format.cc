#include "ftn/packet_format.h"

#include <cstring>

#include "base/bytes.h"

namespace zv {

void decode_pkt_header(std::span<const uint8_t, PKT_HEADER_SIZE> raw, pkt_header& h) {
  const uint8_t* p = raw.data();
  h.orig_node = get_i16(p + 0);
  h.dest_node = get_i16(p + 2);
  h.year = get_i16(p + 4);
  h.month = get_i16(p + 6);
  h.day = get_i16(p + 8);
  h.hour = get_i16(p + 10);
  h.minute = get_i16(p + 12);
  h.second = get_i16(p + 14);
  h.baud = get_i16(p + 16);
  h.packet_type = get_i16(p + 18);
  h.orig_net = get_i16(p + 20);
  h.dest_net = get_i16(p + 22);
  h.product_code = p[24];
  h.product_rev = p[25];
  std::memcpy(h.password, p + 26, 8);
  h.orig_zone = get_i16(p + 34);
  h.dest_zone = get_i16(p + 36);
  std::memcpy(h.fill, p + 38, 16);
  h.product_data[0] = get_u16(p + 54);
  h.product_data[1] = get_u16(p + 56);
}

void encode_pkt_header(const pkt_header& h, std::span<uint8_t, PKT_HEADER_SIZE> raw) {
  uint8_t* p = raw.data();
  put_i16(p + 0, h.orig_node);
  put_i16(p + 2, h.dest_node);
  put_i16(p + 4, h.year);
  put_i16(p + 6, h.month);
  put_i16(p + 8, h.day);
  put_i16(p + 10, h.hour);
  put_i16(p + 12, h.minute);
  put_i16(p + 14, h.second);
  put_i16(p + 16, h.baud);
  put_i16(p + 18, h.packet_type);
  put_i16(p + 20, h.orig_net);
  put_i16(p + 22, h.dest_net);
  p[24] = h.product_code;
  p[25] = h.product_rev;
  std::memcpy(p + 26, h.password, 8);
  put_i16(p + 34, h.orig_zone);
  put_i16(p + 36, h.dest_zone);
  std::memcpy(p + 38, h.fill, 16);
  put_u16(p + 54, h.product_data[0]);
  put_u16(p + 56, h.product_data[1]);
}

void append_packed_msg(const packed_msg& m, std::string& out) {
  uint8_t fixed[PACKED_FIXED_SIZE];
  put_u16(fixed + 0, m.msg_type);
  put_i16(fixed + 2, m.orig_node);
  put_i16(fixed + 4, m.dest_node);
  put_i16(fixed + 6, m.orig_net);
  put_i16(fixed + 8, m.dest_net);
  put_u16(fixed + 10, m.attribute);
  put_i16(fixed + 12, m.cost);
  out.append(reinterpret_cast<const char*>(fixed), sizeof fixed);
  for (const std::string* s : {&m.date_time, &m.to_user, &m.from_user, &m.subject, &m.text}) {
    out.append(*s);
    out.push_back('\0');
  }
}

}  // namespace zv
