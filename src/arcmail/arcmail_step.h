// ARCmail bundling: the outbound packets of the packet directory go into one archive
// per destination in the ARCmail directory, made by the archiver of EXPORT -a, and
// each archive is announced to the mailer by an attach message in the netmail directory
// (attach mode) or by a line in the destination's FLO file (FLO mode, EXPORT -o -i).
// Archives the mailer has sent are cleaned up and give way to the next sequence
// character. A link's settings in the areas file (-PACKER=, -FLAVOUR=) choose its
// archiver and flavour over the options. CHNGBITS reuses the archive lookup and the attach writer.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_table.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "platform/system.h"
#include "run/context.h"

namespace zv {

// One waiting attach message of the netmail directory.
struct attach_entry {
  int16_t net = 0, node = 0;
  int number = 0;
};

// How the ARCmail step works: set by EXPORT's options (CHNGBITS keeps the defaults and
// sets the attach bits per request).
struct arcmail_options {
  std::vector<std::string> arc_command;  // -a: the archiver and its words; empty: ARC2 A5
  uint16_t attach_attr = 0;              // -c adds Crash, -h adds Hold
  bool arc_default_dir = true;           // -d clears it: attaches name the ARCmail directory
  bool zap_numeric_only = true;          // -b clears it: sequence letters are used up too
  bool outbound_arcmail = false;         // -i: FLO mode, archives are announced in FLO files
};

// A flavour as EXPORT's outbound spells and flags it: the extension of a loose packet,
// of one waiting while its node is busy and of a flow file, and the attribute bits of an
// attach message or netmail copy.
struct flavour_names {
  const char* packet;
  const char* waiting;
  const char* flow;
  uint16_t attribute;
};
const flavour_names& names_of(link_flavour f);
// The attach and netmail bits of a link: its -FLAVOUR= setting when it has one (which
// replaces -c and -h), else `defaults` (the -c and -h bits).
uint16_t flavour_attribute(const link_settings* s, uint16_t defaults);
// Whether the link's -PACKER= says NONE: its packets go out unarchived.
inline bool loose_packets(const link_settings* s) { return s && s->packer && s->packer->loose; }

// Where the ARCmail step works: the directory of the packets it bundles, and that of
// the archives and FLO files. Each ends with its separator ("" is the current directory).
struct outbound_dirs {
  std::string packets;
  std::string arcmail;
};

// What one command's ARCmail work holds: its directories, its options, the command's
// start time (weekday
// extensions and attach dates), the netmail directory's highest number (which the
// command shares) and the attach list, collected at most once per command.
struct arcmail_work {
  arcmail_work(command_context& c, outbound_dirs d, const arcmail_options& o, int& highest,
               const local_time& t)
      : ctx(c),
        dirs(std::move(d)),
        opts(o),
        mail_highest(highest),
        start(t),
        mail(open_base(c, c.config.mail_dir)) {}
  command_context& ctx;
  outbound_dirs dirs;
  arcmail_options opts;
  int& mail_highest;  // highest message number of the netmail directory
  local_time start;
  std::vector<attach_entry> attach_list;
  int arcmail_count = -1;       // length of attach_list; -1 until collected
  long last_packet_stamp = -1;  // DDHHMMSS of the last final packet name given
  std::unique_ptr<message_base> mail;  // the netmail directory's base

  bool flo_mode() const { return opts.outbound_arcmail; }
};

// The packets and archives go to the directory SEADOG names until -p, -d or -o say
// otherwise; EXPORT and CHNGBITS call this once the mailer configuration is read. The
// session keeps them for the commands after it in a script.
void start_outbound_dirs(command_context& ctx);
// The outbound directories the session holds.
outbound_dirs session_outbound_dirs(const command_context& ctx);

// The whole step that EXPORT runs after its packets are closed. Archiver failures throw
// fatal_exit{exit_code::aborted} after the packet is back under its temporary name; an
// announcement that cannot be written throws fatal_exit{exit_code::failed}, likewise
// without losing the packet.
void arcmail_step(command_context& ctx, const outbound_dirs& dirs, const arcmail_options& opts,
                  int& mail_highest, const local_time& start);

// The archive of a destination: returns the attach message number to announce it under
// (FLO mode: 0 when the archive exists and waits, otherwise non-zero) and leaves the
// extension to use in `ext`. Sent archives are deleted here when `report` is set.
int choose_archive(arcmail_work& w, int16_t net, int16_t node, std::string& ext, bool report);
// Writes the attach message `number` (whole, replacing the node's attach message of that
// number; a number that holds anything else, or nothing, makes a new message under the
// first free number from it on), or in FLO mode appends "#path" to the destination's
// FLO file. `archive_path` is the archive as the
// announcement names it.
// `flavour`, a link's -FLAVOUR= setting, names the flow file (else ".FLO") and sets the
// attach message's Crash and Hold bits (else those of the options).
void write_attach(arcmail_work& w, int number, int16_t net, int16_t node,
                  const std::string& archive_path,
                  std::optional<link_flavour> flavour = std::nullopt);
void collect_attach_messages(arcmail_work& w);
void clean_sent_archives(arcmail_work& w);

// "%04x%04x.EXT": primary net and node minus the destination's, 16-bit, lower-case hex.
std::string archive_name(const command_context& ctx, int16_t net, int16_t node,
                         const std::string& ext);
// The final packet names ("DDHHMMSS.PKT", upper-cased) that appear in an archive's
// bytes, fed block by block. Archivers store member names as plain bytes (ARC, ZIP,
// LHA, ARJ); the bundling step passes over names the archive holds, because adding a
// packet under such a name replaces that member and the mail in it.
class packet_name_scanner {
 public:
  void feed(std::string_view bytes);
  const std::set<std::string>& names() const { return names_; }

 private:
  std::string window_;  // the bytes not yet looked at as a name's start
  std::set<std::string> names_;
};

// True for an attach message of this system's ARCmail: File attach and Local, from
// "ARCmail" to "SysOp", addressed to another system.
bool is_attach_message(const command_context& ctx, const msg_header& h);
// True for a packet that this system made for another one: type 2, this system's
// primary address (or its AKA in another zone) as the maker, an address that is not
// ours (a point of ours is not) as the addressee. IMPORT
// leaves such a packet alone (it is outgoing mail a stopped EXPORT left under its final
// name), and the next ARCmail step bundles it.
bool is_outgoing_packet(const command_context& ctx, const pkt_header& h);
// "SU1" .. "SA1" for weekday 0..6.
std::string weekday_extension(int weekday);
// The sequence character that follows `c`: 1..9, 0, then A..Z and back to 1 (or, with
// zap_numeric_only clear, 0 is followed by 1).
char next_sequence(char c, bool zap_numeric_only);
// True for an extension of two weekday letters (any case) and one letter or digit.
bool is_archive_extension(const std::string& ext);

}  // namespace zv
