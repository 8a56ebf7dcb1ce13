// How a message text shows what it is: echomail begins with its "AREA:" line, after
// at most some control characters and white space. And how long a text may be read.
#pragma once

#include <cstddef>
#include <string_view>

namespace zv {

// The longest message text a reader holds unless the run sets another limit: far above
// any real message, low enough that a hostile packet cannot make a reader hold much
// memory.
constexpr size_t DEFAULT_MESSAGE_LIMIT = 16 * 1024 * 1024;

// The first line of an echomail text names its area: "AREA:" and the tag.
constexpr std::string_view AREA_TAG = "AREA:";

// White space by its low 7 bits (so 0x8D, the soft return, counts).
bool is_space7(char c);

// The first significant character of a text: one leading 0x01 is skipped, then every
// 0x01 and every character whose low 7 bits are white space.
size_t first_significant(std::string_view text);

// Whether the text's first significant character starts "AREA:" (exact case).
bool text_is_echomail(std::string_view text);

}  // namespace zv
