#include "run/context.h"

namespace zv {

void read_mailer_config(command_context& ctx) {
  read_mailer_config(ctx.fs, ctx.config);
  if (ctx.config.seadog_dir.empty()) return;
  ctx.session.packet_dir = ctx.config.seadog_dir;
  ctx.session.arcmail_dir = ctx.config.seadog_dir;
}

int read_areas_file(command_context& ctx, std::string_view name) {
  return read_areas_file(ctx.fs, ctx.config, name, ctx.areas, ctx.session.titles,
                         ctx.opts.seenby_akas);
}

}  // namespace zv
