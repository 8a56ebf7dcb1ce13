// Fuzzes the archive signature test: any bytes give one kind, and a kind found in a
// prefix stays the same however many bytes follow.
#include <cstddef>
#include <cstdint>
#include <span>

#include "ftn/archive_kind.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> all(data, size);
  zv::archive_kind k = zv::archive_kind_of(all);
  if (size > zv::ARCHIVE_SIGNATURE_SIZE &&
      zv::archive_kind_of(all.first(zv::ARCHIVE_SIGNATURE_SIZE)) != k)
    __builtin_trap();
  if ((k == zv::archive_kind::unknown) != zv::archive_kind_name(k).empty()) __builtin_trap();
  std::string_view as_name(reinterpret_cast<const char*>(data), size);
  (void)zv::archiver_kind(as_name);
  return 0;
}
