// Console texts of MAINT (KDUPS, FASTKDUP), kept in one place.
#pragma once

namespace zv::maint_text {

inline constexpr const char* HEADING = "Performing Maintenance on Messages in Zelvanor System:\n\n";
// Written with fputs, so a percent sign here prints as it stands; texts with conversions go
// through printf and must keep their arguments' order and types.
inline constexpr const char* USAGE =
    "Usage: zv MAINT [-n] [-f file] [+areasfile] area [area ...]\n"
    "       -n          delete nothing: mark each duplicate Sent instead (reply links\n"
    "                   are still written)\n"
    "       -f file     also take area names from 'file', one per line\n"
    "       +areasfile  the areas file (default AREAS.BBS)\n"
    "       area        a Fido area number, an area tag or a directory\n"
    "Examples:\n"
    "       zv MAINT TECHTALK CHATTER\n"
    "       zv MAINT -f TOSSED.LST\n";
inline constexpr const char* NO_MEMORY = "Insufficient memory - aborting\n";
inline constexpr const char* CANNOT_OPEN_NAMES = "Cannot open '%s': %s - exiting\n";

inline constexpr const char* UNKNOWN_AREA = "Unknown Area Name '%s'\n";
inline constexpr const char* PASSTHRU = "    Not processing the PASSTHRU directory\n";
// Takes the resolved directory, not the name given on the command line.
inline constexpr const char* ALIAS = "    Directory %s already processed under an alias name\n";

inline constexpr const char* LOADING = "\nLoading messages for directory %s ...\n";
// Also printed when the base cannot be locked; later areas are still processed, but the exit code
// becomes failed.
inline constexpr const char* CANT_READ_DIR = "Cannot read directory '%s': %s - area skipped\n";
// One printf picks this or ERROR_READING, so both must take the path, then the reason.
inline constexpr const char* ERROR_OPENING = "Error opening '%s': %s\n";
inline constexpr const char* ERROR_READING = "Error reading '%s': %s\n";
inline constexpr const char* SORTING = "    Sorting %d messages...\n";
// No newline, because KEPT ends the line: with 4 and 5 duplicates of 3, both lines end in 0003.
inline constexpr const char* DELETED = "    Deleted #%04d - Keeping #";
inline constexpr const char* MARKED_SENT = "    Marked SENT #%04d - Keeping #";
inline constexpr const char* KEPT = "%04d\n";
inline constexpr const char* RESORTING = "    Re-sorting for reply chains...\n";
// The message answered comes first, its answer in LINK_TARGET: "#0002 to #0005" means 5 replies to
// 2.
inline constexpr const char* LINKED = "    Linked Message #%04d to #";
inline constexpr const char* LINK_TARGET = "%04d\n";
inline constexpr const char* COMPLETED = "    Message base cleanup completed\n";

}  // namespace zv::maint_text
