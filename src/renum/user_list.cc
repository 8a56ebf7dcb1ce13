#include "renum/user_list.h"

#include <cstdio>
#include <new>
#include <vector>

#include "base/bytes.h"
#include "platform/system.h"
#include "renum/renum_messages.h"
#include "renum/renumber_area.h"

namespace zv {
namespace {

constexpr const char* USER_FILE = "USER.BBS";
constexpr const char* BACKUP_FILE = "USER.BAK";
constexpr const char* LASTREAD_FILE = "LASTREAD";

// The translated list is written here first; it becomes USER.BBS only once it is whole.
constexpr const char* NEW_FILE = "USER.$$$";

// A run stopped between its two renames leaves no USER.BBS, the old list in USER.BAK and
// the whole new one in USER.$$$ (written and closed before the renames begin): finish it.
// Beside an existing USER.BBS, a USER.$$$ is one whose writing was cut off: removed.
void finish_swap(disk& fs) {
  if (!fs.exists(NEW_FILE)) return;
  if (fs.exists(USER_FILE)) {
    (void)fs.remove(NEW_FILE);
  } else if (fs.exists(BACKUP_FILE) && fs.rename(NEW_FILE, USER_FILE)) {
    std::printf("%s", renum_text::USER_SWAP_FINISHED);
  }
}

// Translates the records of one chunk in memory; true when any record changed.
bool translate_user_chunk(std::span<uint8_t> chunk, std::span<const int32_t> old_list,
                          int64_t area, int32_t first) {
  bool changed = false;
  for (size_t r = 0; r + USER_RECORD_SIZE <= chunk.size(); r += USER_RECORD_SIZE) {
    uint8_t* slots = chunk.data() + r + USER_SLOTS_OFFSET;
    for (int k = 0; k < USER_SLOTS; ++k) {
      if (get_i16(slots + 4 * k) != area) continue;
      int16_t old_value = get_i16(slots + 4 * k + 2);
      int16_t new_value =
          static_cast<int16_t>(renumbered(lookup_nearest(old_list, old_value), first));
      if (new_value != old_value) {
        put_i16(slots + 4 * k + 2, new_value);
        changed = true;
      }
      break;  // only the first slot of the area counts
    }
  }
  return changed;
}

// The buffer one chunk of records is read into; false (after its report) when there is
// no memory for it.
bool allocate_chunk(std::vector<uint8_t>& chunk) {
  try {
    chunk.resize(USER_CHUNK_SIZE);
  } catch (const std::bad_alloc&) {
    std::printf("%s", renum_text::NO_USER_MEMORY);
    return false;
  }
  return true;
}

// Writes the translated copy of USER.BBS to USER.$$$; false (after its report, with
// USER.$$$ removed) when that fails.
bool write_new_list(command_context& ctx, std::span<const int32_t> old_list, int64_t area,
                    int32_t first) {
  disk& fs = ctx.fs;
  auto in = fs.open(USER_FILE, open_mode::read);
  if (!in) {
    std::printf(renum_text::NO_USERLIST, USER_FILE);
    return false;
  }
  auto out = fs.open(NEW_FILE, open_mode::create_replace);
  if (!out) {
    std::printf(renum_text::CANNOT_CREATE_BACKUP, disk_error_text(fs).c_str());
    return false;
  }
  std::vector<uint8_t> chunk;
  bool ok = allocate_chunk(chunk);
  if (ok) {
    for (;;) {
      long n = in->read(chunk.data(), chunk.size());
      if (n == 0) break;
      ok = n > 0;
      if (ok) {
        std::span<uint8_t> part(chunk.data(), static_cast<size_t>(n));
        translate_user_chunk(part, old_list, area, first);
        ok = out->write(part.data(), part.size()).ok();
      }
      if (!ok) break;
    }
    ok = ok && out->close();
    if (!ok) std::printf(renum_text::USER_WRITE_RESTORED, disk_error_text(fs).c_str());
  }
  if (!ok) {
    out.reset();
    (void)fs.remove(NEW_FILE);
  }
  return ok;
}

// USER.BBS is never missing or partly written for longer than the two renames at the
// end: the new list is written whole to USER.$$$, then USER.BBS becomes USER.BAK and
// USER.$$$ becomes USER.BBS. A run killed at any point leaves USER.BBS as it was, or the
// new list, or (between the renames) the state that the next run finishes.
void rewrite_with_backup(command_context& ctx, std::span<const int32_t> old_list, int64_t area,
                         int32_t first) {
  disk& fs = ctx.fs;
  finish_swap(fs);
  // A missing USER.BBS is reported by write_new_list, which cannot open it.
  if (!write_new_list(ctx, old_list, area, first)) return;
  if (fs.exists(BACKUP_FILE)) (void)fs.remove(BACKUP_FILE);
  if (status aside = fs.rename(USER_FILE, BACKUP_FILE); !aside) {
    (void)fs.remove(NEW_FILE);
    std::printf(renum_text::CANNOT_CREATE_BACKUP, error_text(aside.error().error).c_str());
    return;
  }
  if (status in_place = fs.rename(NEW_FILE, USER_FILE); !in_place) {
    if (status back = fs.rename(BACKUP_FILE, USER_FILE)) {
      (void)fs.remove(NEW_FILE);
      std::printf(renum_text::USER_WRITE_RESTORED, error_text(in_place.error().error).c_str());
    } else {
      // USER.$$$ stays: the next run puts it in place (finish_swap).
      std::printf(renum_text::USER_RESTORE_FAILED, error_text(back.error().error).c_str());
    }
  }
}

void rewrite_in_place(command_context& ctx, std::span<const int32_t> old_list, int64_t area,
                      int32_t first) {
  auto f = ctx.fs.open(USER_FILE, open_mode::read_write);
  if (!f) {
    std::printf(renum_text::CANNOT_FIND_USERS, disk_error_text(ctx.fs).c_str());
    return;
  }
  std::vector<uint8_t> chunk;
  if (!allocate_chunk(chunk)) return;
  int64_t pos = 0;
  for (;;) {
    long n = f->read(chunk.data(), chunk.size());
    if (n <= 0) break;
    std::span<uint8_t> part(chunk.data(), static_cast<size_t>(n));
    // Unchanged chunks are not written back: less to go wrong on a failing disk.
    if (translate_user_chunk(part, old_list, area, first)) {
      if (!f->seek(pos, seek_from::start) || !f->write(part.data(), part.size())) {
        std::printf(renum_text::USER_WRITE_IN_PLACE, disk_error_text(ctx.fs).c_str(),
                    static_cast<long>(pos / USER_RECORD_SIZE));
        return;
      }
    }
    pos += n;
  }
  if (!f->close())
    std::printf(renum_text::USER_WRITE_IN_PLACE, disk_error_text(ctx.fs).c_str(), 0L);
}

}  // namespace

void finish_user_list_swap(disk& fs) { finish_swap(fs); }

void renumber_user_list(command_context& ctx, std::span<const int32_t> old_list, int64_t area,
                        bool keep_backup, int32_t first) {
  if (keep_backup)
    rewrite_with_backup(ctx, old_list, area, first);
  else
    rewrite_in_place(ctx, old_list, area, first);
}

void renumber_lastread(command_context& ctx, std::string_view area_dir,
                       std::span<const int32_t> old_list, int32_t first) {
  const std::string path = join_path(area_dir, LASTREAD_FILE);
  auto f = ctx.fs.open(path, open_mode::read);
  if (!f) return;
  uint8_t raw[4] = {};
  long n = f->read(raw, sizeof raw);
  f.reset();
  if (n <= 0) {
    std::printf("%s", renum_text::LASTREAD_EMPTY);
    return;
  }
  if (n == 1) {
    std::printf("%s", renum_text::LASTREAD_HALF);
    return;
  }
  size_t numbers = n >= 4 ? 2 : 1;
  for (size_t i = 0; i < numbers; ++i)
    put_i16(raw + 2 * i, static_cast<int16_t>(
                             renumbered(lookup_nearest(old_list, get_i16(raw + 2 * i)), first)));
  auto out = ctx.fs.open(path, open_mode::read_write);
  if (!out) return;
  if (!out->write(raw, 2 * numbers) || !out->close())
    std::printf(renum_text::LASTREAD_WRITE, disk_error_text(ctx.fs).c_str());
}

}  // namespace zv
