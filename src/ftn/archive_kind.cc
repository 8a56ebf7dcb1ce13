/*
 * Maps two different clues onto the same archive_kind values: the leading bytes of a file and the
 * name of an unpacking program. Bytes are compared with a table of signatures in table order,
 * names go through an ordered chain of substring tests, and in both the first match wins. Bytes
 * that match nothing give unknown, whereas a name that matches nothing gives arc.
 */
#include "ftn/archive_kind.h"

#include <array>
#include <string>

#include "base/ascii.h"

namespace zv {
namespace {

struct signature {
  archive_kind kind;
  size_t offset;
  std::string_view bytes;
};

using namespace std::string_view_literals;
// The longest reach is 6 bytes (7z), within ARCHIVE_SIGNATURE_SIZE; an entry reaching past 8 needs
// that constant raised too.
constexpr std::array<signature, 7> SIGNATURES = {{
    {archive_kind::zip, 0, "PK\x03\x04"sv},
    {archive_kind::zip, 0, "PK\x05\x06"sv},  // a ZIP archive without members
    {archive_kind::arj, 0, "\x60\xEA"sv},
    {archive_kind::lha, 2, "-lh"sv},
    {archive_kind::rar, 0, "Rar!"sv},
    {archive_kind::seven_zip, 0, "7z\xBC\xAF\x27\x1C"sv},
    {archive_kind::arc, 0, "\x1A"sv},
}};

bool starts_with_at(std::span<const uint8_t> data, size_t offset, std::string_view bytes) {
  // Too little data is a mismatch, not an error: "PK\x03" has 3 bytes where the ZIP entry needs 0
  // + 4.
  if (data.size() < offset + bytes.size()) return false;
  for (size_t i = 0; i < bytes.size(); ++i)
    if (data[offset + i] != static_cast<uint8_t>(bytes[i])) return false;
  return true;
}

}  // namespace

archive_kind archive_kind_of(std::span<const uint8_t> first_bytes) {
  for (const signature& s : SIGNATURES)
    if (starts_with_at(first_bytes, s.offset, s.bytes)) return s.kind;
  return archive_kind::unknown;
}

std::string_view archive_kind_name(archive_kind kind) {
  switch (kind) {
    case archive_kind::arc: return "ARC";
    case archive_kind::zip: return "ZIP";
    case archive_kind::arj: return "ARJ";
    case archive_kind::lha: return "LHA";
    case archive_kind::rar: return "RAR";
    case archive_kind::seven_zip: return "7Z";
    case archive_kind::unknown: break;
  }
  return "";
}

archive_kind archiver_kind(std::string_view program) {
  // Either separator counts on every platform, so "C:\UTIL\PKUNZIP" leaves "PKUNZIP".
  size_t slash = program.find_last_of("/\\");
  if (slash != std::string_view::npos) program.remove_prefix(slash + 1);
  std::string name = lower_copy(program);
  auto has = [&](std::string_view part) { return name.find(part) != std::string::npos; };
  if (has("7z")) return archive_kind::seven_zip;  // before "zip": p7zip's programs
  if (has("zip")) return archive_kind::zip;
  if (has("arj")) return archive_kind::arj;
  if (has("lha") || has("lzh")) return archive_kind::lha;
  if (has("rar")) return archive_kind::rar;
  return archive_kind::arc;
}

}  // namespace zv
