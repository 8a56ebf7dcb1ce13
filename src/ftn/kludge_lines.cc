/*
 * Finds kludge lines in a message text and builds the values and lines a written message carries.
 * kludge_value walks the text through for_each_line_before_seenby, and written_kludges calls it to
 * see which kludges the text already has before adding its own. charset_of_locale and
 * charset_value yield charset strings in the form that written_kludges appends unchanged after
 * CHRS. The functions share no state.
 */
#include "ftn/kludge_lines.h"

#include <cstdio>

#include "base/ascii.h"

namespace zv {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string_view kludge_value(std::string_view text, std::string_view name) {
  std::string_view value;
  for_each_line_before_seenby(text, [&](std::string_view line, size_t) {
    // The length test comes first so that the later indexes exist: for MSGID a line needs at least
    // 7 characters before line[6] can be tested for the colon.
    if (line.size() <= name.size() + 1 || line[0] != '\x01' ||
        line.substr(1, name.size()) != name || line[name.size() + 1] != ':')
      return true;
    line.remove_prefix(name.size() + 2);
    // The value ends with the line, or at a line feed or NUL inside it.
    size_t stop = line.find_first_of(std::string_view("\n\0", 2));
    if (stop != std::string_view::npos) line = line.substr(0, stop);
    while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
    while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
    value = line;
    // Stops at the first line of that name even if its value is empty, so a later one is not
    // looked at.
    return false;
  });
  return value;
}

std::string_view charset_of_locale(std::string_view locale) {
  // The codeset follows the dot; "UTF-8", "utf8" and the like in any case.
  size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return CHARSET_CP437;
  std::string codeset;
  for (char c : locale.substr(dot + 1)) {
    // A modifier ends the codeset: "en_US.UTF-8@euro" gives "UTF8".
    if (c == '@') break;
    if (c != '-' && c != '_') codeset += ascii_upper(c);
  }
  return codeset == "UTF8" ? CHARSET_UTF8 : CHARSET_CP437;
}

std::string charset_value(std::string_view value) {
  while (!value.empty() && is_blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && is_blank(value.back())) value.remove_suffix(1);
  size_t blank = value.find_first_of(" \t");
  if (blank == 0 || blank == std::string_view::npos || blank > 8) return {};
  std::string_view id = value.substr(0, blank), level = value.substr(blank);
  while (!level.empty() && is_blank(level.front())) level.remove_prefix(1);
  // Trailing blanks are gone by now, so "CP437 22" and "CP437 2 x" fail on length.
  if (level.size() != 1 || level[0] < '1' || level[0] > '4') return {};
  std::string out;
  for (char c : id) {
    if (static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x7F) return {};
    out += ascii_upper(c);
  }
  out += ' ';
  out += level;
  return out;
}

std::string written_kludges(int utc_offset_seconds, std::string_view charset,
                            std::string_view program, std::string_view text) {
  std::string out;
  if (kludge_value(text, "TZUTC").empty()) {
    // Division drops odd seconds toward zero: -12600 gives -210 minutes, written "-0330".
    int minutes = utc_offset_seconds / 60;
    int whole = minutes < 0 ? -minutes : minutes;
    char value[16];
    std::snprintf(value, sizeof value, "%s%02d%02d", minutes < 0 ? "-" : "", whole / 60 % 100,
                  whole % 60);
    out += "\x01TZUTC: ";
    out += value;
    out += '\r';
  }
  if (!charset.empty() && kludge_value(text, "CHRS").empty()) {
    // The literal is split because C is a hex digit and would join the \x01 escape.
    out += "\x01" "CHRS: ";
    out += charset;
    out += '\r';
  }
  if (kludge_value(text, "PID").empty()) {
    out += "\x01PID: ";
    out += program;
    out += '\r';
  }
  return out;
}

}  // namespace zv
