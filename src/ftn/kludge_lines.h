// The lines of a message text that say which message it is and which one it answers:
// the MSGID and REPLY kludge lines, and the part of the text that is the same in every
// copy of an echomail message (everything before its SEEN-BY lines, which each route
// writes anew).
#pragma once

#include <cstddef>
#include <string_view>

namespace zv {

inline constexpr std::string_view MSGID_KLUDGE = "MSGID";
inline constexpr std::string_view REPLY_KLUDGE = "REPLY";

// Calls visit(line, offset) for each line of the text before its SEEN-BY lines: a line
// begins at the start of the text or after a CR (line feeds right after the CR are
// passed over) and is handed on without its CR. Stops early when visit returns false.
template <typename Visit>
void for_each_line_before_seenby(std::string_view text, Visit visit) {
  size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && text[pos] == '\n') ++pos;
    size_t end = text.find('\r', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    if (line.starts_with("SEEN-BY:") || !visit(line, pos)) return;
    pos = end + 1;
  }
}

// The value of the first kludge line "\x01NAME:" of the text before its SEEN-BY lines,
// without the blanks around it; empty when there is none.
std::string_view kludge_value(std::string_view text, std::string_view name);

}  // namespace zv
