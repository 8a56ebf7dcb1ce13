#include "import/dup_database.h"

#include <algorithm>
#include <cstring>

#include "lowlevel/bytes.h"
#include "platform/system.h"

namespace zv {
namespace {

constexpr uint8_t SPECIAL_AREA = AREA_PASSTHRU | AREA_ROUTETHRU | AREA_BAD_MSGS;

std::string dup_path(const std::string& dir) { return join_path(dir, DUP_FILE_NAME); }

void clear(dup_ring& ring) {
  std::fill(ring.table.begin(), ring.table.end(), uint8_t{0});
  ring.next = 0;
}

}  // namespace

void encode_signature(const msg_signature& sig, uint8_t* out) {
  put_i32(out, sig.date_seconds);
  put_u16(out + 4, sig.from_crc);
  put_u16(out + 6, sig.to_crc);
  put_u16(out + 8, sig.subject_crc);
}

void reset_dup_ring(dup_ring& ring, int window) {
  ring.window = std::max(window, 0);
  ring.table.assign(static_cast<size_t>(ring.window) * DUP_RECORD_SIZE, 0);
  ring.next = 0;
  ring.area = -1;
}

void load_dup_table(disk& fs, dup_ring& ring, int area, const std::string& dir) {
  ring.area = area;
  clear(ring);
  auto f = fs.open(dup_path(dir), open_mode::read);
  if (!f) return;
  uint8_t head[DUP_HEAD_SIZE];
  if (f->read(head, sizeof head) != static_cast<long>(sizeof head)) return;
  if (get_u16(head + 2) != DUP_MAGIC) return;
  long got = ring.table.empty() ? 0 : f->read(ring.table.data(), ring.table.size());
  if (got < 0) {
    clear(ring);
    return;
  }
  // Slots the file does not fill stay empty; a partly read record is cleared so that
  // no half signature can match.
  size_t whole = static_cast<size_t>(got) / DUP_RECORD_SIZE * DUP_RECORD_SIZE;
  std::fill(ring.table.begin() + static_cast<long>(whole), ring.table.end(), uint8_t{0});
  int next = get_u16(head);
  ring.next = next >= ring.window ? 0 : next;
}

// The ring is written whole to a temporary file that then replaces the old one, so that
// a full disk or a killed run leaves the previous ring instead of an empty or cut file.
void save_dup_table(disk& fs, const dup_ring& ring, const std::string& dir) {
  const std::string temp = join_path(dir, DUP_TEMP_NAME);
  auto f = fs.open(temp, open_mode::create_replace);
  if (!f) return;
  std::vector<uint8_t> bytes(DUP_HEAD_SIZE + ring.table.size());
  put_u16(bytes.data(), static_cast<uint16_t>(ring.next));
  put_u16(bytes.data() + 2, DUP_MAGIC);
  if (!ring.table.empty()) std::memcpy(bytes.data() + DUP_HEAD_SIZE, ring.table.data(), ring.table.size());
  bool ok = f->write(bytes.data(), bytes.size());
  ok = f->close() && ok;
  f.reset();
  if (!ok || !fs.replace(temp, dup_path(dir))) fs.remove(temp);
}

bool check_duplicate(dup_ring& ring, const msg_signature& sig) {
  if (sig.date_seconds == NO_DATE || ring.window == 0) return false;
  uint8_t rec[DUP_RECORD_SIZE];
  encode_signature(sig, rec);
  const uint8_t* p = ring.table.data();
  // An equal slot holds this very signature, whose date is readable: a duplicate.
  for (int i = 0; i < ring.window; ++i, p += DUP_RECORD_SIZE)
    if (std::memcmp(p, rec, DUP_RECORD_SIZE) == 0) return true;
  std::memcpy(ring.table.data() + static_cast<size_t>(ring.next) * DUP_RECORD_SIZE, rec, DUP_RECORD_SIZE);
  if (++ring.next >= ring.window) ring.next = 0;
  return false;
}

void switch_dup_area(disk& fs, dup_ring& ring, const area_table& areas, int target) {
  if (target == ring.area) return;
  if (ring.area >= 0) {
    save_dup_table(fs, ring, areas.entries[static_cast<size_t>(ring.area)].dir);
    clear(ring);
    ring.area = -1;
  }
  const area_entry& e = areas.entries[static_cast<size_t>(target)];
  if (e.flags & SPECIAL_AREA) return;
  load_dup_table(fs, ring, target, e.dir);
}

void finish_dup_area(disk& fs, dup_ring& ring, const area_table& areas) {
  if (ring.area >= 0) save_dup_table(fs, ring, areas.entries[static_cast<size_t>(ring.area)].dir);
  clear(ring);
  ring.area = -1;
}

}  // namespace zv
