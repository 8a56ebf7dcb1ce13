// The state of one IMPORT run that the netmail pass, the tosser and the filer share,
// and the small helpers they have in common.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "config/area_table.h"
#include "ftn/message_text.h"
#include "ftn/msg_header.h"
#include "msgstore/dup_database.h"
#include "msgstore/message_base.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

// IMPORT's command line.
struct import_options {
  std::string areas_file = "AREAS.BBS";
  bool unpack = false;                    // -A: unpack the inbound ARCmail first
  std::vector<std::string> arc_words;     // the archiver's words after -A
  int dups_window = DEFAULT_DUPS_WINDOW;  // -D
  std::string area_list_file;  // -F (as given): list of the areas written to; "" for none
  bool kill_null = false;                 // -K: drop messages without text
  bool skip_mail_area = false;            // -M: leave the netmail directory alone
  int date_mode = 0;                      // -N (DATE_MODE_NEW), -O (DATE_MODE_OLD)
  bool check_sender = false;              // -S: echomail only from systems of the area
  // -B: only these packets are tossed, each once, their passwords not tested (the sysop
  // has checked them: refused packets kept as .BAD, for one).
  std::vector<std::string> checked_packets;
};

struct import_run {
  explicit import_run(command_context& c)
      : ctx(c), message_limit(c.session.settings.message_limit) {}
  command_context& ctx;
  import_options opts;
  local_time start;            // start of the run: received dates, the notice
  int imported_count = 0;      // messages written in this run
  ftn_address tossing_sender;  // the system the echomail in hand came from
  dup_ring dups;               // the one ring in memory
  bool message_lost = false;   // a message of the packet in hand could not be stored
  std::set<int> full_areas;    // areas found without a free number, told once each
  std::set<int> unwritable_areas;  // areas whose directory refuses new messages, told once each
  std::set<int> writable_areas;    // areas whose directory was found writable this run
  std::set<std::string> not_created;  // tags (upper-cased) whose area could not be created
  size_t message_limit;        // the longest text read (ZV_MESSAGE_LIMIT)
  bool too_big_seen = false;   // a packet was kept for a message over the limit
  std::string scratch;         // header and text of the message being written
  // Refused packets that stay under their own name: passed over by every later sweep
  // of the run, so that none is tossed (and refused) twice.
  std::set<std::string> packets_left;
  // Packets moved into the current directory from an archive's unpacking directory: they
  // are received mail, never taken for this system's own outgoing packets.
  std::set<std::string> received_here;
  bool invalid_data_seen = false;  // a packet was kept for invalid data in it
  // Where each refused packet of the run is kept (its .BAD name, or its own name when it
  // could not be renamed), for the notice: the sysop is told where to look.
  std::vector<std::string> kept_packets;
  // ARCmail archives kept as .BAD: the path, the name kept, and why.
  enum class keep_reason { archiver_failed, member_too_big };
  struct kept_archive {
    std::string path, kept;
    keep_reason why;
  };
  std::vector<kept_archive> kept_archives;
  // A refused packet of the archive in hand was too big to keep (ZV_BAD_LIMIT) and was
  // deleted: the archive stays as .BAD instead.
  bool member_dropped = false;

  // Per directory of the areas file (area_entry::dir_index): its highest message number,
  // -1 until known_highest scans it.
  std::vector<int16_t> highest;
  // The netmail area's highest number in use; new netmail takes the next one.
  int netmail_next = -1;
  bool echo_imported = false;      // echomail was filed: exit code 1
  bool bad_packet_seen = false;    // a packet was refused: the sysop gets a notice
  bool bad_password_seen = false;  // ... and one of them for its password

  // The message bases written to, opened on first use: by area index, and the netmail
  // directory's.
  std::vector<std::unique_ptr<message_base>> area_bases;
  std::unique_ptr<message_base> netmail_base;
  // The locks of the bases written in the packet (or netmail pass) in hand: each taken
  // at the base's first new message and given back at the end of the packet, so that a
  // reader of a JAM base waits for one packet at most. (Declared after the bases: they
  // go before them.)
  std::vector<std::pair<const message_base*, std::unique_ptr<base_lock>>> held_locks;

  disk& fs() { return ctx.fs; }
};

// The message base of area `area` (an index of ctx.areas), and that of the netmail
// directory.
message_base& area_base(import_run& run, int area);
message_base& netmail_base(import_run& run);

// The area's highest message number, scanned from its base the first time it is
// needed in the run ("Found %d messages in area %s\n"); an empty area counts as one
// below its first number, so that its first message is 2.MSG in a *.MSG directory and
// the base's first in a JAM base.
int16_t& known_highest(import_run& run, int area);

// Gives back, when it goes away, the base locks that store_message took meanwhile: one
// for each packet and for the netmail pass.
class held_base_locks {
 public:
  explicit held_base_locks(import_run& run) : run_(run) {}
  ~held_base_locks() { run_.held_locks.clear(); }
  held_base_locks(const held_base_locks&) = delete;
  held_base_locks& operator=(const held_base_locks&) = delete;

 private:
  import_run& run_;
};

// Empties the duplicate ring for the next area or packet; ends the run with exit code 2
// when the ring of the -D window cannot be allocated.
void start_dup_ring(import_run& run);
// Says which duplicate rings could not be written back, and why: their messages are
// filed, but a second copy of one may then be taken for new.
void report_dup_failures(const dup_failures& failures);

// The date of a message this run writes (the notice, an AreaFix answer): the start of the
// run, with the binary stamps under -N.
void date_written_here(const import_run& run, msg_header& h);

// The eight hex digits of a hash (FNV-1a) of `pieces`, kept apart from each other: the
// MSGID serial of a message made from them, the same whenever they are.
std::string content_serial(std::initializer_list<std::string_view> pieces);

// Stores a netmail this run writes (an AreaFix answer, a request to an uplink) at the
// first free number after the netmail directory's highest; `number` is the number used
// or last tried. False when it could not be written (the caller says why, from the
// netmail base's disk).
bool store_new_netmail(import_run& run, const msg_header& h, const std::string& text,
                       int& number);

enum class store_status { stored, no_number, cant_create, short_write, cant_close };

// Creates a new message in `base` under `number`, or under the next free number when
// another writer took that one (message_base::create_free), holding the header and the
// text, in one write; `number` is left at the number used or last tried. A file that
// could not be written whole is removed again. `no_number`: the area is full;
// `cant_create` also when the base's lock could not be had (held_base_locks).
store_status store_message(import_run& run, message_base& base, int& number,
                           const msg_header& h, std::string_view text);

}  // namespace zv
