// Small readers shared by the configuration files: signed numbers after white space,
// "net/node" pairs, case and white space of the DOS-era texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/decimal.h"
#include "ftn/address.h"

namespace zv {

// Space, tab, carriage return, line feed, vertical tab, form feed.
bool is_blank(char c);
bool is_digit(char c);
// Upper-cases the letters a to z only.
std::string upper_ascii(std::string_view s);

// Reads an optionally signed decimal number at `pos` after skipping white space. On
// success stores the value (held to the int range) and moves `pos` past it; false when
// no digit follows.
bool scan_int(std::string_view s, size_t& pos, int& value);

// Reads "net/node" from the start of `s` into `first` and `second`: 2 when both numbers
// were read, 1 when only the first (no "/" right after it, or no number after the "/"),
// 0 when `s` does not start with a number. Values wrap into 16 bits as the fields that
// hold them do.
int scan_net_node(std::string_view s, int16_t& first, int16_t& second);

// The text of a NUL-terminated field of at most `max` bytes.
std::string c_text(const char* p, size_t max);

// A DOS path from a binary file (MAIL.SYS, SYSTEM*.BBS) without its trailing backslash.
std::string cut_trailing_backslash(std::string_view dos_path);

// What a configuration reader has to say about what it passed over ("AREAS.BBS line 4:
// '1:2/x' ..., ignored"): whole console lines, in the order met, for the command to
// show. The readers themselves print nothing.
using config_warnings = std::vector<std::string>;

// Where a configuration word stands, for messages, and where they go.
struct text_place {
  std::string_view file;
  int line = 0;
  config_warnings* warnings = nullptr;  // nullptr: said nowhere
};

// Reads an address word of a configuration file. A word that begins like an address (a
// digit or a dot) but cannot be used is reported (a warning with the file, the line and
// the word); other words are passed over silently, as they always were. False unless
// `out` was set.
bool read_address_word(std::string_view word, const address_context& ctx, const text_place& at,
                       ftn_address& out);

// The word as it may be shown on the console: bytes outside printable ASCII as '?'.
std::string printable_word(std::string_view word);

}  // namespace zv
