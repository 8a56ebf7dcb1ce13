// AREAFIX: zv as a downlink. Writes a request to an uplink's AreaFix robot into the netmail
// directory (PACK sends it like any netmail; the robot's answer arrives as netmail), so
// that a sysop links, unlinks and lists areas at the uplink from the command line.
#pragma once

#include <span>
#include <string>

#include "run/context.h"

namespace zv {

// zv AREAFIX [+areasfile] [-t robot] [-w password] [-i file] address [request...]
// One request line per word after the address ("+TECH", "-LINUX.TALK", "%LIST"); without
// any, the lines are read from the file or standard input. The password is -w's, or the
// one of the areas file's -FORWARD= line for the address.
// 0 when the request was written, 2 when it was not.
int uplink_request_command(command_context& ctx, std::span<std::string> words);

inline constexpr const char* AREAFIX_USAGE =
    "Usage: zv AREAFIX [+areasfile] [-t robot] [-w password] [-i file] address [request...]\n"
    "       address     the uplink whose robot gets the request (zone:net/node.point)\n"
    "       request     one request line each: +TAG, -TAG, %LIST, %QUERY, %HELP, ...\n"
    "                   (none: the lines are read from 'file' or standard input)\n"
    "       -t robot    the robot's name (default: AreaFix)\n"
    "       -w password our AreaFix password there (default: the -FORWARD= line's)\n"
    "       -i file     read the request lines from 'file'\n"
    "Examples:\n"
    "       zv AREAFIX 2:5020/100 +TECHTALK -LINUX.TALK %QUERY\n"
    "       zv AREAFIX -t AreaMgr 2:5020/100 < requests.txt\n";

}  // namespace zv
