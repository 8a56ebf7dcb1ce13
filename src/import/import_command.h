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

// Tosses every *.PKT of `dir` until none is left but the ones that had to stay.
// `sender` is the system the packets came from when they were just unpacked from its
// archive. Returns whether at least one packet was processed.
bool sweep_packets(import_run& run, const std::string& dir,
                   std::optional<net_node> sender = std::nullopt);

// Unpacks every ARCmail archive of the inbound directory with the archiver command
// `arc_words` and tosses what it held.
void unpack_arcmail(import_run& run, const std::vector<std::string>& arc_words);

// Leaves the message about refused packets in the netmail directory.
void write_bad_packet_notice(import_run& run);

// Whether a listed name is an ARCmail archive name: eight hexadecimal digits (either
// case) and a last character that is a letter or a digit.
bool is_arcmail_name(const std::string& name);

}  // namespace zv
