// The option and state fields that every command reads or sets. The dispatcher puts
// every field back to the default written here before every command and every line of
// a command script, so a value set by one command never reaches the next.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zv {

struct run_options {
  // ---- EXPORT ----
  int max_messages = 32000;       // -m: most outbound messages one run creates
  bool ifna_kludge = false;       // -k: write the IFNA ^A kludge lines
  int seenby_akas = 0;            // own addresses added to every node list
  bool skip_scan = false;         // -!: only finish packets and ARCmail
  bool no_private = false;        // -np
  bool no_forward = false;        // -nf
  bool tiny_seenby = false;       // -t
  bool verbose = true;            // -q clears it
  bool private_replies = false;   // -r
  bool add_path = true;           // -g clears it
  bool no_arcmail = true;         // -a or -o clears it: netmail copies instead of packets
  bool outbound_given = false;    // -o
  bool outbound_arcmail = false;  // -i
  uint16_t attach_attr = 0;       // -c adds 0x0002 (Crash), -h adds 0x0200 (Hold); CHNGBITS
  bool arc_default_dir = true;    // -d dir clears it
  bool zap_numeric_only = true;   // -b clears it
  int hwm_slot = 0;               // -0 / -1: which header field of 1.MSG holds the mark
  int outbound_count = 0;         // outbound messages created so far

  // ---- IMPORT ----
  int date_mode = 0;            // -N (1), -O (2)
  bool check_sender = false;    // -S
  bool skip_mail_area = false;  // -M
  bool kill_null = false;       // -K
  std::string area_list_file;   // -F filename; empty for none
  bool echo_imported = false;
  bool bad_packet_seen = false;
  bool bad_password_seen = false;

  // ---- MAINT and RENUM ----
  bool mark_sent_only = false;  // MAINT -n
  bool dups_found = false;
  bool quiet = false;         // RENUM -Q
  bool user_backup = true;    // RENUM -B clears it
  bool kill_empty = false;    // RENUM -E
  bool kill_short = false;    // RENUM -Z
  bool fix_lastread = false;  // RENUM -O or -S

  // ---- shared state ----
  // (area_count, password_count, zonegate_count, point_net, boss_net/boss_node and the
  // special-area indexes live in area_table, which is rebuilt for every command too.)
  std::vector<std::string> arc_command;  // those words (EXPORT -a, IMPORT -A)
  int high_water = -1;                   // mark of the area in hand; IMPORT: netmail_next
  int mail_highest = 0;                  // highest message number in the netmail directory
  int arcmail_count = -1;                // existing attach messages; -1 until listed
};

}  // namespace zv
