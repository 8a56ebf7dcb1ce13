/*
 * Runs an archiver under the session's time limit and words how it ended for the console.
 */
#include "run/archiver.h"

#include "base/console_text.h"

namespace zv {

std::string archiver_run::line() const {
  return "Archiver '" + console_text(program) + "' " + program_end_text(end, timeout_seconds);
}

archiver_run run_archiver(command_context& ctx, const std::vector<std::string>& argv,
                          const std::string& dir) {
  archiver_run r;
  // front() on an empty vector is undefined, so the name then stays empty.
  if (!argv.empty()) r.program = argv.front();
  r.timeout_seconds = ctx.session.settings.archiver_timeout;
  r.end = ctx.programs.run(argv, r.timeout_seconds, dir);
  return r;
}

}  // namespace zv
