// The lines of a message text that say which message it is and which one it answers:
// the MSGID and REPLY kludge lines, and the part of the text that is the same in every
// copy of an echomail message (everything before its SEEN-BY lines, which each route
// writes anew).
#pragma once

#include <cstddef>
#include <string>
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

// The charsets of CHRS lines (FTS-5003) a sysop gets without choosing one: that of a
// UTF-8 locale, else the one of the DOS-era boards.
inline constexpr std::string_view CHARSET_UTF8 = "UTF-8 4";
inline constexpr std::string_view CHARSET_CP437 = "CP437 2";
// The charset of a locale name (LC_ALL, LC_CTYPE or LANG: "de_DE.UTF-8", "C.utf8").
std::string_view charset_of_locale(std::string_view locale);
// A CHRS value as a sysop writes it ("cp866 2"): the identifier upper-cased, one blank,
// the level; empty when it is no such value (an identifier of 1 to 8 printable
// characters and a level of 1 to 4).
std::string charset_value(std::string_view value);

// The kludge lines that mark a message this system writes, each ending in CR: its
// offset from UTC (TZUTC, FTS-4008: "0100", "-0500"), its charset (CHRS) and the
// program (PID). A kludge that `text` already carries (a board's reply) is left out, so
// that a message never names two.
std::string written_kludges(int utc_offset_seconds, std::string_view charset,
                            std::string_view program, std::string_view text);

}  // namespace zv
