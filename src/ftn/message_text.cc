/*
 * Finds where a text really begins, past leading 0x01 bytes and white space, and tests for the
 * echomail tag there.
 */
#include "ftn/message_text.h"

#include "base/ascii.h"

namespace zv {

bool is_space7(char c) { return ascii_space(static_cast<char>(c & 0x7F)); }

size_t first_significant(std::string_view text) {
  size_t i = 0;
  if (!text.empty() && text[0] == 0x01) i = 1;
  while (i < text.size() && (text[i] == 0x01 || is_space7(text[i]))) ++i;
  return i;
}

bool text_is_echomail(std::string_view text) {
  return text.substr(first_significant(text)).starts_with(AREA_TAG);
}

}  // namespace zv
