#pragma once

#include <span>
#include <string>

#include "export/export_run.h"
#include "run/context.h"

namespace zv {

// EXPORT, SCAN, FASTSCAN: exports the new messages of every area.
int export_command(command_context& ctx, std::span<std::string> words);

// The command once the mailer configuration is in run.ctx.config (tests fill it
// directly, and set run.packets.limit); run.opts holds the options it ran with.
int export_configured(export_run& run, std::span<std::string> words);

}  // namespace zv
