#include "import/import_run.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "base/ascii.h"
#include "base/fatal.h"
#include "import/import_messages.h"
#include "msgstore/msg_dir.h"

namespace zv {

namespace msg = import_messages;

int16_t& known_highest(import_run& run, int area) {
  const area_entry& e = run.ctx.areas.entries[static_cast<size_t>(area)];
  int16_t& highest = run.ctx.areas.highest_msg(e);
  if (highest == -1) {
    number_range r = message_number_range(run.fs(), e.dir);
    std::printf(msg::FOUND_MESSAGES, r.highest, e.tag.c_str());
    highest = static_cast<int16_t>(r.highest <= 0 ? 1 : r.highest);
  }
  return highest;
}

store_status store_message(import_run& run, const std::string& dir, int& number,
                           const msg_header& h, std::string_view text) {
  auto f = create_free_message_file(run.fs(), dir, number);
  if (!f) return number > MAX_MESSAGE_NUMBER ? store_status::no_number : store_status::cant_create;
  std::string path = message_path(dir, number);
  std::string& buf = run.scratch;
  buf.resize(MSG_HEADER_SIZE + text.size());
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(buf.data()),
                                                       MSG_HEADER_SIZE));
  if (!text.empty()) std::memcpy(buf.data() + MSG_HEADER_SIZE, text.data(), text.size());
  store_status status = store_status::stored;
  if (!f->write(buf.data(), buf.size())) status = store_status::short_write;
  if (!f->close() && status == store_status::stored) status = store_status::cant_close;
  f.reset();
  if (status != store_status::stored) run.fs().remove(path);
  return status;
}

void start_dup_ring(import_run& run) {
  try {
    reset_dup_ring(run.dups, run.opts.dups_window);
  } catch (const std::bad_alloc&) {
    std::printf(msg::NO_DUP_SPACE, run.opts.dups_window);
    std::printf(msg::TRY_SMALLER_WINDOW, run.opts.dups_window / 2);
    throw fatal_exit{exit_code::failed};
  }
}

}  // namespace zv
