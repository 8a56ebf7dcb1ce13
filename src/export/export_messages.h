// The console texts of EXPORT, in one place.
#pragma once

namespace zv::export_text {

// command
inline constexpr const char* WAITING_EXTENSION = ".OU$";
inline constexpr const char* NODE_BUSY_PACKET =
    "Busy flag '%s' is up - the node's mail waits in '%s' for the next run\n";
inline constexpr const char* TITLE = "Exporting Messages from Zelvanor System:\n\n";
inline constexpr const char* NO_AREAS_FILE =
    "No AREAS file specified, using AREAS.BBS as default\n";
inline constexpr const char* DONT_UNDERSTAND = "Don't understand '%s'\n";
inline constexpr const char* CANNOT_OPEN_SELECT = "Cannot open '%s' for input - exiting\n";
inline constexpr const char* I_WITHOUT_A = "Cannot use -I without -A - exiting\n";
inline constexpr const char* AREAS_FILE_FAILED = "Could not process AREAS file\n";
inline constexpr const char* MAIL_AREA_HIGHEST = "MAIL area '%s' has highest message %d\n";
inline constexpr const char* DEFAULT_BOARD = "Unknown Board - Node";
inline constexpr const char* DEFAULT_SYSOP = "Sysop of %d/%d";
inline constexpr const char* TIMING_SCAN =
    "\nExporting %d messages created %d outbound messages and took %02ld:";
inline constexpr const char* TIMING_ARCMAIL = "ARCmailing the packets took %02ld:";
inline constexpr const char* TIMING_MINUTES = "%02ld:";
inline constexpr const char* TIMING_SECONDS = "%02ld\n";
inline constexpr const char* USAGE =
    "Usage: ZV EXPORT file -c/h -k -t -d dir -p dir -m max# -n[p/f] -s # -a arccmd\n"
    "       where file is the filename to use for AREAS.BBS\n"
    "       -c/h      can be either -c for CRASH or -h for HOLD\n"
    "       -k        use the IFNA ^A kludge\n"
    "       -t        use 'tiny' seen-by lines\n"
    "       -d dir    uses directory 'dir' for creating arcmail files\n"
    "       -p dir    uses directory 'dir' for temporary packet files\n"
    "       -m max#   only generate max# messages\n"
    "       -n[p/f]   can be either -np or -nf for not sending private\n"
    "                 messages, or not forwarding messages\n"
    "       -s #      put the first # AKA's into the SEEN-BY list\n"
    "       -a arccmd executes 'arccmd' as the command for creating the\n"
    "                 ARCmail files.\n"
    "Examples:\n"
    "       ZV EXPORT MYAREAS.BBS -m 300\n"
    "       ZV EXPORT -m 300 -k -s 2\n"
    "       ZV EXPORT -d C:\\OPUS -p E:\\TMP -m 300 -a ARC A\n";

// area scan
inline constexpr const char* NO_MESSAGES = "No messages to process in message area '%s'\n";
inline constexpr const char* PROCESSING =
    "Processing messages numbered %d-%d in message area '%s'\n";
inline constexpr const char* COULD_NOT_OPEN = "\r%s could not open - continuing\n";
inline constexpr const char* NULL_MESSAGE = "\r%s is a null message - continuing\n";
// Above the text limit IMPORT keeps too (ZV_MESSAGE_LIMIT).
inline constexpr const char* TOO_BIG = "\r%s is too big a message - continuing\n";
inline constexpr const char* NOECHO_MESSAGE = "\r%s is a NOECHO message - continuing\n";
inline constexpr const char* PROGRESS = "\r%s:%04d.MSG -=> Node %4d/%-4d";
inline constexpr const char* PROGRESS_4D = "\r%s:%04d.MSG -=> Node %s";
inline constexpr const char* DISK_FULL = "\n%s Could not write - Disk Full???\n";
inline constexpr const char* MAX_EXCEEDED = "\nMaximum message count exceeded - exiting\n";
inline constexpr const char* SYSOP_OF = "%s Of %d/%d";
inline constexpr const char* SYSOP_APPARENTLY = "Sysop (Apparently From %d/%d)";

// outbound
inline constexpr const char* MAIL_NUMBER = " (MAIL:%04d.MSG)";
inline constexpr const char* COULD_NOT_BE_OPENED = "\n%s could not be opened - exiting\n";
inline constexpr const char* NO_PACKET = "\nCould not open packet for %s - starting to ARCmail\n";

// private replies
inline constexpr const char* REPLY_START = "\r%s:%d.MSG -=> ";
inline constexpr const char* REPLY_MAIL = " MAIL:%04d.MSG";
inline constexpr const char* REPLY_FORWARDED_TO = " Forwarded to %s\n";
inline constexpr const char* REPLY_HEADING =
    "Forwarded privately in response to a message in AREA:%s\r\r";
inline constexpr const char* REPLY_NO_RECIPIENT =
    "\r%s:%d.MSG No valid recipient message for private reply - sent regular echomail\n";
inline constexpr const char* REPLY_NO_ORIGIN =
    "\r%s:%d.MSG No Origin for private reply - continuing\n";
inline constexpr const char* REPLY_NO_NODE =
    "\r%s:%d.MSG Cannot find original node for private reply - sent regular echomail\n";
inline constexpr const char* REPLY_REOPEN_FAILED = "\r%s could not open - sent regular echomail\n";
inline constexpr const char* REPLY_HEADER_SHORT =
    "\r%s is a null message - sent regular echomail\n";

}  // namespace zv::export_text
