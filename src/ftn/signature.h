// Message dates in seconds, text CRCs and the duplicate signature of a header.
#pragma once

#include <cstdint>
#include <string_view>

#include "ftn/msg_header.h"

namespace zv {

// The date seconds of a header whose date cannot be read.
constexpr int32_t NO_DATE = 1000000000;

struct msg_signature {
  int32_t date_seconds = 0;
  uint16_t from_crc = 0;
  uint16_t to_crc = 0;
  uint16_t subject_crc = 0;
  bool operator==(const msg_signature&) const = default;
};

// CRC-16/XMODEM of the upper-cased text, at most its first 41 characters, up to a NUL.
uint16_t text_crc(std::string_view text);
// Date seconds of a header (from its DOS stamp when marked, else its date text).
int32_t date_to_seconds(const msg_header& h);
msg_signature make_signature(const msg_header& h);

}  // namespace zv
