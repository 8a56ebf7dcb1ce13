// Small buffer routines shared by the packet reader and the control-line code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace zv {

// Copies bytes from src to dst up to and including the first NUL, at most `limit`
// bytes (and never more than either span holds). Returns the number copied including
// the NUL, or -1 when no NUL occurs within the limit (the limit is copied then).
long copy_to_terminator(std::span<uint8_t> dst, std::span<const uint8_t> src, size_t limit);

// Position of the first byte equal to `value`, or nothing.
std::optional<size_t> find_byte(std::span<const uint8_t> buf, uint8_t value);

}  // namespace zv
