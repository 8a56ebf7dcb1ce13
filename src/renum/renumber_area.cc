#include "renum/renumber_area.h"

#include <algorithm>
#include <cstdio>

#include "ftn/msg_header.h"
#include "renum/renum_files.h"
#include "renum/renum_messages.h"
#include "renum/user_list.h"

namespace zv {
namespace {

// Translates one link to the new numbering; 0 when the message it names is gone.
int16_t translate_link(std::span<const int32_t> list, int16_t link) {
  if (link == 0) return 0;
  return static_cast<int16_t>(lookup_exact(list, link));
}

// Translates the links of list entry i to the new numbers in its held header (read
// now unless an earlier pass of the command holds it), and writes the header, once,
// when a link changes or an earlier pass changed it.
void translate_replies(command_context& ctx, renum_state& st, size_t i) {
  message_base& base = area_base(ctx, st);
  held_header& held = hold_header(base, st, i, 1);
  msg_header h;
  if (!held_whole(held, h)) return;
  const std::vector<int32_t>& list = st.numbers;
  int16_t next = translate_link(list, h.next_reply);
  int16_t reply = translate_link(list, h.reply_to);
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
  if (!list.empty() && list.back() == count) {
    std::printf("%s", renum_text::IN_ORDER);
    return;
  }
  if (!quiet) std::printf("%s", renum_text::PASS2_RENUMBER);
  // The list is ascending and distinct, so the number at position i is at least i: each
  // target name is free when its turn comes, unless a file outside the list holds it.
  // The disk's rename never replaces an existing file; such a file is reported and both
  // stay where they are.
  for (int32_t i = 1; i <= count; ++i) {
    const int32_t old = list[static_cast<size_t>(i - 1)];
    if (!quiet) std::printf(renum_text::RENUMBER_PROGRESS, old, i);
    translate_replies(ctx, st, static_cast<size_t>(i - 1));
    if (old == i) continue;
    message_base& base = area_base(ctx, st);
    if (!base.renumber(old, i)) {
      std::printf(renum_text::RENAME_ERROR, -1, base.message_name(old).c_str(),
                  base.message_name(i).c_str());
      st.list_stale = true;
    }
  }
  if (st.opts.fix_lastread) renumber_lastread(ctx, list);
  if (!ctx.fs.change_directory(st.start_dir)) {
    std::printf(renum_text::CANNOT_CHANGE_BACK, st.start_dir.c_str(), disk_error_text(ctx.fs).c_str());
  } else {
    if (!quiet) std::printf("%s", renum_text::PASS3_USERS);
    if (st.last_area_number >= 0) {
      renumber_user_list(ctx, list, st.last_area_number, st.opts.user_backup);
    } else if (!quiet) {
      std::printf("%s", renum_text::NO_AREA_NUMBER);
    }
  }
  for (int32_t i = 0; i < count; ++i) st.numbers[static_cast<size_t>(i)] = i + 1;
}

}  // namespace zv
