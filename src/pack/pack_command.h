// PACK, ROUTE, FASTPACK: packs the netmail of the netmail directory that is not for
// this system and not yet sent into the BSO outbound, one packet per node and flavour,
// for binkd to send.
#pragma once

#include <span>
#include <string>

#include "run/context.h"

namespace zv {

int pack_command(command_context& ctx, std::span<std::string> words);

// The command once the mailer configuration is in ctx.config (tests fill it directly).
int pack_configured(command_context& ctx, std::span<std::string> words);

}  // namespace zv
