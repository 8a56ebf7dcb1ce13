// A mailer's busy flags in a Binkley-style outbound.
//
// While binkd holds a session with a node, or is about to call it, it keeps a flag file
// beside the node's outbound files: "<name>.bsy" (session) or "<name>.csy" (call in
// progress), where <name> is the node's outbound name (bso_names.h). During the session
// the mailer may send, then truncate or delete, any archive, packet or FLO file of that
// node: a file changed under it can lose what was added. A program that changes a
// node's outbound files therefore checks the flags first and, when one is up, leaves
// that node's files alone this run.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ftn/address.h"
#include "platform/disk.h"

namespace zv {

// `node_stem` is the node's outbound name with its directory and without an extension
// ("OUTBOUND/00640002", "OUTBOUND.002/00c80001.pnt/00000005"; "00640002" for the current
// directory). Returns the path of a busy flag of that node that exists (found without
// regard to case, as every name is), or nothing when the node is free.
std::optional<std::string> raised_busy_flag(disk& fs, std::string_view node_stem);

// The same for a node of the BSO outbound tree `outbound` (its zone directory or point
// directory as bso_names.h places it).
std::optional<std::string> raised_busy_flag(disk& fs, std::string_view outbound,
                                            const ftn_address& node, int16_t primary_zone);

// Shorthand for callers that need only the answer.
inline bool node_is_busy(disk& fs, std::string_view node_stem) {
  return raised_busy_flag(fs, node_stem).has_value();
}

}  // namespace zv
