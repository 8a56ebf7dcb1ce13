// Console texts of MAINT (KDUPS, FASTKDUP), kept in one place.
#pragma once

namespace zv::maint_msg {

constexpr const char* HEADING = "Performing Maintenance on Messages in Zelvanor System:\n\n";
constexpr const char* USAGE =
    "USAGE: ZV MAINT [-n] [-f file] [+AREAS.BBS] dir [dir...]\n"
    "       where the -n parameter means not to do any deletions,\n"
    "       just to tell what would be done. -f file is the file \n"
    "       to take as input for the area names which should be \n"
    "       searched for duplicate messages. 'dir' is the pathname \n"
    "       or area number of the directory for which duplicate \n"
    "       messages should be deleted, and the optional parameter \n"
    "       +AREAS.BBS gives the name of the AREAS.BBS file to use \n"
    "       in place of the default of AREAS.BBS.\n";
constexpr const char* NO_MEMORY = "Insufficient memory - aborting\n";
constexpr const char* CANNOT_OPEN_NAMES = "Cannot open '%s'- exiting\n";
constexpr const char* NO_AREAS_FILE = "Could not process AREAS file\n";

constexpr const char* UNKNOWN_AREA = "Unknown Area Name '%s'\n";
constexpr const char* PASSTHRU = "    Not processing the PASSTHRU directory\n";
constexpr const char* ALIAS = "    Directory %s already processed under an alias name\n";

constexpr const char* LOADING = "\nLoading messages for directory %s ...\n";
constexpr const char* ERROR_OPENING = "Error opening '%s'\n";
constexpr const char* ERROR_READING = "Error reading '%s'\n";
constexpr const char* SORTING = "    Sorting %d messages...\n";
constexpr const char* DELETED = "    Deleted #%04d - Keeping #";
constexpr const char* MARKED_SENT = "    Marked SENT #%04d - Keeping #";
constexpr const char* KEPT = "%04d\n";
constexpr const char* RESORTING = "    Re-sorting for reply chains...\n";
constexpr const char* LINKED = "    Linked Message #%04d to #";
constexpr const char* LINK_TARGET = "%04d\n";
constexpr const char* COMPLETED = "    Message base cleanup completed\n";

}  // namespace zv::maint_msg
