#include "export/export_command.h"

#include <cstdio>

namespace zv {

// Placeholder until the command is built.
int export_command(command_context&, std::span<std::string> words) {
  std::printf("%s is not built yet\n", words.empty() ? "" : words[0].c_str());
  return 2;
}

}  // namespace zv
