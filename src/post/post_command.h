// POST: writes a new message into an area or the netmail directory, its text from a file
// or standard input, so that rules and announcements can be posted from cron and a
// set-up can be tried without a board.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "run/context.h"

namespace zv {

// The text of a message as it is stored: line ends (LF, CR LF or CR) become CR, a Ctrl-Z
// ends the text, and NUL bytes, which would end it early for every reader, are dropped.
std::string stored_text(std::string_view input);

// zv POST [+areasfile] -s subject [-f from] [-t to] [-p] [-i file] area
// zv POST [+areasfile] -s subject [-f from] [-t to] [-p] [-i file] -d address
// 0 when the message was written, 2 when it was not (usage, configuration, area, text
// too long, a file that cannot be read or written).
int post_command(command_context& ctx, std::span<std::string> words);

inline constexpr const char* POST_USAGE =
    "Usage: zv POST [+areasfile] -s subject [-f from] [-t to] [-p] [-i file] area\n"
    "       zv POST [+areasfile] -s subject [-f from] [-t to] [-p] [-i file] -d address\n"
    "       area        area tag, Fido area number or an area's directory\n"
    "       -d address  post netmail to this address instead (zone:net/node.point)\n"
    "       -s subject  the subject (needed)\n"
    "       -f from     the sender (default: the sysop of the areas file)\n"
    "       -t to       the addressee (default: All, for netmail Sysop)\n"
    "       -p          private (netmail always is)\n"
    "       -i file     read the text from 'file' instead of standard input\n"
    "Examples:\n"
    "       zv POST -s \"Echo rules\" TECHTALK < rules.txt\n"
    "       zv POST -s \"Test\" -t \"Ada Lovelace\" -d 1:100/2 -i test.txt\n";

}  // namespace zv
