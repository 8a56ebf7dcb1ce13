#include "base/version.h"

#include <cstdio>
#include <cstring>

namespace zv {

version_words split_version() {
  char a[64] = {0}, b[64] = {0};
  // "$%s %s": skip the '$', then two white-space separated words.
  std::sscanf(VERSION_TEXT, "$%63s %63s", a, b);
  return {a, b};
}

std::string program_id(const std::string& version) { return "Zelvanor V" + version; }

std::string tear_line(const std::string& version) {
  return "\r\n--- " + program_id(version) + "\r\n";
}

}  // namespace zv
