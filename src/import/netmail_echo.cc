/*
 * Moves echomail lying in the netmail directory into its areas and leaves run.netmail_next at the
 * number that new netmail counts from. The directory is listed once; read_stored_message loads
 * each message, and one that opens with the area tag and is addressed to this system goes to
 * file_echo_message. A message refused there is moved to the bad messages area if there is one,
 * and otherwise stays. The duplicate ring in `run` is emptied before the first message and written
 * back after the last, even when an exception ends the pass.
 */
#include "import/netmail_echo.h"

#include <cstdio>

#include "base/fatal.h"
#include "ftn/packet_reader.h"
#include "import/convert_date.h"
#include "import/file_echo.h"
#include "import/import_messages.h"
#include "import/toss_packet.h"
#include "msgstore/msg_dir.h"
#include "platform/stop_signal.h"

namespace zv {
namespace {

namespace msg = import_text;

constexpr size_t PEEK_TEXT = 8;  // text bytes examined for the "AREA:" line

}  // namespace

// `h` and `text` are set only when the result is `ok`; after any other result they still hold the
// message read before, so a caller must test the status first.
read_status read_stored_message(message_base& base, int number, msg_header& h, std::string& text,
                                size_t limit, size_t least_text) {
  auto f = base.open(number, open_mode::read);
  if (!f) return read_status::unusable;
  std::string bytes;
  int64_t size = f->size();
  if (size > static_cast<int64_t>(MSG_HEADER_SIZE + limit)) return read_status::too_big;
  bytes.reserve(size > 0 ? static_cast<size_t>(size) : 0);
  char block[16384];
  long n;
  while ((n = f->read(block, sizeof block)) > 0) bytes.append(block, static_cast<size_t>(n));
  // Counted before the cut at the NUL below, so an `ok` text can still be shorter than
  // `least_text`, or empty.
  if (bytes.size() < MSG_HEADER_SIZE + least_text) return read_status::unusable;
  if (n < 0) return read_status::error;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(bytes.data()), MSG_HEADER_SIZE),
                h);
  text.assign(bytes, MSG_HEADER_SIZE);
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return read_status::ok;
}

void import_netmail_echo(import_run& run) {
  command_context& ctx = run.ctx;
  area_table& areas = ctx.areas;
  start_dup_ring(run);
  held_base_locks locks(run);
  message_base& mail = netmail_base(run);
  std::vector<int16_t> numbers = mail.numbers();
  if (numbers.empty()) {
    run.netmail_next = 0;
    std::printf("%s", msg::NO_MESSAGES);
    return;
  }
  // Set before the skip option returns. In the loop each message that stays puts its own number
  // here: of 1 to 5 with 4 and 5 moved, 3 remains; with all moved, 5 remains.
  run.netmail_next = numbers.back();
  if (run.opts.skip_mail_area) {
    std::printf("%s", msg::NOT_PROCESSING_MAIL);
    return;
  }
  std::printf(msg::PROCESSING_MAIL, numbers.front(), numbers.back(), mail.where().c_str());
  msg_header h;
  std::string text;
  try {
    for (int16_t n : numbers) {
      if (stop_signal() != 0) break;  // each message moved so far is whole in its area
      std::string path = mail.message_name(n);
      read_status rs = read_stored_message(mail, n, h, text, run.message_limit, PEEK_TEXT);
      if (rs == read_status::too_big)
        std::printf(msg::MAIL_TOO_BIG, path.c_str(), run.message_limit);
      if (rs == read_status::error) {
        std::printf(msg::READ_ERROR, path.c_str(), disk_error_text(mail.fs()).c_str());
        throw fatal_exit{exit_code::failed};
      }
      bool stays = true;
      if (rs == read_status::ok) {
        size_t start = first_significant(std::string_view(text).substr(0, PEEK_TEXT));
        bool echo = start + AREA_TAG.size() <= PEEK_TEXT &&
                    text.compare(start, AREA_TAG.size(), AREA_TAG) == 0;
        if (echo && ctx.config.is_own_address(h.dest_net, h.dest_node)) {
          std::string_view echo_text = std::string_view(text).substr(start);
          convert_date(h, run.opts.date_mode, run.start);
          run.tossing_sender = ftn_address{0, h.orig_net, h.orig_node, 0};
          file_result r = file_echo_message(run, path, h, echo_text, n, echo_source::mail_area);
          // When filed, the original has already left the directory, so nothing is removed here,
          // unlike after the move to the bad messages area.
          if (r == file_result::filed) {
            stays = false;
          } else {
            std::printf(msg::IN_MESSAGE, n);
            if (areas.bad_msgs_area >= 0) {
              const area_entry& bad = areas.entries[static_cast<size_t>(areas.bad_msgs_area)];
              int next = known_highest(run, areas.bad_msgs_area) + 1;
              std::printf(msg::MOVED_TO_BAD, n, bad.tag.c_str(),
                          area_base(run, areas.bad_msgs_area).number_text(next).c_str());
              bool stored = write_to_area(run, h, echo_text, areas.bad_msgs_area);
              // Only a message that reached BAD_MSGS leaves the netmail directory.
              if (stored) {
                mail.remove(n);
                stays = false;
              }
            }
          }
        }
      }
      if (stays) run.netmail_next = n;
    }
  } catch (...) {
    // Messages filed before the failure must still be recorded, or a second copy would pass for
    // new in a later run.
    report_dup_failures(unload_dup_table(run.fs(), run.dups));
    throw;
  }
  report_dup_failures(unload_dup_table(run.fs(), run.dups));
}

}  // namespace zv
