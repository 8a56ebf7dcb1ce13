// The process entry: banner, function names, command scripts, usage text.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

// What SEADOG, ZV_MESSAGE_LIMIT and ZV_ARCHIVER_TIMEOUT say; a value out of its range
// (a byte count from 1 byte to 1 TB, with K or M; 1 second to 7 days) leaves the default.
process_settings settings_from_environment();

// Runs the program on the process arguments (program name dropped) and returns the
// process exit code; outside programs (archivers) run through `programs`.
int run_zv(disk& fs, std::vector<std::string> args, const process_settings& settings,
           process_runner& programs = system_processes(), clock_source& clock = system_clock());

// Splits a script line into words: white space and Ctrl-Z separate words, the words are
// upper-cased, and "%d" at the start of a word stands for process argument d+1 (after
// FILE: %0 is the script name). `args` are the process arguments without the program
// name (args[0] is FILE, args[1] the script).
std::vector<std::string> split_script_line(std::string& line, std::span<const std::string> args);

// Prints the usage text and throws fatal_exit{exit_code::usage}.
[[noreturn]] void print_usage();

}  // namespace zv
