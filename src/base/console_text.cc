/*
 * Replaces control bytes in outside text and builds printf-style strings. The filter decides bytes
 * below 0x80 on its own and asks a strict UTF-8 decoder about the rest, so a continuation byte is
 * judged with its lead byte and not as a lone control.
 */
#include "base/console_text.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace zv {
namespace {

// The length of the well-formed UTF-8 character at s[i] (2 to 4), 0 when there is none.
size_t utf8_length(std::string_view s, size_t i, uint32_t& code) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
  uint8_t lead = byte(i);
  size_t n;
  uint8_t low = 0x80, high = 0xBF;  // range of the byte after the lead
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    uint8_t b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  return n;
}

}  // namespace

std::string console_text(std::string_view outside) {
  std::string out;
  out.reserve(outside.size());
  for (size_t i = 0; i < outside.size(); ++i) {
    uint8_t c = static_cast<uint8_t>(outside[i]);
    if (c < 0x20 || c == 0x7F) {
      out += '?';
      continue;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    uint32_t code = 0;
    size_t n = utf8_length(outside, i, code);
    if (n == 0) {
      // Here c is at least 0x80. Just this one byte is consumed, so the bytes after a malformed
      // lead are judged again on their own.
      out += c <= 0x9F ? '?' : static_cast<char>(c);
    } else {
      if (code <= 0x9F)
        out += '?';
      else
        out.append(outside.substr(i, n));
      // The loop's ++i takes the last byte: for a three-byte character 2 are skipped here.
      i += n - 1;
    }
  }
  return out;
}

std::string formatted(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The measuring pass uses up args, so the writing pass needs its own copy.
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One byte more than the text, for the NUL that vsnprintf writes; the second resize drops it.
    out.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace zv
