#include "renum/renum_files.h"

#include "base/decimal.h"

namespace zv {

std::string renum_file_name(int32_t number) { return message_path("", number); }

std::optional<int32_t> leading_file_number(std::string_view name) {
  size_t pos = 0;
  std::optional<int64_t> v = read_decimal(name, pos, {.max = int64_t{INT32_MAX} + 1});
  if (!v || *v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(*v);
}

long read_renum_header(disk& fs, int32_t number, msg_header& h, int attempts) {
  h = msg_header{};
  const std::string name = renum_file_name(number);
  long n = -1;
  for (int i = 0; i < attempts && n < 0; ++i) n = read_header(fs, name, h);
  return n;
}

}  // namespace zv
