#include "run/context.h"

#include <cstdio>

#include "base/fatal.h"

namespace zv {

std::string missing_argument_line(std::string_view option, std::string_view what) {
  std::string line(option);
  line += " needs ";
  line += what;
  line += '\n';
  return line;
}

void read_mailer_config(command_context& ctx) {
  read_mailer_config(ctx.fs, ctx.config, ctx.session.settings.seadog);
}

int read_areas_file(command_context& ctx, std::string_view name) {
  return read_areas_file(ctx.fs, ctx.config, name, ctx.areas, ctx.session.titles);
}

std::unique_ptr<message_base> open_base(command_context& ctx, std::string_view path) {
  return ctx.bases ? ctx.bases->open(path) : open_message_base(ctx.fs, path);
}

void require_outbound(const command_context& ctx, const std::string& dir) {
  if (ctx.fs.is_directory(dir)) return;
  std::string shown = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
  std::printf("Outbound directory '%s' does not exist - exiting\n", shown.c_str());
  throw fatal_exit{exit_code::failed};
}

}  // namespace zv
