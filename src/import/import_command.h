// The IMPORT command (also TOSS and FASTTOSS): the netmail-area pass, the packet sweeps
// of the current and the inbound directory, ARCmail unpacking, the notice about refused
// packets, the -F area list and the exit code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "import/import_run.h"
#include "run/context.h"

namespace zv {

int import_command(command_context& ctx, std::span<std::string> words);

// What a sweep did: packets tossed (and deleted), packets refused (kept).
struct sweep_counts {
  int tossed = 0;
  int refused = 0;
};

// Tosses every *.PKT of `dir` until none is left but the ones that had to stay.
// `sender` is the system the packets came from when the name of the archive they were
// unpacked from gives it. A refused packet is kept as .BAD in `bad_dir` (empty: `dir`).
sweep_counts sweep_packets(import_run& run, const std::string& dir,
                           std::optional<net_node> sender = std::nullopt,
                           const std::string& bad_dir = "");

// Unpacks every ARCmail archive of the inbound directory and tosses what it held: each
// archive by the archiver for its kind (told from its first bytes), which is `arc_words`
// for the kind of archive they are made for and the ZV_UNPACK_<kind> setting (or its
// default) for the others; each into an empty directory of its own. An archive whose
// archiver fails is kept for the sysop (".BAD" added to its name), never deleted.
void unpack_arcmail(import_run& run, const std::vector<std::string>& arc_words);

// -B: tosses the named packets, each once and without the password test; a packet whose
// messages are all stored is deleted, one that is refused again stays as it is. False
// when one of them was not tossed whole (not a packet, unreadable, refused, outgoing).
bool toss_checked_packets(import_run& run);

// Leaves the message about refused packets in the netmail directory.
void write_bad_packet_notice(import_run& run);

// Whether a listed name is an ARCmail archive name: eight hexadecimal digits (either
// case) and a last character that is a letter or a digit.
bool is_arcmail_name(const std::string& name);

}  // namespace zv
