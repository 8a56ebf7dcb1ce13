// CHNGBITS: rewrites the attach messages of waiting ARCmail archives with the Crash and
// Hold bits asked for, from requests on the command line and in a request file.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "arcmail/arcmail_step.h"
#include "run/context.h"

namespace zv {

int chngbits_command(command_context& ctx, std::span<std::string> words);

inline constexpr const char* CHNGBITS_USAGE =
    "Usage: zv CHNGBITS [=file] net/node[C][H] ...\n"
    "       =file      also take the requests from 'file', one per line\n"
    "       net/node   the system whose waiting ARCmail attach message changes: each C\n"
    "                  sets Crash, each H Hold; neither clears both\n"
    "Examples:\n"
    "       zv CHNGBITS 100/0c 100/2h\n";

// "net/node" and letters, directly after the node or after white space: each C adds
// Crash, each H Hold (either case), others are ignored. Nothing when the text does not
// begin with net/node.
// The address may be written in full, zone:net/node.point, or net/node.point; zone 0
// stands for the primary zone.
struct change_request {
  int16_t net = 0, node = 0;
  uint16_t bits = 0;
  int16_t zone = 0, point = 0;
};
std::optional<change_request> parse_change_request(std::string_view text);

// The request file's lines as the command reads them: pieces of at most 127 characters
// ending at a line feed, each cut at its first CR, LF, Ctrl-Z or NUL; empty ones dropped.
std::vector<std::string> request_file_lines(const std::string& bytes);

// One request: the destination's waiting attach message gets `bits` (Crash, Hold).
// Attach messages name nodes of the primary zone only: for a point or a system of
// another zone there is no archive.
void change_attach_bits(arcmail_work& w, ftn_address to, uint16_t bits);

}  // namespace zv
