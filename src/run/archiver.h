// Archivers: the one way the ARCmail step and IMPORT's unpacking run them.
#pragma once

#include <string>
#include <vector>

#include "platform/system.h"
#include "run/context.h"

namespace zv {

// How an archiver run ended, with what its console line needs.
struct archiver_run {
  std::string program;  // argv[0], as given
  int timeout_seconds = 0;
  run_result end;
  bool ok() const { return end.ok(); }
  // "Archiver 'arc' exited with code 3" and so on (see program_end_text), without the
  // line's end; the name made safe to show.
  std::string line() const;
};

// Runs argv (argv[0] found on PATH) through the context's process runner in `dir` (empty:
// the current directory), under the archiver time limit (ZV_ARCHIVER_TIMEOUT).
archiver_run run_archiver(command_context& ctx, const std::vector<std::string>& argv,
                          const std::string& dir = "");

}  // namespace zv
