// Console texts of IMPORT, in one place.
#pragma once

namespace zv::import_text {

// import_command
inline constexpr const char* IMPORTING = "Importing Messages to Zelvanor System:\n\n";
inline constexpr const char* DEFAULT_AREAS =
    "No AREAS file specified, using AREAS.BBS as default\n";
// What an option's missing argument is called: "-D needs a number".
inline constexpr const char* A_NUMBER = "a number";
inline constexpr const char* A_FILE = "a file";
inline constexpr const char* A_PACKET = "a packet";
inline constexpr const char* CANT_OPEN_AREA_LIST = "Could not open output file name '%s': %s - exiting\n";
// Filled by report_dup_failures with the path first and the error text second, one line for each
// failure in its list.
inline constexpr const char* DUP_RING_NOT_STORED =
    "Could not store the duplicate ring '%s': %s\n";
// The duration comes in as finished text. The noun is fixed, so a count of 1 prints "Importing 1
// messages took ...".
inline constexpr const char* TIME_TAKEN = "\nImporting %d messages took %s\n";
// There are two forms because -A and -B each take every word after them, so one command line
// cannot hold both. The -B form also lacks -M. The adjacent literals join into one string with no
// comma between them. A new option has to be added to each form it works with as well as to the
// list below them.
inline constexpr const char* USAGE =
    "Usage: zv IMPORT [areasfile] [-O|-N] [-D dups] [-F file] [-K] [-M] [-S] [-A arc_cmd ...]\n"
    "       zv IMPORT [areasfile] [-O|-N] [-D dups] [-F file] [-K] [-S] -B file ...\n"
    "       areasfile  the areas file (default AREAS.BBS)\n"
    "       -O         received dates in the old (Fido) form; the default\n"
    "       -N         received dates in the new (Opus) form, with the binary stamps\n"
    "       -D dups    refuse duplicates among each area's last 'dups' messages (1000)\n"
    "       -F file    write the tags of the areas that received mail to 'file'\n"
    "       -K         delete received messages whose text is empty\n"
    "       -M         leave echomail in the netmail directory where it is\n"
    "       -S         refuse echomail from senders the area does not list\n"
    "       -B file    toss only these packets (kept .BAD ones the sysop has checked),\n"
    "                  without testing their passwords; every word after -B is one, so\n"
    "                  -B comes last\n"
    "       -A arc_cmd unpack ARCmail with this command; every word after -A is part\n"
    "                  of it, so -A comes last (default ARC2 EO)\n"
    "Examples:\n"
    "       zv IMPORT -A arc eo\n"
    "       zv IMPORT AREAS.BBS -F TOSSED.LST -A unzip -o -j -C -q\n";

// areafix_robot
inline constexpr const char* AREAFIX_SUBJECT = "AreaFix answer";
// The last argument is only the plural ending: an empty string for 1 command, "s" for 0 or for 3.
// Leaving it out would make printf read an argument that was not passed.
inline constexpr const char* AREAFIX_REQUEST = "AreaFix request %s from %s: %d command%s\n";
inline constexpr const char* AREAFIX_REFUSED = "AreaFix request %s from %s refused: %s\n";
inline constexpr const char* AREAFIX_CHANGED = "AreaFix: %s %s\n";
// The second argument completes "not ...", so it has to be a past participle, and the third is the
// reason.
inline constexpr const char* AREAFIX_UNCHANGED = "AreaFix: %s not %s: %s\n";
// "Its groups" belongs to the first argument and "which" to the second, so the system comes first
// and the area tag second. Both are strings, so the compiler accepts them swapped and the line
// then says the opposite.
inline constexpr const char* AREAFIX_TAG_REFUSED =
    "AreaFix: %s refused %s, which is in none of its groups\n";
// The count stands between the two strings: system, number of messages, area. Any other order
// would pair %d with a pointer, which is undefined behaviour in printf.
inline constexpr const char* AREAFIX_RESCAN_QUEUED =
    "AreaFix: %s gets the last %d messages of %s again with the next EXPORT\n";
// Takes the same two arguments in the same order as the _KILLED text below, answer first and
// request second, so one call can choose between the two formats.
inline constexpr const char* AREAFIX_ANSWERED = "AreaFix answer %s written, request %s marked received\n";
inline constexpr const char* AREAFIX_ANSWERED_KILLED = "AreaFix answer %s written, request %s deleted\n";
inline constexpr const char* AREAFIX_ANSWERED_BEFORE =
    "AreaFix request %s from %s was answered before: only marked now\n";
// The request comes last here, after the file and its error text, although most of the request
// lines around it name the request first.
inline constexpr const char* AREAFIX_FILE_FAILED =
    "AreaFix: '%s': %s - request %s waits for the next run\n";
inline constexpr const char* AREAFIX_NO_ANSWER =
    "AreaFix: the answer %s could not be written: %s - the request waits for the next run\n";
inline constexpr const char* AREAFIX_NOT_MARKED =
    "AreaFix: request %s could not be marked: %s - the next run marks it\n";
inline constexpr const char* AREAFIX_UNREADABLE = "AreaFix: request %s cannot be read, left alone\n";
// Written with "area(s)", so unlike AREAFIX_REQUEST it takes no plural ending: asker, system
// asked, count.
inline constexpr const char* AREAFIX_FORWARDED =
    "AreaFix: %s asks %s's robot for %d area(s) not carried here\n";
// Three strings in the order request, addressee, error text. The two literals are one line on the
// console, which is why the first ends in a space and not in a newline.
inline constexpr const char* AREAFIX_NO_FORWARD =
    "AreaFix: the request %s to %s could not be written: %s - the downlink's request waits "
    "for the next run\n";
inline constexpr const char* AREAFIX_WITHDRAWN = "AreaFix: %s no longer waits for %s\n";
inline constexpr const char* AREAFIX_QUEUE_FAILED = "AreaFix: the forward queue '%s': %s\n";
// Takes the file name and then the error text. It also tells the sysop that an answer went out all
// the same, so it fits only where the built-in help was really used.
inline constexpr const char* AREAFIX_NO_HELP_FILE =
    "AreaFix: help file '%s' cannot be read: %s - the built-in help went out\n";

// -B
inline constexpr const char* TOSSING_CHECKED =
    "Tossing checked packet '%s', its password not tested\n";
inline constexpr const char* NOT_A_PACKET = "'%s' is not a type-2 packet - left as it is\n";
inline constexpr const char* CHECKED_KEPT = "Problem with packet '%s' - kept as it is\n";

// sweep_packets
inline constexpr const char* TOSSING_PACKET = "Tossing packet '%s'\n";
// The last argument is one of the two phrases below. They carry their own article, and the middle
// argument must do so too: "'X.PKT' is a directory, not a packet file".
inline constexpr const char* NOT_A_FILE = "'%s' is %s, not %s - left alone\n";
inline constexpr const char* A_PACKET_FILE = "a packet file";
inline constexpr const char* AN_ARCHIVE = "an archive";
// Deliberately without a newline: the line is finished by one of the endings below, such as
// CONTINUING or RENAMED. Anything printed between the two parts would land in the middle of the
// sentence.
inline constexpr const char* PROBLEM_WITH_PACKET = "Problem with packet '%s' ";
inline constexpr const char* CONTINUING = "- continuing\n";
inline constexpr const char* RENAMED = "renamed '%s'\n";
// An ending for PROBLEM_WITH_PACKET. %llu needs an unsigned long long, so a limit held in another
// type, size_t for example, has to be cast at the call.
inline constexpr const char* MEMBER_NOT_KEPT =
    "deleted: larger than the %llu bytes a .BAD copy may have (ZV_BAD_LIMIT); its archive is "
    "kept instead\n";
// A refused packet is never deleted: when its .BAD name cannot be had it stays.
inline constexpr const char* RENAME_FAILED = "rename failed (%s), packet left in place\n";
inline constexpr const char* CANT_DELETE_PACKET =
    "Could not delete packet '%s' (%s), leaving it in place\n";

// The 32767 is written out here, while store_message compares with MAX_MESSAGE_NUMBER, so a change
// of that constant has to be carried into this text and into NOTICE_AREA_FULL by hand.
inline constexpr const char* AREA_FULL =
    "Area %s has no message number left above 32767 - renumber it (RENUM -R)\n";
// A bare reason with no newline, like the other _REASON text, UNKNOWN_AREA and DUPLICATE.
// IN_PACKET and IN_MESSAGE start with a space and end the line, so they fit behind it: "Area TECH
// is full in message 3 in packet ...".
inline constexpr const char* AREA_FULL_REASON = "Area %s is full";
// An area whose directory refuses new messages (EACCES, EPERM, EROFS): said once a run,
// and for each of its messages, which go to BAD_MSGS.
inline constexpr const char* AREA_UNWRITABLE =
    "Area %s: its directory '%s' cannot be written: %s - its echomail goes to BAD_MSGS\n";
inline constexpr const char* AREA_UNWRITABLE_REASON = "Area %s cannot be written";
// The NOTICE_ sentences go into a message and not to the console, so they end without a line
// ending. Message text uses \r for that, as NOTICE_TEXT does, and whoever joins them has to add
// it.
inline constexpr const char* NOTICE_AREA_FULL =
    "Area %s is full: no message number is left above 32767. Renumber it (RENUM -R).";
// The limit is printed with %zu and must be passed as a size_t; the message number before it is an
// int. The same holds for the limit in the two texts that follow.
inline constexpr const char* MESSAGE_TOO_BIG =
    "Message %d of '%s' is over %zu bytes - packet not tossed\n";
inline constexpr const char* MAIL_TOO_BIG =
    "%s is over %zu bytes - left in the netmail directory\n";
inline constexpr const char* NOTICE_TOO_BIG =
    "At least one packet held a message over %zu bytes (ZV_MESSAGE_LIMIT): it was not read.";
inline constexpr const char* FORGED_OUTGOING =
    "Packet '%s' claims to be from this system but came with received mail - not tossed\n";
inline constexpr const char* OUTGOING_PACKET =
    "Packet '%s' is outgoing mail of this system - left alone\n";
// unpack_arcmail
inline constexpr const char* UNPACKING = "Unpacking packet '%s' from %d/%d\n";
// A bundle name that does not give a system of ours: each packet names its own sender.
inline constexpr const char* UNPACKING_UNNAMED =
    "Unpacking packet '%s', its sender taken from its packets\n";
inline constexpr const char* UNPACKING_KIND = "Unpacking the %s archive '%s' with '%s'\n";
// The kind is needed twice, before and after the archive name. The second time it completes the
// name of an environment variable, so it must be spelled as the variable is: ZIP gives "set
// ZV_UNPACK_ZIP".
inline constexpr const char* NO_UNPACKER =
    "\nNo archiver for the %s archive '%s' (set ZV_UNPACK_%s) - ARCHIVE NOT REMOVED!\n";
inline constexpr const char* NO_UNPACK_DIR =
    "\nNo directory to unpack '%s' into - ARCHIVE NOT REMOVED!\n";
inline constexpr const char* UNARC_ERROR = "\nError while attempting to unARC '%s'\n";
// The second line: the archiver line ("Archiver 'arc' exited with code 3").
inline constexpr const char* UNARC_FAILED = "\nError while attempting to unARC '%s'\n%s\n";
// The first argument is a whole statement about the archiver, not a file name, and it has to come
// without a newline because the line goes on after it.
inline constexpr const char* UNARC_NOT_STARTED = "%s - ARCHIVE NOT REMOVED!\n";
// Takes two names, the archive as it came and the name it is kept under. The "in place" form takes
// one, since the name did not change. The pair for a member too large to keep works the same way.
// Choosing the two-name form with only one argument would make printf read a missing one.
inline constexpr const char* ARCHIVE_KEPT = "\nArchiver failed on '%s' - ARCHIVE KEPT as '%s'\n";
inline constexpr const char* ARCHIVE_KEPT_IN_PLACE =
    "\nArchiver failed on '%s' - ARCHIVE KEPT in place\n";
inline constexpr const char* ARCHIVE_KEPT_FOR_MEMBER =
    "\nA packet of '%s' was too large to keep - ARCHIVE KEPT as '%s'\n";
inline constexpr const char* ARCHIVE_KEPT_IN_PLACE_FOR_MEMBER =
    "\nA packet of '%s' was too large to keep - ARCHIVE KEPT in place\n";
inline constexpr const char* LEFTOVER_CLEARED =
    "Cleared '%s', left by a run that was stopped while unpacking\n";
inline constexpr const char* LEFTOVER_LEFT =
    "'%s', left by a run that was stopped while unpacking, holds what cannot be moved - "
    "left for the sysop\n";
// The archive comes first and the directory second. Both are quoted paths, so a swap would not
// show in the output at once.
inline constexpr const char* MEMBERS_LEFT = "Files unpacked from '%s' are left in '%s'\n";
inline constexpr const char* NO_ARCMAIL_PACKETS =
    "\nNo ARCmail packets from '%s' - ARCHIVE NOT REMOVED!\n";
inline constexpr const char* EMPTY_ARCHIVE_REMOVED =
    "\nEmpty archive '%s' holds no mail - removed\n";
inline constexpr const char* EMPTY_ARCHIVE_LEFT =
    "\nEmpty archive '%s' holds no mail - ARCHIVE NOT REMOVED!\n";
inline constexpr const char* ARCHIVE_DONE = "\nTossing successful - deleting ARCmail packet '%s'\n";
// Its refused packets are kept (each one's line above says where).
inline constexpr const char* ARCHIVE_DONE_REFUSED =
    "\n%d packets tossed, %d refused and kept - deleting ARCmail packet '%s'\n";

// write_bad_packet_notice
inline constexpr const char* CANT_CREATE_NOTICE = "\nCould not create message about bad packet (%s: %s)!\n";
inline constexpr const char* NOTICE_SUBJECT = "Bad Packet(s) Encountered";
// The pieces make one paragraph when joined in order with nothing between them: the first four end
// in a space and only the last has a line ending. The second \r of that piece leaves an empty line
// before whatever is added next.
inline constexpr const char* NOTICE_TEXT[] = {
    "This message is to inform you that there are one or more ",
    "bad packets (named *.BAD) in the directory ",
    "where the Zelvanor System runs.  These were ",
    "detected by the IMPORT section of ZV during the run ",
    "that took place at the time this message originated.\r\r",
};
// The notice's fixed text speaks of the directory the program runs in; packets from the
// inbound are kept there, so each kept file is named.
inline constexpr const char* NOTICE_PACKET_KEPT = "Refused packet kept as '%s'.";
// Stands for the kept packets that were not named one by one with NOTICE_PACKET_KEPT. The number
// is what remains after the named ones, not the total, and must be a size_t.
inline constexpr const char* NOTICE_MORE_KEPT = "... and %zu more refused packets.";
inline constexpr const char* NOTICE_BAD_PASSWORD =
    "At least one of the packets had an invalid password in it!!!";
inline constexpr const char* NOTICE_INVALID_DATA =
    "At least one of the packets held invalid data: the messages before it were stored, and "
    "the packet is kept as it came.";
// Like the next text, this takes the archive's old name and then the name it is kept under, and
// says that the packets which did come out were tossed.
inline constexpr const char* NOTICE_ARCHIVE_KEPT =
    "The archiver failed on the ARCmail archive '%s', which is kept as '%s'; the packets that "
    "came out of it were tossed.";
inline constexpr const char* NOTICE_MEMBER_NOT_KEPT =
    "A refused packet of the ARCmail archive '%s' was larger than ZV_BAD_LIMIT allows a .BAD "
    "copy to be, so it was deleted and the archive is kept as '%s'; the other packets that "
    "came out of it were tossed.";

// toss_packet and write_mail_message
inline constexpr const char* CANT_OPEN_PACKET = "Could not open packet '%s': %s\n";
inline constexpr const char* SHORT_PACKET = "Packet '%s' was a short packet\n";
inline constexpr const char* CANT_READ_PACKET = "Packet '%s' could not be read: %s - it is kept\n";
// The node is passed as finished text, not as the net and node numbers that UNPACKING takes.
inline constexpr const char* BAD_PASSWORD =
    "Packet '%s' does not have proper password for node %s\n";
inline constexpr const char* NO_MESSAGE_SPACE = "Could not malloc() message space, aborting\n";
inline constexpr const char* NO_NUMBER_SPACE =
    "Could not malloc() message number space, aborting\n";
// start_dup_ring prints this with the window that did not fit, then the next text with half of it:
// a window of 1000 leads to the advice '-D 500'.
inline constexpr const char* NO_DUP_SPACE =
    "Not enough memory to kill dups based on last %d messages\n";
inline constexpr const char* TRY_SMALLER_WINDOW =
    "Try using '-D %d' on the command line - exiting\n";
inline constexpr const char* INVALID_DATA = "Packet '%s' contains invalid data - aborting packet\n";
inline constexpr const char* NULL_MESSAGE = "MAIL PKT %s:MSG %d -> NULL MSG - DELETED\n";
inline constexpr const char* TO_NETMAIL_OURS = "MAIL PKT %s:MSG %d -=> MAIL:%d.MSG for this system\n";
inline constexpr const char* TO_NETMAIL_TRANSIT =
    "MAIL PKT %s:MSG %d -=> MAIL:%d.MSG in transit to %s\n";
// The target after the area name is a string here and in TO_BAD_MSGS, while the two netmail lines
// above take an int and add ".MSG" themselves. Passing a message number straight to this %s would
// be undefined behaviour.
inline constexpr const char* TO_ROUTETHRU = "MAIL PKT %s:MSG %d -=> ROUTETHRU:%s\n";
inline constexpr const char* TO_BAD_MSGS = "MAIL PKT %s:MSG %d -=> BAD_MSGS:%s\n";
inline constexpr const char* IN_PACKET = " in message %d in packet '%s'\n";
inline constexpr const char* SKIPPED = "*** Message skipped\n";
inline constexpr const char* REROUTED = "*** Message rerouted to netmail area as MAIL:%d.MSG ***\n";
// known_highest fills the number with the highest message number in the base, so an area that
// holds only messages 3 and 7 is reported with 7. It appears when a directory is first looked up,
// not for each message.
inline constexpr const char* FOUND_MESSAGES = "Found %d messages in area %s\n";
inline constexpr const char* CANT_OPEN_MAIL = "Cannot open file '%s' for message: %s.  Message lost\n";
inline constexpr const char* CANT_WRITE_MAIL = "Could not write to file '%s': %s.  Message lost\n";

// file_echo_message
inline constexpr const char* NO_AREA_NAME = "Can't find the AREA name after the AREA:";
inline constexpr const char* UNKNOWN_AREA = "Unknown Area Name '%s'";
// An area of the areas file whose directory does not exist: said once a run, and for
// each of its messages, which go where mail that cannot be filed goes.
inline constexpr const char* AREA_DIRECTORY_MISSING =
    "Area %s: its directory '%s' does not exist - its echomail goes to BAD_MSGS\n";
inline constexpr const char* AREA_WITHOUT_DIRECTORY = "Area %s has no directory";
// -AUTOCREATE=: an area made for the first echomail of its tag, or why it was not (said
// once a run; its mail then goes where mail of an unknown tag goes).
inline constexpr const char* AREA_CREATED =
    "Area %s created in '%s' for its first echomail, from %s; its line is added to '%s'\n";
inline constexpr const char* AREA_NOT_CREATED = "Area %s is not created: %s\n";
inline constexpr const char* NOT_TOSSABLE = "Node number %s not tossable";
inline constexpr const char* DUPLICATE = "DUPLICATE MESSAGE";
inline constexpr const char* FILED_FROM_PACKET = "MAIL PKT %s:MSG %d -=> %s:%s\n";
inline constexpr const char* FILED_FROM_MAIL = "MAIL:%d.MSG -=> %s:%s\n";
// Starts with a newline so that the error gets a line of its own even when the console line before
// it was left unfinished.
inline constexpr const char* CANT_CREATE_ECHO = "\n%s could not be opened: %s - exiting\n";
inline constexpr const char* SHORT_ECHO_WRITE = "Didn't properly write the message body of %s: %s, aborting\n";
inline constexpr const char* CANT_CLOSE_ECHO = "Pretty strange, couldn't fast_close %s after write: %s, aborting\n";

// import_netmail_echo
inline constexpr const char* NO_MESSAGES = "No messages to process\n";
inline constexpr const char* NOT_PROCESSING_MAIL = "Not processing MAIL area\n";
inline constexpr const char* PROCESSING_MAIL =
    "Processing messages numbered %d-%d in MAIL area '%s'\n";
// The counterpart of IN_PACKET for a message that lies in the netmail directory: there is no
// packet to name, only the message's number.
inline constexpr const char* IN_MESSAGE = " in message %d\n";
inline constexpr const char* MOVED_TO_BAD = "MAIL:%d.MSG -=> %s:%s\n";
inline constexpr const char* READ_ERROR = "Error reading file '%s': %s, aborting\n";

}  // namespace zv::import_text
