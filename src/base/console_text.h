// Text from outside (area tags, names and file names from the network) made safe for the
// console: no byte of it can move the cursor, clear the screen, retitle the window or
// start an escape sequence.
#pragma once

#include <string>
#include <string_view>

namespace zv {

// The text with every control character replaced by '?': the C0 controls and DEL, the
// C1 controls (U+0080..U+009F) written as UTF-8, and a byte 0x80..0x9F that is not part
// of a well-formed UTF-8 character (a C1 control to an 8-bit terminal). Everything else
// passes as it is: UTF-8 characters, and the high bytes of the old 8-bit character sets.
std::string console_text(std::string_view outside);

// printf's text as a string, for a console line that is made in one place and shown in
// another.
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zv
