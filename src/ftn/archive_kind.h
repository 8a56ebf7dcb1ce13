// The kind of an archive, told from its first bytes, and the kind of archive an
// unpacking program is made for, told from its name. ARCmail bundles arrive as ARC
// from older systems and as ZIP (or others) from newer ones, whatever their file name
// says, so the first bytes decide which archiver unpacks a bundle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace zv {

enum class archive_kind { unknown, arc, zip, arj, lha, rar, seven_zip };

// How many leading bytes archive_kind_of looks at; fewer are fine (a short file).
constexpr size_t ARCHIVE_SIGNATURE_SIZE = 8;

// The kind whose signature the bytes start with; unknown for anything else (an empty
// or truncated file, a packet, text).
archive_kind archive_kind_of(std::span<const uint8_t> first_bytes);

// The kind's short upper-case name: "ARC", "ZIP", "ARJ", "LHA", "RAR", "7Z"; "" for
// unknown. It names the kind in console lines and in the ZV_UNPACK_<name> setting.
std::string_view archive_kind_name(archive_kind kind);

// The kind an unpacking program handles, from the last component of its path, without
// regard to case: "unzip", "pkunzip" are ZIP; "unarj" ARJ; "lha" LHA; "unrar" RAR; "7z",
// "7za" 7Z; any other program (arc, arce, pkxarc, a sysop's own script) counts as ARC,
// the kind ARCmail was named after.
archive_kind archiver_kind(std::string_view program);

}  // namespace zv
