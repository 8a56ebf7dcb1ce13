// The console texts of the ARCmail step and of CHNGBITS, in one place.
#pragma once

namespace zv::arcmail_text {

// bundling
inline constexpr const char* NO_PACKETS = "No packets generated\n";
// net/node for a node of the primary zone, else the full address (points, other zones).
inline constexpr const char* ARCMAILING_TO = "ARCmailing to %s\n";
// The code is the archiver's exit code, -1 when it did not exit by itself, or 0 when it reported
// success but the archive did not grow. The name is the packet's temporary path.
inline constexpr const char* ERRORLEVEL = "Errorlevel %d for ARCmail of '%s' - exiting\n";
inline constexpr const char* NOT_ADDED = "Archiver '%s' did not add '%s' to '%s'\n";
inline constexpr const char* CANNOT_RENAME = "Could not rename '%s' to '%s': %s - exiting\n";
inline constexpr const char* LEFTOVER_PACKET =
    "Packet '%s' was left by an earlier run - bundling it\n";
// Does not stop the clean-up: the packet keeps its final name, under which bundle_leftover_packets
// looks for it in the next run.
inline constexpr const char* NOT_PUT_BACK = "'%s' could not be renamed back to '%s': %s\n";
inline constexpr const char* CANNOT_HOLD_FLAG =
    "Cannot write the busy flag '%s' of node %d/%d: %s - its mail waits for the next run\n";
inline constexpr const char* NODE_BUSY =
    "Node %d/%d is busy ('%s') - its mail waits for the next run\n";
// Only a notice, since the archive is already announced; the step goes on with the next packet.
inline constexpr const char* NOT_DELETED = "'%s' is in the archive but could not be deleted: %s\n";
inline constexpr const char* NOT_A_PACKET_NAME = "'%s' is not named for a node - left alone\n";
// A link whose archiver changed while its archive waits: the new one cannot add to it.
inline constexpr const char* OTHER_KIND =
    "Archive '%s' is %s, but '%s' makes %s - the packet waits until the archive is sent\n";

// choose_archive
inline constexpr const char* CREATING = "Creating new archive '%s%s'";
// Ends the line CREATING began; FLO mode prints a bare newline instead. choose_archive passes
// mail_highest + 1 because it raises the counter only afterwards.
inline constexpr const char* CREATING_MAIL = "and new MAIL:%04d.MSG\n";
inline constexpr const char* ADDING_FLO = "Adding to archive '%s' for node %d/%d\n";
inline constexpr const char* ADDING_ATTACH =
    "Adding to archive '%s' for node %d/%d (MAIL:%04d.MSG)\n";
inline constexpr const char* DELETING_SENT = "Deleting SENT archive '%s'";
// Here mail_highest has already been raised, so it is passed without the + 1 of CREATING_MAIL.
inline constexpr const char* DELETING_SENT_MAIL = " creating new MAIL:%04d.MSG\n";

// write_attach
inline constexpr const char* CANNOT_READ_MESSAGE =
    "'%s' could not be read: %s - its attach message may be there, exiting\n";
// Also shown when the file opened but the write or close failed.
inline constexpr const char* CANNOT_OPEN_FLO = "Cannot open '%s': %s - exiting\n";
inline constexpr const char* CANNOT_ATTACH = "\n'%s' could not be opened for file attach: %s - exiting\n";

// collect_attach_messages and clean_sent_archives
inline constexpr const char* SCANNING = "Scanning for old ARCmail\n";
inline constexpr const char* ZAPPING_TITLE = "Zapping sent ARCmail to 0 length\n";
// Left without a newline: ZAPPING or DELETING ends the line.
inline constexpr const char* ARCHIVE_SENT = "Archive '%s' to %d/%d sent, ";
// For an archive of today's weekday: the empty file keeps its name, so choose_archive goes on from
// MO1 to MO2 instead of using MO1 again.
inline constexpr const char* ZAPPING = "zapping\n";
inline constexpr const char* DELETING = "deleting\n";

// CHNGBITS
inline constexpr const char* CHNGBITS_TITLE =
    "Changing Message Bits on Zelvanor Attach Messages:\n\n";
inline constexpr const char* CANNOT_OPEN_REQUESTS = "Cannot open '%s': %s - exiting\n";
inline constexpr const char* CHANGING = "Changing ARCmailing to %s to %s/%s\n";
inline constexpr const char* NO_ARCHIVE = "No archive found for %s\n";
inline constexpr const char* BAD_REQUEST = "Request '%s' does not begin with net/node - ignored\n";

}  // namespace zv::arcmail_text
