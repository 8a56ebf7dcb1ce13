#include "run/context.h"

namespace zv {

void read_mailer_config(command_context& ctx) { read_mailer_config(ctx.fs, ctx.config); }

int read_areas_file(command_context& ctx, std::string_view name, int spare_nodes) {
  return read_areas_file(ctx.fs, ctx.config, name, ctx.areas, ctx.session.titles, spare_nodes);
}

std::unique_ptr<message_base> open_base(command_context& ctx, std::string_view path) {
  return ctx.bases ? ctx.bases->open(path) : open_message_base(ctx.fs, path);
}

}  // namespace zv
