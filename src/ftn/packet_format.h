// The FidoNet type-2 packet: a 58-byte header, packed messages, a zero terminator.
// One description of the layout for the reader (IMPORT) and the writer (EXPORT).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/system.h"

namespace zv {

constexpr size_t PKT_HEADER_SIZE = 58;
constexpr size_t PACKED_FIXED_SIZE = 14;  // msg_type and the six words after it
constexpr uint16_t PACKED_MSG_TYPE = 2;
constexpr int16_t PKT_TYPE_2 = 2;  // the packet_type word of a type-2 (and 2+) packet

struct pkt_header {
  int16_t orig_node = 0;
  int16_t dest_node = 0;
  int16_t year = 0;   // the full year (2027); old writers gave years since 1900
  int16_t month = 0;  // 0 = January
  int16_t day = 0;
  int16_t hour = 0, minute = 0, second = 0;
  int16_t baud = 0;
  int16_t packet_type = PKT_TYPE_2;
  int16_t orig_net = 0;
  int16_t dest_net = 0;
  uint8_t product_code = 0;
  uint8_t product_rev = 0;
  uint8_t password[8] = {};  // NUL-padded; 8 characters fill it with no NUL
  int16_t orig_zone = 0;
  int16_t dest_zone = 0;
  uint8_t fill[16] = {};
  uint16_t product_data[2] = {0, 0};
};

// The header every packet this program writes starts from: the date and time `t`, type
// 2, product code 1, and the revision from the version text (3.31P: revision 33,
// product data the character '1'). Addresses and password are the writer's.
pkt_header packet_header_template(const local_time& t, std::string_view version);

void decode_pkt_header(std::span<const uint8_t, PKT_HEADER_SIZE> raw, pkt_header& h);
void encode_pkt_header(const pkt_header& h, std::span<uint8_t, PKT_HEADER_SIZE> raw);

// One packed message: the fixed part and the five strings (without their NULs).
struct packed_msg {
  uint16_t msg_type = PACKED_MSG_TYPE;
  int16_t orig_node = 0;
  int16_t dest_node = 0;
  int16_t orig_net = 0;
  int16_t dest_net = 0;
  uint16_t attribute = 0;
  int16_t cost = 0;
  std::string date_time;
  std::string to_user;
  std::string from_user;
  std::string subject;
  std::string text;
};

// The fixed part of a packed message: msg_type, orig_node, dest_node, orig_net,
// dest_net, attribute and cost, 16 bits each, low byte first. The one description of
// the layout, for the reader and the writers.
void encode_packed_fixed(const packed_msg& m, std::span<uint8_t, PACKED_FIXED_SIZE> raw);
void decode_packed_fixed(std::span<const uint8_t, PACKED_FIXED_SIZE> raw, packed_msg& m);
// Appends the fixed part and the four header strings, each with its NUL: the text and
// its NUL follow.
void append_packed_head(const packed_msg& m, std::string& out);
// Appends the packed message's bytes (fixed part, five strings each with its NUL).
void append_packed_msg(const packed_msg& m, std::string& out);
// The 2-byte packet terminator.
inline constexpr char PACKET_TERMINATOR[2] = {0, 0};

}  // namespace zv
