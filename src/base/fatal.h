// Exit codes, and the fatal error that carries one to the dispatcher.
#pragma once

namespace zv {

// The process exit codes. A command's normal end gives `ok` or `found`; the others end
// a command early.
enum class exit_code : int {
  ok = 0,
  found = 1,          // IMPORT tossed echomail, MAINT found duplicates, CHECK problems
  out_of_memory = 1,  // RENUM could not get room for its message list
  limit_reached = 1,  // EXPORT stopped at its outbound limit (-m)
  failed = 2,         // bad arguments, missing configuration, a write that failed
  aborted = 3,        // HIMARK/SETMARK without an areas file, a failed ARCmail step, a
                      // command script that cannot be opened
  usage = 4,          // no or an unknown function name
  locked = 5,         // another run held the system's lock for the whole wait
  stopped = 128,      // plus the number of the signal that stopped the run
};

// A fatal error: the command has printed its message; the process ends with `code`.
// Thrown instead of exiting so that open files are closed and buffers released on the
// way out to the dispatcher.
struct fatal_exit {
  exit_code code;
};

}  // namespace zv
