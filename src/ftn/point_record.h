// The line that remembers which point an echomail message came from. Points never
// appear in SEEN-BY lines, so when IMPORT files a message from a point it adds this
// line at the end of the stored text, and EXPORT sends the message to every link but
// that point. The line stays on this system: copies sent out do not carry it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ftn/address.h"

namespace zv {

inline constexpr std::string_view POINT_RECORD_PREFIX =
    "\x01"
    "FROMPOINT: ";

// "\x01FROMPOINT: zone:net/node.point\r".
std::string point_record_line(const ftn_address& point);

// The text with its last line cut when that is a point record (after trailing CR, LF
// and NUL bytes): a received text must not name a point of ours itself.
std::string_view without_point_record(std::string_view text);

// `text` followed by the point's record line (after a CR when the text does not end
// with a line end).
std::string with_point_record(std::string_view text, const ftn_address& point);

// The point the last line of `text` names, when that line is a point record.
std::optional<ftn_address> read_point_record(std::string_view text);

}  // namespace zv
