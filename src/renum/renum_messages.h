// Every console text of RENUM, in one place.
#pragma once

namespace zv::renum_text {

// ---- command driver ----
inline constexpr const char* START = "Renumbering message directories:\n";
// The 5000 and AREAS.BBS in this text repeat DEFAULT_MESSAGE_SPACE and the areas_file default of
// renum_list.h. Nothing ties them together, so a changed default has to be changed here as well.
inline constexpr const char* USAGE =
    "Usage: zv RENUM [-A areasfile] [-B] [-E] [-Z] [-O|-S] [-Q] [-M n] action ...\n"
    "       switches, for the actions after them:\n"
    "       -A file    look area tags up in this areas file (default AREAS.BBS)\n"
    "       -B         rewrite USER.BBS in place, keeping no USER.BAK\n"
    "       -E         delete messages of at most 191 bytes when an area is scanned\n"
    "       -Z         delete message files shorter than 190 bytes when scanned\n"
    "       -O / -S    also renumber the area's LASTREAD file\n"
    "       -Q         no pass titles or progress lines\n"
    "       -M n       hold up to n message numbers per area (5000)\n"
    "       actions, each on an area (a Fido area number, an area tag or a directory):\n"
    "       -K area    kill the messages that carry the Received bit\n"
    "       -D days area         kill the messages more than 'days' days old\n"
    "       -N first keep area   keep the 'first' lowest and 'keep' highest messages\n"
    "       -R area    renumber the area from 1.MSG, translating the reply links\n"
    "Examples:\n"
    "       zv RENUM -N 1 500 TECHTALK -R TECHTALK\n"
    "       zv RENUM -K 0 -R 0\n";
inline constexpr const char* NO_SPACE_ABORT = "Could not malloc() message space, aborting\n";
inline constexpr const char* NO_SPACE = "Could not malloc() message space\n";
inline constexpr const char* DEFAULT_SPACE = "Returning to default of 5000 messages\n";
// The leading newline puts the error on a fresh line even when a progress line ending in \r is
// still on the screen.
inline constexpr const char* UNKNOWN_OPTION = "\nUnknown option '%s'\n";
// Takes two strings: the option, then what its missing argument is called.
inline constexpr const char* MISSING_ARGUMENT = "\nOption '%s' is missing its %s\n";
inline constexpr const char* SCAN_ALREADY_DONE = "Pass 1: Scanning Messages already done\n";

// The area number is a string argument in this and the other titles, so a caller holding an
// integer has to turn it into text first.
inline constexpr const char* TITLE_KILL_RCVD = "\nKilling RCVD messages in area #%s : '%s'\n";
inline constexpr const char* FAIL_KILL_RCVD = "\nCannot kill RCVD messages in area %s\n";
inline constexpr const char* TITLE_KILL_DATE =
    "\nKilling messages more than %ld days old in area #%s : '%s'\n";
inline constexpr const char* FAIL_KILL_DATE = "\nCannot kill messages by date in area %s\n";
// The counts go in as keep, then first, the reverse of the order on the command line: -N 1 500
// reads "so 500 are left after first 1 messages".
inline constexpr const char* TITLE_KILL_COUNT =
    "\nKilling messages so %d are left after first %d messages in area #%s : '%s'\n";
inline constexpr const char* FAIL_KILL_COUNT = "\nCannot kill messages in area %s\n";
inline constexpr const char* TITLE_RENUMBER = "\nRenumbering messages in area #%s : '%s'\n";
inline constexpr const char* FAIL_RENUMBER = "\nCannot renumber messages in area %s\n";

// ---- pass 1 and the kill passes ----
inline constexpr const char* PASS1 = "Pass 1: Scanning Messages\n";
// Ends in \r without a newline, so the next text printed overwrites it on the same console line.
inline constexpr const char* SCAN_PROGRESS = "%5d\r";
inline constexpr const char* NULL_MESSAGE = "Deleting NULL message %s\n";
inline constexpr const char* PASS2_BY = "Pass 2: Deleting messages by %s\n";
inline constexpr const char* BY_RCVD = "RCVD";
inline constexpr const char* BY_DATE = "DATE";
inline constexpr const char* PROGRESS_ERR = "%5d ERR\r";
inline constexpr const char* PROGRESS_RCVD = "%5d RCVD\r";
inline constexpr const char* PROGRESS_DATE = "%5d DATE\r";
inline constexpr const char* PROGRESS_SAVE = "%5d SAVE\r";
// Eleven spaces, enough to wipe a line such as "12345 RCVD", which is ten characters wide.
inline constexpr const char* BLANK_PROGRESS = "           \r";
inline constexpr const char* NO_MESSAGES_TO_COUNT = "There are no messages in this area\n";
// The number of messages present comes first, then the number to save, both int.
inline constexpr const char* TOO_FEW =
    "There are only %d messages, and you want to save %d - none deleted\n";
// Here the order is first, then keep, and both are long, unlike TITLE_KILL_COUNT, which takes int
// values the other way round.
inline constexpr const char* NEGATIVE_COUNT =
    "Message counts cannot be negative (first %ld, keep %ld) - none deleted\n";
inline constexpr const char* PASS2_COUNT = "Pass 2: Deleting messages\n";
inline constexpr const char* KILL_PROGRESS = "%5d\r";
inline constexpr const char* PASS3_SAVING = "Pass 3: Saving messages numbered %d to %d\n";

// ---- renumbering ----
inline constexpr const char* NO_MESSAGES = "No messages in this area\n";
// For a *.MSG area this means the numbers run without a gap from the first new number; for a JAM
// area, that packing changed nothing.
inline constexpr const char* IN_ORDER = "All messages are already in order!\n";
inline constexpr const char* PASS2_RENUMBER = "Pass 2: Renumbering Messages and Translating Replies\n";
// The old number, then the new one. It is printed before the message is moved and also when both
// are equal, as in "1 -> 1" for a 1.MSG that holds the high water mark.
inline constexpr const char* RENUMBER_PROGRESS = "%d -> %d\r";
// Takes the old number, since the header is written before the rename. The rename is still tried
// after this error.
inline constexpr const char* CANNOT_WRITE_HEADER = "Cannot rewrite the header of message %d: %s\n";
inline constexpr const char* CANNOT_CLOSE = "Weird, can't close message file for message %d\n";
// renumber_area passes -1 as the error number and bare file names without their directory. The
// pass goes on with the other messages and marks the list stale.
inline constexpr const char* RENAME_ERROR = "Error %d renaming '%s' to '%s', continuing\n";
inline constexpr const char* PASS3_USERS = "Pass 3: Renumbering the user list\n";
inline constexpr const char* CANNOT_LOCK = "\nThe area's message base could not be locked: %s\n";
// A JAM area.
inline constexpr const char* JAM_PACKED =
    "Pass 2: Packed the JAM base: %u messages numbered %u to %u, %u deleted ones gone; "
    "last-read pointers and high water marks follow\n";
// Printed after the check and before any packing starts, which is why the base can be said to be
// left as it is.
inline constexpr const char* JAM_DAMAGED = "The JAM base is damaged: %s - left as it is\n";
inline constexpr const char* JAM_NOT_PACKED = "Could not pack the JAM base: '%s' %s - no message is lost; the next command that changes the base completes or undoes the pack\n";
// Stands in for the user list pass when the area has no Fido number, because the slots of a user
// record name their areas by number.
inline constexpr const char* NO_AREA_NUMBER = "No area #\r";

// ---- LASTREAD and the user list ----
inline constexpr const char* LASTREAD_EMPTY = "It seems that the LASTREAD file is empty!\n";
// LASTREAD is a row of two-byte numbers, so a single byte holds no complete pointer to translate.
inline constexpr const char* LASTREAD_HALF = "The LASTREAD file holds only one byte, left as it is\n";
inline constexpr const char* LASTREAD_WRITE = "Cannot write the LASTREAD file: %s\n";
inline constexpr const char* NO_USERLIST = "No USERLIST (%s)\n";
inline constexpr const char* CANNOT_CREATE_BACKUP = "Cannot create backup user list: %s\n";
inline constexpr const char* CANNOT_FIND_USERS = "Cannot find user list: %s\n";
inline constexpr const char* NO_USER_MEMORY =
    "Cannot malloc space for user records, not renumbering user list\n";
inline constexpr const char* USER_WRITE_RESTORED = "Cannot write the user list (%s), USER.BBS left as it was\n";
inline constexpr const char* USER_SWAP_FINISHED =
    "The user list of an interrupted run is put in place from USER.$$$\n";
inline constexpr const char* USER_RESTORE_FAILED = "Cannot put the user list back (%s): the old list is in USER.BAK\n";
// The record number is a long. It tells from where on the records may be damaged when the list is
// rewritten without a USER.BAK.
inline constexpr const char* USER_WRITE_IN_PLACE = "Cannot write the user list (%s), USER.BBS may be damaged from record %ld on\n";

}  // namespace zv::renum_text
