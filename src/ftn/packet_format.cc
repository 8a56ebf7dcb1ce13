/*
 * Converts packet headers and packed messages between structs and their byte layout. Each decoder
 * mirrors its encoder offset by offset, so a change to one must be made in the other. The append
 * functions build on the fixed-part encoder and add the NUL-ended strings to what the buffer
 * already holds; the packet terminator is left to the caller.
 */
#include "ftn/packet_format.h"

#include <cstring>

#include "base/bytes.h"

namespace zv {

pkt_header packet_header_template(const local_time& t, std::string_view version) {
  constexpr uint8_t PRODUCT_CODE = 1;
  pkt_header h;
  // t.year counts from 1900: 127 becomes 2027.
  h.year = static_cast<int16_t>(t.year + 1900);  // the full year
  h.month = static_cast<int16_t>(t.month);
  h.day = static_cast<int16_t>(t.day);
  h.hour = static_cast<int16_t>(t.hour);
  h.minute = static_cast<int16_t>(t.minute);
  h.second = static_cast<int16_t>(t.second);
  h.baud = 0;
  h.packet_type = 2;
  h.product_code = PRODUCT_CODE;
  const std::string_view v = version;
  size_t dot = v.find('.');
  // A missing or non-digit character counts as 0.
  auto digit = [&](size_t i) {
    return i < v.size() && v[i] >= '0' && v[i] <= '9' ? v[i] - '0' : 0;
  };
  if (dot != std::string_view::npos) {
    // In "3.31P" the dot is at 1: 10 * 3 + 3 = 33, and the '1' at index 3 goes into product_data.
    // Without a dot both stay 0.
    h.product_rev = static_cast<uint8_t>(10 * digit(0) + digit(dot + 1));
    h.product_data[0] = dot + 2 < v.size() ? static_cast<uint8_t>(v[dot + 2]) : 0;
  }
  return h;
}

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
  // Eight raw bytes, perhaps with no NUL, so the field cannot be read as a C string.
  std::memcpy(h.password, p + 26, 8);
  h.orig_zone = get_i16(p + 34);
  h.dest_zone = get_i16(p + 36);
  // Bytes 38 to 53 are kept raw because the type 2+ fields lie in them: the capability word at 44
  // starts at fill[6].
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

void encode_packed_fixed(const packed_msg& m, std::span<uint8_t, PACKED_FIXED_SIZE> raw) {
  uint8_t* p = raw.data();
  put_u16(p + 0, m.msg_type);
  put_i16(p + 2, m.orig_node);
  put_i16(p + 4, m.dest_node);
  put_i16(p + 6, m.orig_net);
  put_i16(p + 8, m.dest_net);
  put_u16(p + 10, m.attribute);
  put_i16(p + 12, m.cost);
}

// msg_type is stored unchecked, so telling a message from the packet's end is up to the caller.
// The strings in m keep their old contents.
void decode_packed_fixed(std::span<const uint8_t, PACKED_FIXED_SIZE> raw, packed_msg& m) {
  const uint8_t* p = raw.data();
  m.msg_type = get_u16(p + 0);
  m.orig_node = get_i16(p + 2);
  m.dest_node = get_i16(p + 4);
  m.orig_net = get_i16(p + 6);
  m.dest_net = get_i16(p + 8);
  m.attribute = get_u16(p + 10);
  m.cost = get_i16(p + 12);
}

void append_packed_head(const packed_msg& m, std::string& out) {
  uint8_t fixed[PACKED_FIXED_SIZE];
  encode_packed_fixed(m, fixed);
  out.append(reinterpret_cast<const char*>(fixed), sizeof fixed);
  // The order is fixed by the format, addressee before sender. Lengths are not checked here, and a
  // NUL inside a string would end it early for a reader.
  for (const std::string* s : {&m.date_time, &m.to_user, &m.from_user, &m.subject}) {
    out.append(*s);
    out.push_back('\0');
  }
}

void append_packed_msg(const packed_msg& m, std::string& out) {
  append_packed_head(m, out);
  out.append(m.text);
  out.push_back('\0');
}

}  // namespace zv
