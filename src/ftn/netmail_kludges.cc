#include "ftn/netmail_kludges.h"

#include <charconv>

#include "base/ascii.h"

namespace zv {
namespace {

// The words of a control line's value, split at spaces and tabs.
std::vector<std::string_view> words_of(std::string_view s) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    // Blanks at the end leave start at the end of the value, and this test keeps them from adding
    // an empty word.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// A full zone:net/node address, nothing else in the word.
std::optional<ftn_address> full_address(std::string_view word) {
  // A word with no colon names no zone, so it is refused here and not left to the context given to
  // parse_address.
  if (word.find(':') == std::string_view::npos) return std::nullopt;
  ftn_address a;
  if (parse_address(word, address_context{}, a) != address_result::ok || a.is_point())
    return std::nullopt;
  return a;
}

// A point number 1..32767, nothing else in the value.
int16_t point_number(std::string_view value) {
  std::vector<std::string_view> w = words_of(value);
  if (w.size() != 1) return 0;
  int v = 0;
  auto [end, ec] = std::from_chars(w[0].data(), w[0].data() + w[0].size(), v);
  // The number must use up the whole word: 5x stops early, and 99999 parses but exceeds the range.
  // Both give 0, the value for no point.
  if (ec != std::errc() || end != w[0].data() + w[0].size() || v <= 0 || v > ADDRESS_PART_MAX)
    return 0;
  return static_cast<int16_t>(v);
}

// The value after a control line's keyword, or nullopt when the line is another one.
// "INTL 1:2/3 ..." and "FMPT 5" take a space after the keyword.
std::optional<std::string_view> value_of(std::string_view line, std::string_view keyword) {
  // The <= guarantees a character after the keyword, so the index below stays inside the line.
  if (line.size() <= keyword.size() || line.substr(0, keyword.size()) != keyword ||
      line[keyword.size()] != ' ')
    return std::nullopt;
  return line.substr(keyword.size() + 1);
}

}  // namespace

bool netmail_kludges::has_flag(std::string_view word) const {
  for (const std::string& f : flags)
    if (f == word) return true;
  return false;
}

netmail_kludges read_netmail_kludges(std::string_view text) {
  netmail_kludges k;
  bool intl_seen = false, fmpt_seen = false, topt_seen = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    std::string_view line = text.substr(pos, end - pos);
    // Skips one terminator. CR LF therefore gives an extra empty line, which is ignored, and after
    // an unterminated last line pos passes the size and ends the loop.
    pos = end + 1;
    if (line.empty() || line[0] != 0x01) continue;
    line.remove_prefix(1);
    if (auto v = value_of(line, "INTL"); v && !intl_seen) {
      intl_seen = true;
      std::vector<std::string_view> w = words_of(*v);
      if (w.size() == 2) {
        auto dest = full_address(w[0]), orig = full_address(w[1]);
        // Both addresses are set or neither is, so a caller never sees half an INTL line.
        if (dest && orig) {
          k.intl_dest = dest;
          k.intl_orig = orig;
        }
      }
    } else if (auto f = value_of(line, "FMPT"); f && !fmpt_seen) {
      fmpt_seen = true;
      k.fmpt = point_number(*f);
    } else if (auto t = value_of(line, "TOPT"); t && !topt_seen) {
      topt_seen = true;
      k.topt = point_number(*t);
    } else if (auto g = value_of(line, "FLAGS")) {
      for (std::string_view w : words_of(*g)) {
        // A copy is needed because upper-casing changes the word in place and the text is only
        // viewed. Words from several FLAGS lines add up, duplicates included.
        std::string word(w);
        upper_in_place(word);
        k.flags.push_back(std::move(word));
      }
    }
  }
  return k;
}

std::string netmail_kludge_lines(const ftn_address& orig, const ftn_address& dest,
                                 bool with_intl) {
  std::string lines;
  if (with_intl)
    lines += "\x01INTL " + format_address(dest.boss()) + " " + format_address(orig.boss()) + "\r";
  // "\x01" "FMPT": as one literal, \x01F would be read as the single byte 0x1F.
  if (orig.point != 0) lines += "\x01" "FMPT " + std::to_string(orig.point) + "\r";
  if (dest.point != 0) lines += "\x01TOPT " + std::to_string(dest.point) + "\r";
  return lines;
}

}  // namespace zv
