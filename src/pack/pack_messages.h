// Console texts of PACK.
#pragma once

namespace zv::pack_text {

// Holds the printf formats and fixed texts for a netmail packing run, from the opening banner
// through one line per message or node to the closing count and the usage help. The conversions in
// each text set the number, order and types of the arguments a caller must pass, so changing one
// means changing its callers too.
inline constexpr const char* TITLE = "Packing netmail from Zelvanor System:\n\n";
inline constexpr const char* NO_AREAS_FILE =
    "No AREAS file specified, using AREAS.BBS as default\n";
inline constexpr const char* A_DIRECTORY = "a directory";  // "-o needs a directory"
inline constexpr const char* NO_OUTBOUND = "No outbound directory given (-o dir) - exiting\n";
inline constexpr const char* SCANNING = "Packing netmail of MAIL area '%s' into outbound '%s'\n";
inline constexpr const char* NOTHING = "No netmail to pack\n";

// Per message ("MAIL:%d.MSG" first).
inline constexpr const char* PACKED = "MAIL:%d.MSG -=> %s";
inline constexpr const char* PACKED_VIA = " via %s";
inline constexpr const char* PACKED_INTO = " (%s)\n";
inline constexpr const char* UNREADABLE = "MAIL:%d.MSG cannot be read (%s), left alone\n";
// The limit is a %ld, so a size held in another integer type has to be converted to long.
inline constexpr const char* TOO_BIG = "MAIL:%d.MSG is larger than %ld bytes, left alone\n";
inline constexpr const char* ARCMAIL_ATTACH =
    "MAIL:%d.MSG announces an ARCmail archive of EXPORT's attach mode, left for a mailer that "
    "reads it\n";
inline constexpr const char* NO_ROUTE =
    "MAIL:%d.MSG for %s: no link or -ROUTE= line reaches it, left for the next run\n";
inline constexpr const char* NO_ATTACH_NAME =
    "MAIL:%d.MSG is a file attach without a file name, left unsent\n";
inline constexpr const char* ATTACH_REFUSED =
    "MAIL:%d.MSG attaches '%s', which is not inside an -ATTACHDIR= directory, left unsent\n";
// The second %s takes a noun phrase with its article, as entry_type_text returns: "which is a
// symbolic link, not a file".
inline constexpr const char* ATTACH_NOT_A_FILE =
    "MAIL:%d.MSG attaches '%s', which is %s, not a file, left unsent\n";
// Unlike the other attach texts, this one reports a message that is still sent.
inline constexpr const char* ATTACH_MISSING =
    "MAIL:%d.MSG attaches '%s', which does not exist; the message goes without it\n";
inline constexpr const char* CANNOT_MARK =
    "MAIL:%d.MSG is packed but could not be marked Sent; it will be packed again\n";

// Per node.
inline constexpr const char* NODE_BUSY = "Node %s is busy, its netmail waits for the next run\n";
// Arguments are the flag's path, what it is, then the node; all are strings, so a swap still
// compiles.
inline constexpr const char* FLAG_NOT_A_FILE =
    "Busy flag '%s' is %s, not a file - not read; node %s taken as busy, its netmail waits\n";
inline constexpr const char* PACKET_DAMAGED =
    "Waiting packet '%s' does not end as a packet does, left as it is; netmail for %s waits\n";
inline constexpr const char* PACKET_NOT_A_FILE =
    "Waiting packet '%s' is %s, not a file - left as it is, not read; netmail for %s waits\n";
inline constexpr const char* CANNOT_WRITE =
    "'%s' could not be written - netmail for %s left for the next run\n";
inline constexpr const char* CANNOT_MAKE_DIR =
    "Cannot create directory '%s' - netmail for %s waits\n";

// Messages come first, then packets; 3 and 1 print "Packed 3 netmail messages into 1 packets",
// with no singular form.
inline constexpr const char* SUMMARY = "\nPacked %d netmail messages into %d packets\n";

// Adjacent literals join into one string. The default named here repeats the one in NO_AREAS_FILE,
// so the two must change together.
inline constexpr const char* USAGE =
    "Usage: zv PACK [areasfile] -o outbound [-q]\n"
    "       areasfile  the areas file (default AREAS.BBS)\n"
    "       -o dir     the BSO outbound directory of the primary zone (binkd's)\n"
    "       -q         no line for every message packed\n"
    "       Routes, extra direct links and attach directories are the areas file's\n"
    "       -ROUTE=, -DIRECT= and -ATTACHDIR= lines (see the manual page).\n"
    "Examples:\n"
    "       zv PACK -o /var/spool/ftn/outbound\n"
    "       zv PACK AREAS.BBS -o OUTBOUND -q\n";

}  // namespace zv::pack_text
