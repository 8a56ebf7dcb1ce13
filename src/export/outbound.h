// The outbound copies: netmail messages in the netmail directory, or packed messages
// appended to per-node packets in the packet directory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "export/export_run.h"

namespace zv {

// What the names and directories of the outbound's packets follow: EXPORT's options
// (-o, -i), its directories, and the configuration and areas file of the command.
struct outbound_place {
  const export_options& opts;
  const outbound_dirs& dirs;
  const command_context& ctx;
};
outbound_place outbound_place_of(const export_run& run);

// The packet for `to`: "%04x%04x" (net, node) and ".OUT" (outbound directory without
// ARCmail) or ".FS$" in the packet directory; for a point or a system of another zone,
// its file in the BSO directories beside it (OUTBOUND.002/, OUTBOUND/NNNNFFFF.pnt/).
std::string packet_file_name(const outbound_place& at, const ftn_address& to);
// Whether packets for `to` go into a BSO directory of their own (a point, another zone).
bool in_bso_directory(const outbound_place& at, const ftn_address& to);
// That directory: OUTBOUND.zzz, or the node's .pnt directory for a point.
std::string bso_packet_directory(const outbound_place& at, const ftn_address& to);
// Packets that waited as .OU$ in the packet directory `dir` while their node was busy
// become its .OUT packets, for every node whose busy flag is down and that has no .OUT
// waiting (EXPORT -o without -i).
void release_waiting_packets(disk& fs, const std::string& dir, packet_table& packets);

// Writes the message in hand for node `node_index` of the area's list, or, with -1,
// as a routed message to its header's addressee. `seenby` is the SEEN-BY block this
// copy carries after the message's Origin line. False when the copy could not be
// written (the reason is printed).
bool write_outbound_copy(export_run& run, area_plan& area, int node_index,
                         const std::string& seenby);

// The open packet of node `node_index` of `area` (a handle into packets.slots), created
// or reopened over its terminator; another packet of the area in hand is parked when no
// more may hold their files. -1 on failure.
int open_node_packet(const outbound_place& at, packet_table& packets, copy_round& round,
                     area_in_hand& in_hand, area_plan& area, int node_index);

// The packets a run keeps open at once when the process may hold `descriptors` files:
// DEFAULT_PACKET_LIMIT, or more when the descriptors allow, at most MAX_PACKET_LIMIT.
// Past the limit a packet is parked: it keeps its busy flag, place and gathered copies
// without its file, which each write of its copies opens for that write alone.
int packet_limit_for(size_t descriptors);
// Closes the packet of a handle after writing its gathered copies.
void end_packet(disk& fs, packet_table& packets, copy_round& round, int handle);
// Writes every packet's gathered copies, then brings the waiting stored messages up to
// date. False when a packet could not take its copies: then nothing of them stays in
// the packets that was not there before this round, and no waiting stored message is
// changed (the next run sends them again).
bool commit_gathered(export_run& run);
// Drops the gathered copies and the waiting stored messages (a run stopped midway).
void discard_gathered(export_run& run);
// Brings a stored message up to date (failures print the disk-full line); the area
// keeps its signature for the duplicate ring.
void apply_stored_update(area_in_hand& area, stored_update& u);
// Parks the packet of a handle: its file is closed, everything else of it kept.
void park_packet(packet_table& packets, int handle);
// Parks the packet of the last node of the area that holds its file; false when none
// does.
bool free_last_packet(packet_table& packets, area_plan& area);
// After area `area_index` of `areas`: an open packet passes to the same node of the
// next area when the scan was done and that area lists it; every other one is ended
// and closed.
void hand_on_packets(disk& fs, packet_table& packets, copy_round& round,
                     std::vector<area_plan>& areas, int area_index, scan_result result);
void end_all_packets(disk& fs, packet_table& packets, copy_round& round,
                     std::vector<area_plan>& areas);

// A netmail message just created under the next number of the netmail directory.
struct new_netmail {
  int number = 0;
  std::string path;
  std::unique_ptr<file> f;  // nullptr: it could not be created (the reason is printed)
};
// Takes the next netmail number of `mail` after `mail_highest` (which it advances),
// prints it with `number_line` (a "%04d" format) and creates the message.
new_netmail create_next_netmail(message_base& mail, int& mail_highest, const char* number_line);

// A netmail message that could not be written whole: closes and deletes it, and prints
// the disk-full line.
void report_netmail_not_written(message_base& mail, new_netmail& m);

}  // namespace zv
