#include "renum/renumber_area.h"

#include <algorithm>
#include <cstdio>

#include "base/console_text.h"
#include "ftn/msg_header.h"
#include "msgstore/high_water.h"
#include "msgstore/jam_format.h"
#include "msgstore/jam_pack.h"
#include "platform/system.h"
#include "renum/renum_files.h"
#include "renum/renum_messages.h"
#include "renum/user_list.h"

namespace zv {
namespace {

// Translates one link to the new numbering; 0 when the message it names is gone.
int16_t translate_link(std::span<const int32_t> list, int32_t first, int16_t link) {
  if (link == 0) return 0;
  return static_cast<int16_t>(renumbered(lookup_exact(list, link), first));
}

// The number the first listed message gets: 1 when it is 1.MSG holding the high water
// mark (or a 1.MSG that cannot be read, which stays), else 2. An area too full to move
// up by one is numbered from 1 as it always was.
int32_t first_new_number(renum_state& st) {
  const std::vector<int32_t>& list = st.numbers;
  if (static_cast<int64_t>(list.size()) + 1 > MAX_MESSAGE_NUMBER) return 1;
  if (list.empty() || list.front() != 1) return 2;
  const held_header& held = hold_header(area_base(st), st, 0, 1);
  if (held.state != held_header::status::held) return 1;
  msg_header h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(held.raw.data(), MSG_HEADER_SIZE), h);
  return holds_mark(h, held.length) ? 1 : 2;
}

// Translates the links of list entry i to the new numbers in its held header (read
// now unless an earlier pass of the command holds it), and writes the header, once,
// when a link changes or an earlier pass changed it.
void translate_replies(renum_state& st, int32_t first, size_t i) {
  message_base& base = area_base(st);
  held_header& held = hold_header(base, st, i, 1);
  msg_header h;
  if (!held_whole(held, h)) return;
  const std::vector<int32_t>& list = st.numbers;
  int16_t next = translate_link(list, first, h.next_reply);
  int16_t reply = translate_link(list, first, h.reply_to);
  if (next != h.next_reply || reply != h.reply_to) {
    h.next_reply = next;
    h.reply_to = reply;
    encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(held.raw.data(), MSG_HEADER_SIZE));
    held.changed = true;
  }
  if (!write_held_header(base, st, i))
    std::printf(renum_text::CANNOT_WRITE_HEADER, list[i], disk_error_text(base.fs()).c_str());
}

}  // namespace

void pack_jam_area(command_context& ctx, renum_state& st) {
  const std::string base = st.area_path.substr(1);
  if (!ctx.fs.exists(jam_file_path(base, jam_file::header))) {
    std::printf("%s", renum_text::NO_MESSAGES);
    return;
  }
  if (std::optional<jam_damage> d = check_jam_base(ctx.fs, base)) {
    std::printf(renum_text::JAM_DAMAGED, console_text(jam_damage_text(*d)).c_str());
    return;
  }
  result<jam_pack_done> packed = pack_jam_base(ctx.fs, base, JAM_LOCK_WAIT_MS);
  if (!packed) {
    const failure& f = packed.error();
    std::printf(renum_text::JAM_NOT_PACKED, console_text(f.path).c_str(), error_text(f.error).c_str());
    st.list_stale = true;
    return;
  }
  const jam_pack_done& done = packed.value();
  if (!done.changed) {
    std::printf("%s", renum_text::IN_ORDER);
    return;
  }
  if (!st.opts.quiet)
    std::printf(renum_text::JAM_PACKED, done.kept, done.first, done.first + done.kept - 1, done.dropped);
  st.numbers.clear();
  for (uint32_t k = 0; k < done.kept && done.first + k <= MAX_MESSAGE_NUMBER; ++k)
    st.numbers.push_back(static_cast<int32_t>(done.first + k));
  st.headers.clear();
  st.filled = true;
}

int32_t lookup_exact(std::span<const int32_t> list, int32_t v) {
  auto it = std::lower_bound(list.begin(), list.end(), v);
  if (it == list.end() || *it != v) return 0;
  return static_cast<int32_t>(it - list.begin()) + 1;
}

int32_t lookup_nearest(std::span<const int32_t> list, int32_t v) {
  return static_cast<int32_t>(std::upper_bound(list.begin(), list.end(), v) - list.begin());
}

void renumber_area(command_context& ctx, renum_state& st) {
  const bool quiet = st.opts.quiet;
  if (!st.filled) {
    std::printf("%s", renum_text::NO_MESSAGES);
    return;
  }
  const std::vector<int32_t>& list = st.numbers;
  const int32_t count = static_cast<int32_t>(list.size());
  const int32_t first = first_new_number(st);
  if (!list.empty() && list.front() == first && list.back() == count + first - 1) {
    std::printf("%s", renum_text::IN_ORDER);
    return;
  }
  if (!quiet) std::printf("%s", renum_text::PASS2_RENUMBER);
  auto move = [&](int32_t i) {  // list position i, counted from 1
    const int32_t old = list[static_cast<size_t>(i - 1)], target = renumbered(i, first);
    if (!quiet) std::printf(renum_text::RENUMBER_PROGRESS, old, target);
    translate_replies(st, first, static_cast<size_t>(i - 1));
    if (old == target) return;
    message_base& base = area_base(st);
    if (!base.renumber(old, target)) {
      // Named within the area, as the title line names the area.
      std::printf(renum_text::RENAME_ERROR, -1,
                  std::string(last_component(base.message_name(old))).c_str(),
                  std::string(last_component(base.message_name(target))).c_str());
      st.list_stale = true;
    }
  };
  // The list is ascending and distinct, so the number at position i is at least i.
  // Numbered from 1, every message moves down or stays: in ascending order each target
  // name is free when its turn comes. Numbered from 2, the leading run 1, 2, ..., k
  // moves up by one instead: it goes last, from its top down, into the names the others
  // have left. A file outside the list may still hold a name; the disk's rename never
  // replaces an existing file, so such a file is reported and both stay where they are.
  int32_t rising = 0;
  while (rising < count && list[static_cast<size_t>(rising)] < renumbered(rising + 1, first))
    ++rising;
  for (int32_t i = rising + 1; i <= count; ++i) move(i);
  for (int32_t i = rising; i >= 1; --i) move(i);
  if (st.opts.fix_lastread) renumber_lastread(ctx, area_base(st).where(), list, first);
  if (!quiet) std::printf("%s", renum_text::PASS3_USERS);
  if (st.last_area_number >= 0) {
    renumber_user_list(ctx, list, st.last_area_number, st.opts.user_backup, first);
  } else if (!quiet) {
    std::printf("%s", renum_text::NO_AREA_NUMBER);
  }
  for (int32_t i = 0; i < count; ++i) st.numbers[static_cast<size_t>(i)] = i + first;
}

}  // namespace zv
