#include "msgstore/dup_database.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "msgstore/message_base.h"
#include "platform/system.h"

namespace zv {
namespace {

// The filter's slot of a 10-byte record, for a filter of `slots` (a power of two).
size_t filter_slot(const uint8_t* rec, size_t slots) {
  uint64_t head;
  uint16_t tail;
  std::memcpy(&head, rec, 8);
  std::memcpy(&tail, rec + 8, 2);
  uint64_t x = (head ^ (uint64_t{tail} << 29)) * 0x9E3779B97F4A7C15ull;
  return static_cast<size_t>(x >> (64 - std::countr_zero(slots)));
}

// Counts anew, per filter slot, the records of the ring (the empty ones included).
void rebuild_filter(dup_ring& ring) {
  size_t slots = 64;
  while (slots < 2 * static_cast<size_t>(ring.window)) slots <<= 1;
  ring.seen.assign(slots, 0);
  for (size_t at = 0; at < ring.table.size(); at += DUP_RECORD_SIZE)
    ++ring.seen[filter_slot(ring.table.data() + at, slots)];
}

void clear(dup_ring& ring) {
  std::fill(ring.table.begin(), ring.table.end(), uint8_t{0});
  ring.next = 0;
  ring.dirty = false;
  ring.sync = {};
}

// A ring file as it stands on disk: its directory resolved (the file itself may not be
// written yet), so that two spellings of one directory come to one ring.
std::string on_disk(disk& fs, const std::string& file) {
  size_t slash = file.rfind('/');
  if (slash == std::string::npos) return file;
  return fs.resolve(slash == 0 ? std::string("/") : file.substr(0, slash)) + file.substr(slash);
}

size_t parked_size(const parked_dup_ring& p) {
  return p.table.size() + p.seen.size() * sizeof(uint16_t);
}

// Writes into a file that held the parked ring the slots stored since (in one or two
// runs, the ring wrapping round), then the head with the new next slot: the same bytes
// as the whole ring written over it. False when the file cannot be opened or written.
bool write_changed_slots(disk& fs, const parked_dup_ring& p) {
  auto f = fs.open(p.file, open_mode::read_write);
  if (!f) return false;
  size_t window = p.table.size() / DUP_RECORD_SIZE;
  size_t from = static_cast<size_t>(p.sync.from);
  size_t count = static_cast<size_t>(p.sync.count);
  size_t first = std::min(count, window - from);
  auto put = [&](size_t slot, size_t slots) {
    return slots == 0 ||
           f->write_at(static_cast<int64_t>(DUP_HEAD_SIZE + slot * DUP_RECORD_SIZE),
                       p.table.data() + slot * DUP_RECORD_SIZE, slots * DUP_RECORD_SIZE);
  };
  uint8_t head[DUP_HEAD_SIZE];
  put_u16(head, static_cast<uint16_t>(p.next));
  put_u16(head + 2, DUP_MAGIC);
  bool ok = put(from, first) && put(0, count - first) && f->write_at(0, head, sizeof head);
  return f->close() && ok;
}

// Writes the changed parked rings back; with `keep` they stay parked (now the same as
// their files), else all are dropped.
dup_failures write_parked(disk& fs, dup_ring& ring, bool keep) {
  dup_failures failures;
  dup_ring out;
  for (auto& [key, p] : ring.parked) {
    if (!p.dirty) continue;
    bool held = p.sync.held && p.sync.count < static_cast<int>(p.table.size() / DUP_RECORD_SIZE);
    status saved;
    if (held && !write_changed_slots(fs, p)) saved = failure(failed::write, p.file, fs.last_error());
    if (!held) {
      out.table.swap(p.table);
      out.next = p.next;
      saved = save_dup_table(fs, out, p.file);
      out.table.swap(p.table);
    }
    if (!saved) failures.push_back(saved.error());
    // A write that failed midway leaves the file unknown: the next one writes it whole.
    p.sync = {static_cast<bool>(saved), p.next, 0};
    p.dirty = false;
  }
  if (!keep) {
    ring.parked.clear();
    ring.parked_bytes = 0;
  }
  return failures;
}

// Parks the ring in hand under its file, giving the ring in hand `table` (of the
// same window) and its filter `seen` in exchange.
void park(dup_ring& ring, std::vector<uint8_t> table, std::vector<uint16_t> seen) {
  if (ring.area < 0) return;
  parked_dup_ring p;
  p.table = std::move(ring.table);
  p.seen = std::move(ring.seen);
  p.next = ring.next;
  p.dirty = ring.dirty;
  p.sync = ring.sync;
  p.file = std::move(ring.file);
  ring.parked_bytes += parked_size(p);
  ring.parked[ring.disk_file] = std::move(p);
  ring.table = std::move(table);
  ring.seen = std::move(seen);
  ring.next = 0;
  ring.dirty = false;
  ring.sync = {};
  ring.area = -1;
  ring.file.clear();
  ring.disk_file.clear();
}

}  // namespace

void encode_signature(const msg_signature& sig, uint8_t* out) {
  put_i32(out, sig.date_seconds);
  std::memcpy(out + 4, sig.key.data(), sig.key.size());
}

void reset_dup_ring(dup_ring& ring, int window) {
  window = std::max(window, 0);
  // Parked rings of the same window are what their files hold since the last unload,
  // and serve the next packet as they are.
  if (window != ring.window) {
    ring.parked.clear();
    ring.parked_bytes = 0;
  }
  ring.window = window;
  ring.table.assign(static_cast<size_t>(ring.window) * DUP_RECORD_SIZE, 0);
  rebuild_filter(ring);
  ring.next = 0;
  ring.dirty = false;
  ring.sync = {};
  ring.area = -1;
  ring.file.clear();
  ring.disk_file.clear();
}

namespace {

// Fills the ring from the file, as load_dup_table describes; the filter is left to the
// caller.
void read_dup_file(disk& fs, dup_ring& ring, int area, const std::string& file) {
  ring.area = area;
  ring.file = file;
  clear(ring);
  ring.dirty = true;  // until the file proves to be exactly the ring
  auto f = fs.open(file, open_mode::read);
  if (!f) return;
  uint8_t head[DUP_HEAD_SIZE];
  if (f->read(head, sizeof head) != static_cast<long>(sizeof head)) return;
  if (get_u16(head + 2) != DUP_MAGIC) return;
  long got = ring.table.empty() ? 0 : f->read(ring.table.data(), ring.table.size());
  if (got < 0) {
    clear(ring);
    ring.dirty = true;
    return;
  }
  // Slots the file does not fill stay empty; a partly read record is cleared so that
  // no half signature can match.
  size_t whole = static_cast<size_t>(got) / DUP_RECORD_SIZE * DUP_RECORD_SIZE;
  std::fill(ring.table.begin() + static_cast<long>(whole), ring.table.end(), uint8_t{0});
  int next = get_u16(head);
  ring.next = next >= ring.window ? 0 : next;
  ring.dirty = static_cast<size_t>(got) != ring.table.size() || next != ring.next ||
               f->size() != static_cast<int64_t>(DUP_HEAD_SIZE + ring.table.size());
  ring.sync = {!ring.dirty, ring.next, 0};
}

}  // namespace

void load_dup_table(disk& fs, dup_ring& ring, int area, const std::string& file) {
  read_dup_file(fs, ring, area, file);
  rebuild_filter(ring);
}

status save_dup_table(disk& fs, const dup_ring& ring, const std::string& file) {
  // An existing file is overwritten in place (and cut when it was longer): the same
  // bytes as a replaced file, without freeing and allocating its blocks every time.
  const std::string& path = file;
  auto f = fs.open(path, open_mode::read_write);
  bool existed = f != nullptr;
  if (!f) f = fs.open(path, open_mode::create_replace);
  if (!f) return failure(failed::open, path, fs.last_error());
  std::vector<uint8_t> bytes(DUP_HEAD_SIZE + ring.table.size());
  put_u16(bytes.data(), static_cast<uint16_t>(ring.next));
  put_u16(bytes.data() + 2, DUP_MAGIC);
  if (!ring.table.empty())
    std::memcpy(bytes.data() + DUP_HEAD_SIZE, ring.table.data(), ring.table.size());
  bool ok = f->write(bytes.data(), bytes.size()).ok();
  if (ok && existed && f->size() > static_cast<int64_t>(bytes.size()))
    ok = f->truncate(static_cast<int64_t>(bytes.size())).ok();
  ok = f->close() && ok;
  if (!ok) return failure(failed::write, path, fs.last_error());
  return {};
}

bool is_duplicate(const dup_ring& ring, const msg_signature& sig) {
  if (sig.date_seconds == NO_DATE || ring.window == 0) return false;
  uint8_t rec[DUP_RECORD_SIZE];
  encode_signature(sig, rec);
  // An equal slot holds this very signature, whose date is readable: a duplicate.
  // Compared as an 8-byte and a 2-byte word: the ring is scanned for every message.
  // No record of the ring falls in the signature's filter slot: not there.
  if (!ring.seen.empty() && ring.seen[filter_slot(rec, ring.seen.size())] == 0) return false;
  uint64_t head;
  uint16_t tail;
  std::memcpy(&head, rec, 8);
  std::memcpy(&tail, rec + 8, 2);
  const uint8_t* p = ring.table.data();
  for (int i = 0; i < ring.window; ++i, p += DUP_RECORD_SIZE) {
    uint64_t h;
    uint16_t t;
    std::memcpy(&h, p, 8);
    std::memcpy(&t, p + 8, 2);
    if (h == head && t == tail) return true;
  }
  return false;
}

void remember_signature(dup_ring& ring, const msg_signature& sig) {
  if (sig.date_seconds == NO_DATE || ring.window == 0) return;
  uint8_t* slot = ring.table.data() + static_cast<size_t>(ring.next) * DUP_RECORD_SIZE;
  if (!ring.seen.empty()) --ring.seen[filter_slot(slot, ring.seen.size())];
  encode_signature(sig, slot);
  if (!ring.seen.empty()) ++ring.seen[filter_slot(slot, ring.seen.size())];
  if (++ring.next >= ring.window) ring.next = 0;
  if (ring.sync.count < ring.window) ++ring.sync.count;
  ring.dirty = true;
}

void park_dup_table(dup_ring& ring) {
  if (ring.area >= 0) park(ring, std::vector<uint8_t>(ring.table.size()), {});
}

dup_failures switch_dup_table(disk& fs, dup_ring& ring, int area, const std::string& file) {
  // The area's ring file on disk, resolved once per run.
  if (area >= 0 && static_cast<size_t>(area) >= ring.area_files.size())
    ring.area_files.resize(static_cast<size_t>(area) + 1);
  std::pair<std::string, std::string> fresh;
  auto& known = area >= 0 ? ring.area_files[static_cast<size_t>(area)] : fresh;
  if (known.second.empty() || known.first != file) known = {file, on_disk(fs, file)};
  const std::string& disk_file = known.second;
  if (ring.area >= 0 && disk_file == ring.disk_file) {  // another line naming the same base
    ring.area = area;
    ring.file = file;
    return {};
  }
  auto it = ring.parked.find(disk_file);
  if (it == ring.parked.end()) {
    park_dup_table(ring);
    dup_failures failures;
    if (ring.parked_bytes > DUP_PARKED_LIMIT) failures = write_parked(fs, ring, false);
    load_dup_table(fs, ring, area, file);
    ring.disk_file = disk_file;
    return failures;
  }
  // The incoming ring's entry is reused for the ring in hand: no entry is freed or
  // made when a tosser goes from area to area.
  bool in_hand = ring.area >= 0;
  auto entry = ring.parked.extract(it);
  parked_dup_ring& p = entry.mapped();
  ring.parked_bytes -= parked_size(p);
  std::swap(ring.table, p.table);
  std::swap(ring.seen, p.seen);
  std::swap(ring.next, p.next);
  std::swap(ring.dirty, p.dirty);
  std::swap(ring.sync, p.sync);
  std::swap(ring.file, p.file);
  std::swap(ring.disk_file, entry.key());
  if (in_hand) {
    ring.parked_bytes += parked_size(p);
    ring.parked.insert(std::move(entry));
  }
  ring.area = area;
  ring.file = file;
  return {};
}

dup_failures unload_dup_table(disk& fs, dup_ring& ring) {
  park_dup_table(ring);
  return write_parked(fs, ring, ring.parked_bytes <= DUP_PARKED_LIMIT);
}

status add_to_dup_file(disk& fs, const std::string& file, std::span<const msg_signature> sigs) {
  if (sigs.empty()) return {};
  // The window is the one IMPORT wrote the file with: a ring read in another window
  // would be written back cut or padded.
  int64_t size = fs.file_size(file);
  int window = DEFAULT_DUPS_WINDOW;
  if (size >= static_cast<int64_t>(DUP_HEAD_SIZE))
    window = static_cast<int>((size - static_cast<int64_t>(DUP_HEAD_SIZE)) / DUP_RECORD_SIZE);
  if (window <= 0) return {};
  dup_ring ring;
  reset_dup_ring(ring, window);
  load_dup_table(fs, ring, 0, file);
  for (const msg_signature& sig : sigs)
    if (!is_duplicate(ring, sig)) remember_signature(ring, sig);
  if (!ring.dirty) return {};
  return save_dup_table(fs, ring, file);
}

}  // namespace zv
