/*
 * Runs stored_text over a table of inputs and compares each result exactly.
 */
#include "post/post_command.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

TEST(StoredText, LineEndsBecomeCarriageReturnsAndTheTextEndsWhereReadersEndIt) {
  struct example {
    const char* name;
    std::string in, want;
  };
  // The length 4 keeps the NUL inside the string; "after" stands apart so that its 'a' does not
  // join the hex escape.
  const example table[] = {
      {"LF line ends", "one\ntwo\n", "one\rtwo\r"},
      {"CR LF line ends", "one\r\ntwo\r\n", "one\rtwo\r"},
      {"CR line ends kept", "one\rtwo\r", "one\rtwo\r"},
      {"a lone CR before a CR LF", "a\r\r\nb", "a\r\rb"},
      {"Ctrl-Z ends the text", "text\n\x1a" "after", "text\r"},
      {"NUL bytes dropped", std::string("a\0b\n", 4), "ab\r"},
      {"empty", "", ""},
  };
  for (const auto& ex : table) EXPECT_EQ(stored_text(ex.in), ex.want) << ex.name;
}

}  // namespace
}  // namespace zv
