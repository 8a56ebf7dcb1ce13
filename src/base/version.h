// The program's one version text and the texts derived from it.
#pragma once

#include <string>

namespace zv {

inline constexpr const char* VERSION_TEXT = "$Revision: 3.31P $";

struct version_words {
  std::string label;    // "Revision:"
  std::string version;  // "3.31P"
};

// Splits VERSION_TEXT the way the pattern "$%s %s" reads it.
version_words split_version();

// The tear line: CR, LF, "--- Zelvanor V", the version, CR, LF.
std::string tear_line(const std::string& version);

// The program's name and version as the tear line shows them after "--- ":
// "Zelvanor V3.31P".
std::string program_id(const std::string& version);

}  // namespace zv
