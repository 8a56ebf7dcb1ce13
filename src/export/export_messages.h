// The console texts of EXPORT, in one place.
#pragma once

namespace zv::export_text {

// command
inline constexpr const char* LINK_PAUSED =
    "Link %s is paused - it gets no echomail until it is resumed\n";
// Takes the flag first and the place of the waiting mail second; both are strings, so swapped
// arguments would compile and print a wrong line.
inline constexpr const char* NODE_BUSY_PACKET =
    "Busy flag '%s' is up - the node's mail waits in '%s' for the next run\n";
inline constexpr const char* TITLE = "Exporting Messages from Zelvanor System:\n\n";
inline constexpr const char* NO_AREAS_FILE =
    "No AREAS file specified, using AREAS.BBS as default\n";
// What an option's missing argument is called: "-o needs a directory".
inline constexpr const char* A_DIRECTORY = "a directory";
inline constexpr const char* A_NUMBER = "a number";
inline constexpr const char* A_FILE = "a file";
// An area of the areas file whose directory does not exist, said once a run.
inline constexpr const char* AREA_DIRECTORY_MISSING =
    "Area %s: its directory '%s' does not exist - nothing of it is exported\n";
// The arguments are the area, its directory and the reason. Being able to read the directory is
// not enough for an export, because the stored messages get their new Origin and SEEN-BY lines
// written back there.
inline constexpr const char* AREA_DIRECTORY_REFUSED =
    "Area %s: its directory '%s' cannot be written: %s - nothing of it is exported\n";
inline constexpr const char* CANNOT_OPEN_SELECT = "Cannot open '%s' for input: %s - exiting\n";
inline constexpr const char* I_WITHOUT_A = "Cannot use -I without -A - exiting\n";
inline constexpr const char* MAIL_AREA_HIGHEST = "MAIL area '%s' has highest message %d\n";
inline constexpr const char* DEFAULT_BOARD = "Unknown Board - Node";
// Takes net and then node as integers, so 100 and 1 give "Sysop of 100/1". It has no line break
// because it stands for a name, not for a console line.
inline constexpr const char* DEFAULT_SYSOP = "Sysop of %d/%d";
// The first count is of stored messages, the second of the copies made from them: one message sent
// to three links counts as 1 and 3. The time is passed as finished text. The leading line break
// leaves a progress line, which does not end with one.
inline constexpr const char* TIMING_SCAN =
    "\nExporting %d messages created %d outbound messages and took %s\n";
inline constexpr const char* TIMING_ARCMAIL = "ARCmailing the packets took %s\n";
// The defaults are typed into this text, so a changed default in export_options has to be changed
// here too. For -s the shown 1 counts the AKAs beside the primary address, while
// export_options::seenby_akas counts both and holds 2.
inline constexpr const char* USAGE =
    "Usage: zv EXPORT [areasfile] [options] [-a arccmd ...]\n"
    "       areasfile  the areas file (default AREAS.BBS)\n"
    "       -c / -h    Crash / Hold bit on netmail copies and attach messages\n"
    "       -k         AREA and SEEN-BY lines in the IFNA kludge form\n"
    "       -t         tiny SEEN-BY lines\n"
    "       -d dir     make the ARCmail archives in 'dir'\n"
    "       -p dir     write the temporary packets into 'dir'\n"
    "       -o dir     Binkley-style outbound 'dir' (binkd): packets *.OUT go there\n"
    "       -i         with -o and -a: archive the packets there, announced in FLO files\n"
    "       -m max#    stop after max# outbound messages (32000)\n"
    "       -np / -nf  send no private messages / forward no messages\n"
    "       -s #       the primary address and # AKAs go into SEEN-BY lines (1)\n"
    "       -b         archive sequence characters are digits only\n"
    "       -f file    export only the areas that 'file' lists\n"
    "       -g         add no PATH lines\n"
    "       -q         no progress line for each copy\n"
    "       -r         send private replies as netmail to the author\n"
    "       -!         scan no area; only finish packets and ARCmail\n"
    "       -0 / -1    use the first / second high water mark\n"
    "       -a arccmd  packets bundled into ARCmail with this command; every word after\n"
    "                  -a is part of it, so -a comes last (default ARC2 A5)\n"
    "       Without -a and -o every copy is a netmail message in the netmail directory.\n"
    "Examples:\n"
    "       zv EXPORT AREAS.BBS -o OUTBOUND -i -a arc a     (for binkd)\n"
    "       zv EXPORT -o OUTBOUND                           (plain packets, for binkd)\n"
    "       zv EXPORT -p OUTBOUND -d OUTBOUND -a arc a      (ARCmail with attach messages)\n";

// area scan
inline constexpr const char* NO_MESSAGES = "No messages to process in message area '%s'\n";
inline constexpr const char* PROCESSING =
    "Processing messages numbered %d-%d in message area '%s'\n";
// The leading carriage return puts the text over the unfinished progress line instead of below it.
inline constexpr const char* COULD_NOT_OPEN = "\r%s could not open: %s - continuing\n";
inline constexpr const char* NULL_MESSAGE = "\r%s is a null message - continuing\n";
// Above the text limit IMPORT keeps too (ZV_MESSAGE_LIMIT).
inline constexpr const char* TOO_BIG = "\r%s is too big a message - continuing\n";
inline constexpr const char* NOECHO_MESSAGE = "\r%s is a NOECHO message - continuing\n";
inline constexpr const char* AREA_LOCKED =
    "Message area '%s' could not be locked: %s - its messages wait for the next run\n";
// The net is padded on the left and the node on the right, so the slashes line up: 100 and 2 print
// as " 100/2   ". Without a line break the next text that starts with a carriage return overwrites
// it.
inline constexpr const char* PROGRESS = "\r%s:%s -=> Node %4d/%-4d";
// Takes the address as one finished string, so it can show parts that the two numbers of PROGRESS
// have no place for.
inline constexpr const char* PROGRESS_4D = "\r%s:%s -=> Node %s";
inline constexpr const char* DUP_RING_NOT_STORED = "Could not store the duplicate ring '%s': %s\n";
inline constexpr const char* DISK_FULL = "\n%s Could not write - %s\n";
// The limit is that of -m and counts outbound copies, not stored messages: with -m 3 a single
// message for three links uses it up.
inline constexpr const char* MAX_EXCEEDED = "\nMaximum message count exceeded - exiting\n";
inline constexpr const char* SYSOP_OF = "%s Of %d/%d";
inline constexpr const char* SYSOP_APPARENTLY = "Sysop (Apparently From %d/%d)";

// outbound
inline constexpr const char* MAIL_NUMBER = " (MAIL:%04d.MSG)";
inline constexpr const char* COULD_NOT_BE_OPENED = "\n%s could not be opened: %s - exiting\n";
// A failed round cuts its packets back to where they stood when it began. If that cut fails, the
// copies stay in the packet while the stored mark remains below their messages, so the next run
// sends them again.
inline constexpr const char* NOT_TAKEN_BACK =
    "\nCould not take the unsent copies out of '%s' (%s): they may go out twice\n";
inline constexpr const char* NO_PACKET = "\nCould not open packet for %s: %s - starting to ARCmail\n";

// rescans
inline constexpr const char* RESCAN_START = "Rescan of %s for %s: %d messages\n";
inline constexpr const char* RESCAN_NO_AREA =
    "Rescan of %s for %s: no such area is sent from here, dropped\n";
inline constexpr const char* RESCAN_NOT_LINKED =
    "Rescan of %s for %s: the system is not linked to it, dropped\n";
// A paused link is missing from area_plan::links just as an unlinked system is, but here the
// request is kept, whereas RESCAN_NOT_LINKED reports one that is dropped.
inline constexpr const char* RESCAN_PAUSED =
    "Rescan of %s for %s: waits until the link is resumed\n";
inline constexpr const char* RESCAN_WAITS =
    "Rescan of %s for %s: its copies could not be written, it waits for the next run\n";
inline constexpr const char* RESCAN_QUEUE_FAILED =
    "The rescan queue '%s' could not be read or written: %s (a rescan may go out twice)\n";

// private replies
inline constexpr const char* REPLY_START = "\r%s:%s -=> ";
// Continues the line that REPLY_START leaves open. The number is padded to at least four digits,
// so 7 gives "0007.MSG" and 12345 keeps all five.
inline constexpr const char* REPLY_MAIL = " MAIL:%04d.MSG";
inline constexpr const char* REPLY_FORWARDED_TO = " Forwarded to %s\n";
// Ends in carriage returns alone, the line end of message text rather than of the console; the
// second one leaves an empty line before what follows.
inline constexpr const char* REPLY_HEADING =
    "Forwarded privately in response to a message in AREA:%s\r\r";
inline constexpr const char* REPLY_NO_RECIPIENT =
    "\r%s:%s No valid recipient message for private reply - sent regular echomail\n";
// Unlike the texts before and after it, this one does not say that the reply went out as regular
// echomail.
inline constexpr const char* REPLY_NO_ORIGIN =
    "\r%s:%s No Origin for private reply - continuing\n";
inline constexpr const char* REPLY_NO_NODE =
    "\r%s:%s Cannot find original node for private reply - sent regular echomail\n";

}  // namespace zv::export_text
