// The duplicate database: per message base a file with a ring of the signatures of the
// last messages filed there (the base names it: ZELVDUPS.DAT in a *.MSG directory,
// name.zdp beside a JAM base; message_base::dup_ring_path). The ring of the area in hand is tested
// and filled; the rings of the other areas met during the run stay in memory (parked).
// The changed ones are written when the tosser unloads at the end of a packet or pass
// (and stay parked, the same as their files, for the next packet), and when the parked
// rings grow past DUP_PARKED_LIMIT bytes (then all are dropped). The files end up
// holding exactly what writing each ring back at every change of area would leave in
// them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/result.h"
#include "ftn/signature.h"
#include "platform/disk.h"

namespace zv {

constexpr uint16_t DUP_MAGIC = 0xABCD;
constexpr size_t DUP_RECORD_SIZE = 10;
constexpr size_t DUP_HEAD_SIZE = 4;
constexpr const char* DUP_FILE_NAME = "ZELVDUPS.DAT";
// The ring's slots when IMPORT is not told otherwise (-D).
constexpr int DEFAULT_DUPS_WINDOW = 1000;
// Bytes of parked rings (tables and filters) past which the changed ones are written and
// all dropped.
constexpr size_t DUP_PARKED_LIMIT = size_t{16} << 20;

// How a ring stands to its file: whether the file held exactly the ring (its size
// included) when it was last read or written back, and the slots stored since then,
// from `from` on (`count` of them, wrapping round the ring). A file that held the ring
// takes only those slots and the head when the tosser writes the ring back.
struct dup_file_sync {
  bool held = false;
  int from = 0;
  int count = 0;
};

// The ring of an area that is not in hand, as it was when the tosser left the area.
struct parked_dup_ring {
  std::vector<uint8_t> table;
  std::vector<uint16_t> seen;
  int next = 0;
  bool dirty = false;
  dup_file_sync sync;
  std::string file;  // the ring's file as its base names it
};

struct dup_ring {
  int window = 0;              // N: slots of the ring (-D)
  std::vector<uint8_t> table;  // N records of 10 bytes, slot 0 first
  // How many records of the table fall in each slot of a filter (by a hash of the
  // record), so that a signature whose slot holds none is known new without scanning
  // the ring; kept with every change of the table. Empty: not built, the ring is
  // scanned.
  std::vector<uint16_t> seen;
  int next = 0;     // where the next signature goes
  int area = -1;     // index of the area whose ring is loaded; -1 for none
  std::string file;  // that area's ring file
  // Whether the area's file differs from the ring: a signature was stored, or the file
  // was missing, invalid or of another window when it was loaded. Only then is the
  // ring written back, so that leaving an area that received nothing costs no write.
  bool dirty = false;
  dup_file_sync sync;
  std::string disk_file;  // that file as it stands on disk
  // The parked rings, by the file as it stands on disk (so that two areas file lines
  // naming one directory share its ring, as they share its file).
  std::unordered_map<std::string, parked_dup_ring> parked;
  size_t parked_bytes = 0;
  // Per area index: its ring file as its base names it, and as it stands on disk.
  std::vector<std::pair<std::string, std::string>> area_files;
};

// A zeroed ring of `window` slots with no area loaded (start of a packet or pass); the
// parked rings are kept when the window is the one they have, dropped otherwise.
void reset_dup_ring(dup_ring& ring, int window);

// Makes `area` the loaded area and fills the ring from its ring file `file`. A missing,
// short or invalid file gives an empty ring.
void load_dup_table(disk& fs, dup_ring& ring, int area, const std::string& file);
// Writes the ring to `file`; fails (failed::open, failed::write) with the file's path
// and the reason.
status save_dup_table(disk& fs, const dup_ring& ring, const std::string& file);
// The rings that could not be written back, one failure each, in the order tried.
using dup_failures = std::vector<failure>;
// True when the signature is in the ring. A signature whose date could not be read is
// never a duplicate.
bool is_duplicate(const dup_ring& ring, const msg_signature& sig);
// Stores the signature in the ring's next slot (unless its date could not be read).
void remember_signature(dup_ring& ring, const msg_signature& sig);

// Makes `area` (ring file `file`) the area in hand: the ring in hand is parked, and the
// area's ring is taken from the parked ones or, the first time, from its file.
// Returns the rings that could not be written when the parked ones went past the bound.
dup_failures switch_dup_table(disk& fs, dup_ring& ring, int area, const std::string& file);
// Parks the ring in hand: no area is loaded afterwards.
void park_dup_table(dup_ring& ring);
// End of a packet or pass: parks the ring in hand and writes every parked ring back that
// changed (into a file that held it, only the slots stored since and the head); no area
// is loaded afterwards, and the rings stay parked unless they are past the bound.
// Returns the rings that could not be written.
dup_failures unload_dup_table(disk& fs, dup_ring& ring);

// Adds the signatures of messages sent from this system to the ring file `file` (each
// that is not in it), in the window the file has (DEFAULT_DUPS_WINDOW when there is
// none; none when IMPORT keeps a ring of 0), so that copies that come back are refused.
// Fails as save_dup_table does.
status add_to_dup_file(disk& fs, const std::string& file, std::span<const msg_signature> sigs);

// The 10 bytes of a signature as the file stores them.
void encode_signature(const msg_signature& sig, uint8_t* out);

}  // namespace zv
