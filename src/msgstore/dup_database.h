// The duplicate database: per area directory a file ZELVDUPS.DAT with a ring of the
// signatures of the last messages filed there. One ring is held in memory at a time;
// it is written back when the tosser leaves its area and at the end of a packet.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ftn/signature.h"
#include "platform/disk.h"

namespace zv {

constexpr uint16_t DUP_MAGIC = 0xABCD;
constexpr size_t DUP_RECORD_SIZE = 10;
constexpr size_t DUP_HEAD_SIZE = 4;
constexpr const char* DUP_FILE_NAME = "ZELVDUPS.DAT";

struct dup_ring {
  int window = 0;              // N: slots of the ring (-D)
  std::vector<uint8_t> table;  // N records of 10 bytes, slot 0 first
  int next = 0;                // where the next signature goes
  int area = -1;               // index of the area whose ring is loaded; -1 for none
  std::string dir;             // that area's directory
  // Whether the area's file differs from the ring: a signature was stored, or the file
  // was missing, invalid or of another window when it was loaded. Only then is the
  // ring written back, so that leaving an area that received nothing costs no write.
  bool dirty = false;
};

// A zeroed ring of `window` slots with no area loaded (start of a packet or pass).
void reset_dup_ring(dup_ring& ring, int window);

// Makes `area` the loaded area and fills the ring from its file in `dir`. A missing,
// short or invalid file gives an empty ring.
void load_dup_table(disk& fs, dup_ring& ring, int area, const std::string& dir);
// Writes the ring to ZELVDUPS.DAT in `dir` (failures are not reported).
void save_dup_table(disk& fs, const dup_ring& ring, const std::string& dir);
// True when the signature is in the ring. A signature whose date could not be read is
// never a duplicate.
bool is_duplicate(const dup_ring& ring, const msg_signature& sig);
// Stores the signature in the ring's next slot (unless its date could not be read).
void remember_signature(dup_ring& ring, const msg_signature& sig);
// True when the signature is in the ring; otherwise it is stored (unless its date could
// not be read) and false is returned.
bool check_duplicate(dup_ring& ring, const msg_signature& sig);

// Leaving the loaded area: writes its ring back when it changed; no area is loaded
// afterwards.
void unload_dup_table(disk& fs, dup_ring& ring);

// The 10 bytes of a signature as the file stores them.
void encode_signature(const msg_signature& sig, uint8_t* out);

}  // namespace zv
