/*
 * Gives an import its message bases and stores messages in them, with all lasting state kept in
 * import_run. A base is opened on first use and stays open, and store_message finds the locks it
 * already holds by the base's address. That function locks, claims a number and writes, while
 * store_new_netmail leaves numbering and writing to one call on the base. The other functions
 * start and report the duplicate ring and supply dates and a content serial.
 */
#include "import/import_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "import/convert_date.h"
#include "import/import_messages.h"

namespace zv {

namespace msg = import_text;

message_base& area_base(import_run& run, int area) {
  auto i = static_cast<size_t>(area);
  // The vector holds pointers, so growing it when areas were added later does not move bases
  // already handed out.
  if (run.area_bases.size() <= i) run.area_bases.resize(run.ctx.areas.entries.size());
  std::unique_ptr<message_base>& base = run.area_bases[i];
  if (!base) base = open_base(run.ctx, run.ctx.areas.entries[i].dir);
  return *base;
}

message_base& netmail_base(import_run& run) {
  if (!run.netmail_base) run.netmail_base = open_base(run.ctx, run.ctx.config.mail_dir);
  return *run.netmail_base;
}

// Indexed by directory, not by area, so areas that share a directory share one number; -1 means
// not looked up yet. The reference points into a vector and does not outlive its next resize.
int16_t& known_highest(import_run& run, int area) {
  const area_entry& e = run.ctx.areas.entries[static_cast<size_t>(area)];
  size_t k = static_cast<size_t>(e.dir_index);
  if (run.highest.size() <= k) run.highest.resize(run.ctx.areas.directory_count, -1);
  int16_t& highest = run.highest[k];
  if (highest == -1) {
    message_base& base = area_base(run, area);
    number_range r = base.range();
    std::printf(msg::FOUND_MESSAGES, r.highest, e.tag.c_str());
    // Keeps numbers below the base's first one out of use: with a first number of 2, an empty area
    // starts at 1.
    highest = static_cast<int16_t>(std::max(r.highest, base.first_number() - 1));
  }
  return highest;
}

namespace {
// Takes the lock of `base` unless it is held already for the packet in hand.
bool hold_lock(import_run& run, message_base& base) {
  for (const auto& held : run.held_locks)
    if (held.first == &base) return true;
  std::unique_ptr<base_lock> taken = base.lock();
  if (!taken) return false;
  // The lock moves into the run, so it outlasts this message and the next one for the same base
  // skips locking.
  run.held_locks.emplace_back(&base, std::move(taken));
  return true;
}
}  // namespace

store_status store_message(import_run& run, message_base& base, int& number,
                           const msg_header& h, std::string_view text) {
  if (!hold_lock(run, base)) return store_status::cant_create;
  auto f = base.create_free(number);
  // The number create_free leaves behind tells a full area from a failed create.
  if (!f) return number > MAX_MESSAGE_NUMBER ? store_status::no_number : store_status::cant_create;
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  switch (base.write_new(std::move(f), number, h, bytes, run.scratch)) {
    case write_status::written: return store_status::stored;
    case write_status::short_write: return store_status::short_write;
    case write_status::cant_close: break;
  }
  return store_status::cant_close;
}

void report_dup_failures(const dup_failures& failures) {
  for (const failure& f : failures)
    std::printf(msg::DUP_RING_NOT_STORED, console_text(f.path).c_str(), error_text(f.error).c_str());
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

std::string content_serial(std::initializer_list<std::string_view> pieces) {
  uint32_t hash = 2166136261u;
  for (std::string_view piece : pieces) {
    for (char c : piece) hash = (hash ^ static_cast<uint8_t>(c)) * 16777619u;
    // 0x100 is no byte value, so "ab", "c" and "a", "bc" hash different sequences.
    hash = (hash ^ 0x100u) * 16777619u;  // no byte: the pieces stay apart
  }
  char serial[16];
  std::snprintf(serial, sizeof serial, "%08x", hash);
  return serial;
}

bool store_new_netmail(import_run& run, const msg_header& h, const std::string& text,
                       int& number) {
  message_base& mail = netmail_base(run);
  // netmail_next holds the last number used, so 41 leads to a first try at 42 and a negative value
  // to 1.
  number = std::max(run.netmail_next, 0) + 1;
  if (!mail.create_free(number, h, text)) return false;
  run.netmail_next = std::max(run.netmail_next, number);
  return true;
}

void date_written_here(const import_run& run, msg_header& h) {
  set_field(h.date_time, fido_date_text(run.start));
  if (run.opts.date_mode == DATE_MODE_NEW) {
    h.date_time[19] = static_cast<char>(STAMP_MARKER);
    h.written_date = h.arrived_date = dos_date_word(run.start);
    h.written_time = h.arrived_time = dos_time_word(run.start);
  }
}

}  // namespace zv
