/*
 * Turns a subject and a message text into a password and a list of commands. A line of the text
 * that cannot be understood does not stop the reading: it becomes a command with the unknown verb,
 * so it can still be answered. parse_areafix_request reads the subject before the text,
 * line_command tells a % word from a tag, and tag_command reads the sign and the rescan option.
 * The helpers hand around views into the caller's text, while the strings kept in the result are
 * copies and may outlive it.
 */
#include "import/areafix_request.h"

#include <charconv>

#include "base/ascii.h"
#include "config/config_text.h"
#include "platform/disk.h"

namespace zv {
namespace {

constexpr char KLUDGE = 0x01;

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// The first word of `s` and, in `rest`, what follows it without the blanks between.
std::string_view first_word(std::string_view s, std::string_view& rest) {
  s = trimmed(s);
  size_t end = 0;
  while (end < s.size() && !is_blank(s[end])) ++end;
  rest = trimmed(s.substr(end));
  return s.substr(0, end);
}

// A tag or pattern: printable ASCII without blanks and commas.
bool tag_word(std::string_view w) {
  if (w.empty()) return false;
  for (char c : w) {
    auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u >= 0x7F || c == ',') return false;
  }
  return true;
}

// "+TAG", "TAG", "-TAG", "=TAG", each with an optional ",R" or ",R=n".
areafix_command tag_command(std::string_view word) {
  // Stays unknown at every early return. The verb and the argument are set together at the end, so
  // a command with a tag verb has a non-empty argument.
  areafix_command c;
  areafix_verb verb = areafix_verb::link;
  if (word.front() == '+') {
    word.remove_prefix(1);
  } else if (word.front() == '-') {
    verb = areafix_verb::unlink;
    word.remove_prefix(1);
  } else if (word.front() == '=') {
    verb = areafix_verb::rescan;
    word.remove_prefix(1);
  }
  std::string_view option;
  // Only the first comma splits: "+A,R=5,X" gives the option "R=5,X", refused below because the
  // number stops at the second comma. "+A," has an empty option and reads as "+A".
  if (size_t comma = word.find(','); comma != std::string_view::npos) {
    option = word.substr(comma + 1);
    word = word.substr(0, comma);
  }
  if (!tag_word(word)) return c;
  if (!option.empty()) {
    if (verb == areafix_verb::unlink || ascii_upper(option.front()) != 'R') return c;
    option.remove_prefix(1);
    int n = 0;
    if (!option.empty()) {
      if (option.front() != '=') return c;
      option.remove_prefix(1);
      // The number must fill the whole option: "5x" stops early, and an empty or overflowing one
      // gives an error. "-1" does parse, hence the test for n < 0.
      auto [end, error] = std::from_chars(option.data(), option.data() + option.size(), n);
      if (error != std::errc{} || end != option.data() + option.size() || option.empty() || n < 0)
        return c;
      // ",R=0" asks for no message again: a link without a rescan, a rescan of nothing.
      if (n == 0 && verb == areafix_verb::rescan) return c;
    }
    // ",R" leaves the option empty and stores 0; ",R=20" stores 20; "+TAG,R=0" has n at 0 but the
    // option "0", so nothing is stored.
    if (n != 0 || option.empty()) c.rescan = n;
  } else if (verb == areafix_verb::rescan) {
    return c;  // "=TAG" says how many only with ",R=n"
  }
  c.verb = verb;
  c.argument = upper_ascii(word);
  return c;
}

struct percent_word {
  const char* name;
  areafix_verb verb;
};
constexpr percent_word PERCENT_WORDS[] = {
    {"%LIST", areafix_verb::list},     {"%QUERY", areafix_verb::query},
    {"%LINKED", areafix_verb::query},  {"%UNLINKED", areafix_verb::unlinked},
    {"%HELP", areafix_verb::help},     {"%PAUSE", areafix_verb::pause},
    {"%PASSIVE", areafix_verb::pause}, {"%RESUME", areafix_verb::resume},
    {"%ACTIVE", areafix_verb::resume}, {"%RESCAN", areafix_verb::rescan_all},
    {"%PWD", areafix_verb::password},  {"%COMPRESS", areafix_verb::compress},
};

// Needs a line with at least one character that is not blank, because the first word's front() is
// read.
areafix_command line_command(std::string_view line) {
  std::string_view rest;
  std::string_view word = first_word(line, rest);
  areafix_command c;
  if (word.front() == '%') {
    for (const percent_word& p : PERCENT_WORDS)
      if (equal_ignoring_case(word, p.name)) c.verb = p.verb;
    // The word must also pass tag_word, so "%PWD a,b" is unknown. Unlike a tag, it keeps its case.
    bool takes_word = c.verb == areafix_verb::password || c.verb == areafix_verb::compress;
    std::string_view more;
    std::string_view argument = first_word(rest, more);
    // %PWD and %COMPRESS need their one word; the others take none.
    if (takes_word != !argument.empty() || !more.empty() || (takes_word && !tag_word(argument)))
      c.verb = areafix_verb::unknown;
    else if (takes_word)
      c.argument = std::string(argument);
  } else {
    // What follows the tag's word is ignored: "+TECH R=20" links TECH without a rescan.
    c = tag_command(word);
  }
  c.line = printable_word(line.substr(0, AREAFIX_LINE_CHARS));
  return c;
}

void add_command(areafix_request& r, areafix_command c) {
  // Exactly AREAFIX_COMMANDS commands are not truncated; the flag is set by the first one beyond
  // them.
  if (r.commands.size() >= AREAFIX_COMMANDS) {
    r.truncated = true;
    return;
  }
  r.commands.push_back(std::move(c));
}

}  // namespace

areafix_request parse_areafix_request(std::string_view subject, std::string_view text) {
  areafix_request r;
  std::string_view switches;
  r.password = std::string(first_word(subject, switches));
  // The first word is the password whatever it looks like, so the subject "-L" gives the password
  // "-L" and no %LIST.
  while (!switches.empty()) {
    std::string_view rest;
    std::string_view word = first_word(switches, rest);
    if (equal_ignoring_case(word, "-L") || equal_ignoring_case(word, "-Q"))
      add_command(r, line_command(equal_ignoring_case(word, "-L") ? "%LIST" : "%QUERY"));
    switches = rest;
  }
  text = text.substr(0, std::min(text.find('\0'), text.size()));
  while (!text.empty() && !r.truncated) {
    // CR LF is cut at the CR, and the empty line then found before the LF is skipped below.
    size_t end = text.find_first_of("\r\n");
    std::string_view raw = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (!raw.empty() && raw.front() == KLUDGE) continue;
    std::string_view line = trimmed(raw);
    if (line.empty()) continue;
    // Tested after trimming, so an indented "---" ends the request too, and so does "---TAG".
    if (line.starts_with("---")) break;
    add_command(r, line_command(line));
  }
  return r;
}

bool is_areafix_name(std::string_view to, std::span<const std::string> more) {
  to = trimmed(to);
  if (equal_ignoring_case(to, "AreaFix") || equal_ignoring_case(to, "AreaMgr")) return true;
  for (const std::string& name : more)
    if (equal_ignoring_case(to, name)) return true;
  return false;
}

bool tag_matches(std::string_view pattern, std::string_view tag) {
  return glob_match(pattern, tag);
}

}  // namespace zv
