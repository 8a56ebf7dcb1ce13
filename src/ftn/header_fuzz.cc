// Fuzzes the reading of a stored message: the header's byte layout, the date texts in
// both forms (and anything else) or the DOS stamps, the kludge lines of the text after
// the header, and the duplicate signature of both.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ftn/kludge_lines.h"
#include "ftn/msg_header.h"
#include "ftn/signature.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint8_t raw[zv::MSG_HEADER_SIZE] = {};
  std::memcpy(raw, data, size < sizeof raw ? size : sizeof raw);
  zv::msg_header h;
  zv::decode_header(raw, h);
  uint8_t back[zv::MSG_HEADER_SIZE];
  zv::encode_header(h, back);
  if (std::memcmp(raw, back, sizeof raw) != 0) __builtin_trap();  // the layout round-trips
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::string_view text = size > sizeof raw ? all.substr(sizeof raw) : std::string_view();
  std::string_view msgid = zv::kludge_value(text, zv::MSGID_KLUDGE);
  // A value lies inside the text and has no blank at either end.
  if (!msgid.empty() &&
      (msgid.data() < text.data() || msgid.data() + msgid.size() > text.data() + text.size() ||
       msgid.front() == ' ' || msgid.back() == ' '))
    __builtin_trap();
  (void)zv::kludge_value(text, zv::REPLY_KLUDGE);
  (void)zv::make_signature(h, text);
  (void)zv::text_crc(all);
  return 0;
}
