/*
 * Checks both ways of finding an archive_kind with tables of inputs and expected kinds. The byte
 * table covers each signature, texts cut short of one, and lookalikes; the name table covers
 * paths, letter case and the fallback to arc.
 */
#include "ftn/archive_kind.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

archive_kind kind_of(std::string_view bytes) {
  // Takes the length from the view instead of looking for a NUL, so signatures followed by zero
  // bytes arrive complete.
  return archive_kind_of(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

TEST(ArchiveKindOf, FirstBytes) {
  using namespace std::string_view_literals;
  struct row {
    std::string_view bytes;
    archive_kind kind;
  };
  // The sv suffix keeps NUL bytes inside a literal. The first row is split in two because a hex
  // escape takes in every hex digit after it: "\x08" directly followed by "2a28" would be read as
  // one escape.
  const row rows[] = {
      {"\x1A\x08"
       "2a283100.pkt\0"sv,
       archive_kind::arc},  // as arc writes it
      {"\x1A"sv, archive_kind::arc},
      {"PK\x03\x04\x14\x00\x00\x00"sv, archive_kind::zip},
      {"PK\x05\x06"sv, archive_kind::zip},      // no members
      {"PK\x01\x02"sv, archive_kind::unknown},  // a central directory entry is no start
      {"PK\x03"sv, archive_kind::unknown},      // cut short
      {"\x60\xEA\x29\x00"sv, archive_kind::arj},
      {"\x21\x2A-lh5-\x10"sv, archive_kind::lha},
      {"\x21\x2A-lh"sv, archive_kind::lha},
      {"-lh5-"sv, archive_kind::unknown},  // the method sits at offset 2
      {"Rar!\x1A\x07\x00"sv, archive_kind::rar},
      {"7z\xBC\xAF\x27\x1C\x00\x04"sv, archive_kind::seven_zip},
      {"7z\xBC\xAF\x27"sv, archive_kind::unknown},
      {"\x02\x00\x01\x00"sv, archive_kind::unknown},  // a type-2 packet header
      {""sv, archive_kind::unknown},
  };
  // The bytes are printed escaped on failure, since many are not printable.
  for (const row& r : rows)
    EXPECT_EQ(kind_of(r.bytes), r.kind) << testing::PrintToString(std::string(r.bytes));
}

TEST(ArchiverKind, ProgramNames) {
  struct row {
    std::string_view program;
    archive_kind kind;
  };
  // Directory names must not leak into the result: "/opt/zip-tools/arc" contains "zip" but is arc.
  // The empty name falls through to arc as well.
  const row rows[] = {
      {"arc", archive_kind::arc},
      {"ARC2", archive_kind::arc},
      {"PKXARC", archive_kind::arc},
      {"/usr/local/bin/unarc.sh", archive_kind::arc},
      {"unzip", archive_kind::zip},
      {"/usr/bin/unzip", archive_kind::zip},
      {"PKUNZIP.EXE", archive_kind::zip},
      {"C:\\UTIL\\PKUNZIP", archive_kind::zip},
      {"unarj", archive_kind::arj},
      {"lha", archive_kind::lha},
      {"unrar", archive_kind::rar},
      {"7za", archive_kind::seven_zip},
      {"/opt/zip-tools/arc", archive_kind::arc},  // only the program's own name counts
      {"", archive_kind::arc},
  };
  for (const row& r : rows) EXPECT_EQ(archiver_kind(r.program), r.kind) << r.program;
}

}  // namespace
}  // namespace zv
