#pragma once

#include <span>
#include <string>

#include "export/export_run.h"
#include "run/context.h"

namespace zv {

// EXPORT, SCAN, FASTSCAN: exports the new messages of every area.
int export_command(command_context& ctx, std::span<std::string> words);

// The command once the mailer configuration is in ctx.config and seenby_akas holds its
// start value (tests fill both directly). `packet_limit` is how many packets may be
// open at once.
int export_configured(command_context& ctx, std::span<std::string> words,
                      int packet_limit = DEFAULT_PACKET_LIMIT);

}  // namespace zv
