// An AreaFix request taken apart: the password and switches of its subject and one
// command per line of its text. A pure function of the message's subject and text, so
// that the robot that acts on it (and answers one result line per command) is apart from
// the reading of what a link sent; nothing of the request is trusted beyond its words.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zv {

enum class areafix_verb {
  link,        // +TAG or TAG (a wildcard pattern may stand for the tag)
  unlink,      // -TAG
  rescan,      // =TAG,R=n: the last n messages of an area linked already
  list,        // %LIST: the areas this link may link, the linked ones flagged
  query,       // %QUERY, %LINKED: the areas it is linked to
  unlinked,    // %UNLINKED: the areas it may link and is not linked to
  help,        // %HELP
  pause,       // %PAUSE (%PASSIVE): no echomail until resumed, the links kept
  resume,      // %RESUME (%ACTIVE)
  rescan_all,  // %RESCAN: rescan the areas this request links
  password,    // %PWD new: a new AreaFix password
  compress,    // %COMPRESS name (or ?): the archiver of the link's ARCmail
  unknown,     // anything else: answered as not understood, nothing done
};

// One request line.
struct areafix_command {
  areafix_verb verb = areafix_verb::unknown;
  // link, unlink, rescan: the tag or pattern, upper-cased; password, compress: the word
  // after the command as written; empty otherwise.
  std::string argument;
  // link and rescan with ",R=n": n; with ",R" alone: 0, for as many as the robot allows.
  // ",R=0" asks for none: a link has no rescan, and "=TAG,R=0" is not understood.
  std::optional<int> rescan;
  // The line as written (blanks around it taken away), printable and at most
  // AREAFIX_LINE_CHARS long: for the answer's result line.
  std::string line;
};

struct areafix_request {
  std::string password;  // the first word of the subject, as written
  std::vector<areafix_command> commands;
  bool truncated = false;  // the text held more than AREAFIX_COMMANDS commands
};

// Bounds of what one request is answered for.
constexpr size_t AREAFIX_COMMANDS = 500;
constexpr size_t AREAFIX_LINE_CHARS = 70;

// The request of a message to the robot with the subject `subject` and the text `text`
// (lines ended by CR, LF or CR LF; kludge lines, blank lines and everything from a tear
// line "---" on are passed over). The subject's switches -L and -Q come first as %LIST
// and %QUERY; other switches are passed over.
areafix_request parse_areafix_request(std::string_view subject, std::string_view text);

// True when `to` (the addressee of a netmail, blanks around it aside) is one of the
// robot's names: AreaFix, AreaMgr and `more`, without regard to case.
bool is_areafix_name(std::string_view to, std::span<const std::string> more);

// A tag pattern against a tag, without regard to case: '*' any run of characters, '?'
// exactly one.
bool tag_matches(std::string_view pattern, std::string_view tag);

}  // namespace zv
