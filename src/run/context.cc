#include "run/context.h"

namespace zv {

void read_mailer_config(command_context& ctx) { read_mailer_config(ctx.fs, ctx.config); }

int read_areas_file(command_context& ctx, std::string_view name) {
  return read_areas_file(ctx.fs, ctx.config, name, ctx.areas, ctx.session.titles);
}

}  // namespace zv
