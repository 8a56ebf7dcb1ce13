#include "arcmail/arcmail_step.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "arcmail/arcmail_messages.h"
#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "config/config_text.h"
#include "ftn/archive_kind.h"
#include "ftn/bso_busy.h"
#include "ftn/bso_names.h"
#include "ftn/msg_header.h"
#include "ftn/node_flag.h"
#include "ftn/packet_format.h"
#include "ftn/packet_header2.h"
#include "msgstore/msg_dir.h"
#include "platform/stop_signal.h"
#include "platform/text_reader.h"
#include "run/archiver.h"

namespace zv {
namespace {

using namespace arcmail_text;

constexpr uint16_t ATTACH_ATTRIBUTE = MSG_PRIVATE | MSG_FILE_ATTACHED | MSG_KILL_SENT | MSG_LOCAL;
constexpr long STAMP_LIMIT = 100000000;  // final packet names have eight digits

constexpr const char* WEEKDAY_LETTERS[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

bool all_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return hex_digit_value(c) >= 0; });
}
// The two weekday letters of an extension equal today's (either case).
bool same_weekday(const std::string& ext, const std::string& today) {
  return ext.size() >= 2 && ascii_upper(ext[0]) == today[0] && ascii_upper(ext[1]) == today[1];
}
std::string extension_of(const std::string& name) {
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

const attach_entry* find_attach(const arcmail_work& w, int16_t net, int16_t node) {
  for (const attach_entry& e : w.attach_list)
    if (e.net == net && e.node == node) return &e;
  return nullptr;
}

// The path as it stands on disk: an existing file resolved whole, a new one inside its
// resolved directory. The archiver and the mailer match names exactly.
std::string on_disk_path(disk& fs, const std::string& path) {
  if (fs.exists(path)) return fs.resolve(path);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return path;
  std::string dir = path.substr(0, slash);
  if (dir.empty()) return path;
  return join_path(fs.resolve(dir), path.substr(slash + 1));
}

// An absolute path without "." components or doubled separators: a mailer resolves a
// relative FLO line against its own current directory, not ours.
std::string absolute_path(disk& fs, const std::string& path) {
  std::string full = !path.empty() && path[0] == '/' ? path : fs.current_directory() + "/" + path;
  std::string out;
  size_t i = 0;
  while (i < full.size()) {
    size_t j = full.find('/', i);
    if (j == std::string::npos) j = full.size();
    std::string_view part(full.data() + i, j - i);
    if (!part.empty() && part != ".") {
      out += '/';
      out += part;
    }
    i = j + 1;
  }
  return out.empty() ? "/" : out;
}

std::string stamp_name(long stamp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08ld.PKT", stamp);
  return buf;
}

// The node's outbound name in the ARCmail directory: its FLO file and busy flags.
std::string node_stem(const arcmail_work& w, int16_t net, int16_t node) {
  return w.dirs.arcmail + bso_base_name(ftn_address{0, net, node, 0});
}

constexpr link_flavour FLAVOURS[] = {link_flavour::normal, link_flavour::crash, link_flavour::hold};

std::string flo_path(const arcmail_work& w, int16_t net, int16_t node, link_flavour flavour) {
  return node_stem(w, net, node) + names_of(flavour).flow;
}

// Keeps the mailer away from the node while its archive, FLO file and packets change.
// In FLO mode (binkd's outbound) the node's busy flag is held in `flag` until the
// bundling is done: binkd starts no session with the node meanwhile, so it never sends
// an archive or FLO file that is being written. False, after saying so, when the
// mailer holds a session with the node (or calls it): its files are left alone this
// run. A flag that cannot be written ends the step; the packets wait.
bool claim_node(const arcmail_work& w, int16_t net, int16_t node, node_flag& flag) {
  std::string stem = node_stem(w, net, node);
  if (w.flo_mode()) {
    switch (flag.hold(w.ctx.fs, stem, "EXPORT")) {
      case flag_result::held: return true;
      case flag_result::busy: break;
      case flag_result::failed:
        std::printf(CANNOT_HOLD_FLAG, (stem + std::string(BSO_BUSY_EXTENSION)).c_str(), net, node,
                    disk_error_text(w.ctx.fs).c_str());
        throw fatal_exit{exit_code::failed};
    }
  }
  std::optional<std::string> raised = raised_busy_flag(w.ctx.fs, stem);
  if (!raised && w.flo_mode()) raised = stem + std::string(BSO_BUSY_EXTENSION);
  if (raised) std::printf(NODE_BUSY, net, node, raised->c_str());
  return !raised;
}

// The final packet names that the archive holds already (none when it does not exist);
// a stray match in its bytes only costs a name.
std::set<std::string> names_in_archive(disk& fs, const std::string& archive) {
  packet_name_scanner scan;
  if (auto f = fs.open(archive, open_mode::read)) {
    char block[65536];
    long n;
    while ((n = f->read(block, sizeof block)) > 0)
      scan.feed(std::string_view(block, static_cast<size_t>(n)));
  }
  return scan.names();
}

// True when a line of the FLO file already asks the mailer to send `archive`.
bool flo_names(disk& fs, const std::string& flo, const std::string& archive) {
  text_reader r(fs, flo);
  if (!r.ok()) return false;
  std::string line;
  while (r.next_line(line, 4096)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // '#' truncate, '^' delete, '-' leave after sending; '~' marks a line already sent.
    if (!line.empty() && (line[0] == '#' || line[0] == '^' || line[0] == '-')) line.erase(0, 1);
    if (line == archive) return true;
  }
  return false;
}

// The final name of a temporary packet: day, hour, minute and second, counted on past
// names that exist and past the last name given in this step, so that two packets
// bundled within one second get consecutive seconds.
long next_stamp(arcmail_work& w) {
  local_time t = w.ctx.clock.now_local();
  long now = ((t.day * 100L + t.hour) * 100L + t.minute) * 100L + t.second;
  long stamp = w.last_packet_stamp < 0 ? now : std::max(now, w.last_packet_stamp + 1);
  return stamp % STAMP_LIMIT;
}

struct bundle_failure {
  int code;  // what "Errorlevel %d" shows: the archiver's exit code, -1 when it had none
};

class packet_in_hand {
 public:
  packet_in_hand(disk& fs, std::string temp) : fs_(fs), temp_(std::move(temp)) {}
  // Moves the temporary packet to a final name that is free in its directory and not
  // among the names `taken` (upper case) of the archive it goes into.
  void take_final_name(arcmail_work& w, const std::string& dir,
                       const std::set<std::string>& taken) {
    long stamp = next_stamp(w);
    for (long tries = 0; tries < STAMP_LIMIT; ++tries, stamp = (stamp + 1) % STAMP_LIMIT) {
      std::string candidate = dir + stamp_name(stamp);
      if (taken.count(stamp_name(stamp)) || fs_.exists(candidate)) continue;
      if (fs_.rename(temp_, candidate)) {
        final_ = candidate;
        w.last_packet_stamp = stamp;
        return;
      }
      if (!fs_.exists(candidate)) break;  // failed for another reason than the name
    }
    std::printf(CANNOT_RENAME, temp_.c_str(), (dir + stamp_name(stamp)).c_str(),
                disk_error_text(fs_).c_str());
    throw fatal_exit{exit_code::aborted};
  }
  // Back under the temporary name, so that the next run bundles it again.
  void put_back() {
    if (final_.empty()) return;
    if (status back = fs_.rename(final_, temp_); !back)
      std::printf(NOT_PUT_BACK, final_.c_str(), temp_.c_str(),
                  error_text(back.error().error).c_str());
    final_.clear();
  }
  const std::string& final_path() const { return final_; }
  const std::string& temp_path() const { return temp_; }

 private:
  disk& fs_;
  std::string temp_;
  std::string final_;
};

// `archiver`: the link's -PACKER= words; empty: those of -a.
void add_to_archive(arcmail_work& w, const std::string& archive, const std::string& packet,
                    const std::vector<std::string>& archiver) {
  command_context& ctx = w.ctx;
  std::vector<std::string> argv = archiver.empty() ? w.opts.arc_command : archiver;
  if (argv.empty()) argv = {"ARC2", "A5"};
  const std::string program = argv[0];
  std::string archive_word = on_disk_path(ctx.fs, archive);
  std::string packet_word = on_disk_path(ctx.fs, packet);
  argv.push_back(archive_word);
  argv.push_back(packet_word);
  int64_t before = ctx.fs.file_size(archive);
  archiver_run r = run_archiver(ctx, argv);
  if (r.end.end == program_end::exited) {
    if (r.end.exit_code != 0) throw bundle_failure{r.end.exit_code};
  } else {
    // The errorlevel line that follows says -1: the archiver's own line says why.
    std::printf("%s\n", r.line().c_str());
    throw bundle_failure{-1};
  }
  // An exit code of 0 is not proof: the archive must have grown by the packet.
  int64_t after = ctx.fs.file_size(archive);
  if (after <= std::max<int64_t>(before, 0)) {
    std::printf(NOT_ADDED, program.c_str(), packet_word.c_str(), archive_word.c_str());
    throw bundle_failure{0};
  }
}

// The kind of archive the program `program` makes when its name says so plainly (arc,
// zip, ...); unknown for any other program (a sysop's script, ARC2), which is trusted to
// add to whatever archive it finds.
archive_kind made_kind(std::string_view program) {
  size_t slash = program.rfind('/');
  std::string name =
      lower_copy(slash == std::string_view::npos ? program : program.substr(slash + 1));
  static constexpr std::pair<std::string_view, archive_kind> NAMES[] = {
      {"arc", archive_kind::arc},      {"zip", archive_kind::zip}, {"arj", archive_kind::arj},
      {"lha", archive_kind::lha},      {"rar", archive_kind::rar}, {"7z", archive_kind::seven_zip},
      {"7za", archive_kind::seven_zip}};
  for (const auto& [n, kind] : NAMES)
    if (name == n) return kind;
  return archive_kind::unknown;
}

// The kind of the archive at `path` by its first bytes; unknown when it cannot be read.
archive_kind kind_on_disk(disk& fs, const std::string& path) {
  uint8_t first[ARCHIVE_SIGNATURE_SIZE] = {};
  auto f = fs.open(path, open_mode::read);
  long n = f ? f->read(first, sizeof first) : 0;
  return archive_kind_of(std::span<const uint8_t>(first, n > 0 ? static_cast<size_t>(n) : 0));
}

// Gives the packet its final name, adds it to the node's archive and announces the
// archive; then deletes the packet. `to` is the system the packet is for: its settings
// in the areas file choose the archiver and the flavour.
void bundle_final_packet(arcmail_work& w, packet_in_hand& packet, int16_t net, int16_t node,
                         const ftn_address& to) {
  command_context& ctx = w.ctx;
  const link_settings* settings = settings_of_system(to, ctx.areas, ctx.config);
  static const std::vector<std::string> no_archiver;
  const std::vector<std::string>& archiver =
      settings && settings->packer && !settings->packer->loose ? settings->packer->command
                                                               : no_archiver;
  std::optional<link_flavour> flavour = settings ? settings->flavour : std::nullopt;
  std::string archive;
  bool new_archive = false;
  // An archive this bundling makes holds only the packet: when the archiver fails, or
  // the archive cannot be announced, it goes again, so that the packet, put back, is
  // bundled once by the next run (a FLO-mode archive left unannounced would take it a
  // second time).
  auto drop_new_archive = [&] {
    if (new_archive) (void)ctx.fs.remove(archive);
  };
  try {
    std::printf(ARCMAILING_TO, format_address_near(to, ctx.config.primary_zone()).c_str());
    std::string ext;
    int number = choose_archive(w, net, node, ext, true);
    std::string bare = archive_name(ctx, net, node, ext);
    archive = w.dirs.arcmail + bare;
    new_archive = !ctx.fs.exists(archive);
    // A link whose archiver changed (a -PACKER= line, AreaFix's %COMPRESS) while its
    // archive waits: the new archiver would refuse the old archive and stop the step for
    // every link. The packet waits as it is until the mailer has sent the archive.
    const std::vector<std::string>& words = archiver.empty() ? w.opts.arc_command : archiver;
    archive_kind makes = words.empty() ? archive_kind::unknown : made_kind(words[0]);
    archive_kind there = new_archive ? archive_kind::unknown : kind_on_disk(ctx.fs, archive);
    if (makes != archive_kind::unknown && there != archive_kind::unknown && makes != there) {
      std::printf(OTHER_KIND, archive.c_str(), std::string(archive_kind_name(there)).c_str(),
                  console_text(words[0]).c_str(), std::string(archive_kind_name(makes)).c_str());
      return;
    }
    packet.take_final_name(w, w.dirs.packets, names_in_archive(ctx.fs, archive));
    add_to_archive(w, archive, packet.final_path(), archiver);
    ++ctx.session.tally.archives;
    std::string announced;
    if (w.flo_mode())
      announced = absolute_path(ctx.fs, on_disk_path(ctx.fs, archive));
    else
      announced = w.opts.arc_default_dir ? bare : archive;
    write_attach(w, number, net, node, announced, flavour);
  } catch (const bundle_failure& f) {
    packet.put_back();
    drop_new_archive();
    std::printf(ERRORLEVEL, f.code, packet.temp_path().c_str());
    throw fatal_exit{exit_code::aborted};
  } catch (const fatal_exit&) {
    // The archive holds the packet but is not announced: keep the packet for the next
    // run rather than leave it only in an archive nobody will send.
    packet.put_back();
    drop_new_archive();
    throw;
  }
  if (status gone = ctx.fs.remove(packet.final_path()); !gone)
    std::printf(NOT_DELETED, packet.final_path().c_str(), error_text(gone.error().error).c_str());
}

// Bundles one temporary packet; its name has been checked to start with 8 hex digits.
void bundle_packet(arcmail_work& w, const std::string& name) {
  command_context& ctx = w.ctx;
  const std::string& pdir = w.dirs.packets;
  int16_t net = static_cast<int16_t>(hex4(name));
  int16_t node = static_cast<int16_t>(hex4(std::string_view(name).substr(4)));
  node_flag flag;
  if (!claim_node(w, net, node, flag)) return;  // the packet waits as it is
  // The name gives a point only by its number: the header says whose point it is, and
  // the zone of a system of another zone.
  ftn_address to{0, net, node, 0};
  if (auto f = ctx.fs.open(pdir + name, open_mode::read)) {
    uint8_t raw[PKT_HEADER_SIZE];
    if (f->read(raw, sizeof raw) == static_cast<long>(sizeof raw))
      to = read_packet_ends(std::span<const uint8_t, PKT_HEADER_SIZE>(raw)).dest;
  }
  packet_in_hand packet(ctx.fs, pdir + name);
  bundle_final_packet(w, packet, net, node, to);
}

// A run stopped between giving a packet its final name and deleting it once it is in an
// announced archive leaves it in the packet directory, where nothing would send it. Such
// a packet (eight digits and .PKT, made by this system's primary address) is bundled
// again, under a new final name, for the node its header names: when the archive holds
// it already, the node receives it twice, which its duplicate checks absorb.
void bundle_leftover_packets(arcmail_work& w) {
  command_context& ctx = w.ctx;
  const std::string& pdir = w.dirs.packets;
  for (const dir_entry& e : find_entry(ctx.fs, pdir + "*.PKT", ATTR_NORMAL)) {
    if ((e.attribute & ATTR_DIRECTORY) || e.name.size() != 12 ||
        !std::all_of(e.name.begin(), e.name.begin() + 8, is_digit))
      continue;
    std::string path = pdir + e.name;
    uint8_t raw[PKT_HEADER_SIZE];
    {
      auto f = ctx.fs.open(path, open_mode::read);
      if (!f || f->read(raw, sizeof raw) != static_cast<long>(sizeof raw)) continue;
    }
    pkt_header h;
    decode_pkt_header(raw, h);
    if (!is_outgoing_packet(ctx, h)) continue;
    if (stop_signal() != 0) return;
    std::printf(LEFTOVER_PACKET, path.c_str());
    // In a point's .pnt directory its files are named by the point number.
    ftn_address to = read_packet_ends(h).dest;
    int16_t net = to.is_point() ? int16_t{0} : h.dest_net;
    int16_t node = to.is_point() ? to.point : h.dest_node;
    node_flag flag;
    if (!claim_node(w, net, node, flag)) continue;
    packet_in_hand packet(ctx.fs, path);
    bundle_final_packet(w, packet, net, node, to);
  }
}

bool packet_name_ok(const std::string& name) {
  return name.size() == 12 && all_hex(std::string_view(name).substr(0, 8)) && name[8] == '.';
}

}  // namespace

void packet_name_scanner::feed(std::string_view bytes) {
  constexpr size_t NAME = 12;  // "DDHHMMSS.PKT"
  // The window starts with the last NAME - 1 bytes fed before: a name may run across
  // the boundary of two blocks.
  window_.append(bytes);
  for (size_t dot = window_.find('.', 8); dot != std::string::npos && dot + 4 <= window_.size();
       dot = window_.find('.', dot + 1)) {
    std::string name = upper_ascii(std::string_view(window_).substr(dot - 8, NAME));
    if (name.ends_with(".PKT") && std::all_of(name.begin(), name.begin() + 8, is_digit))
      names_.insert(name);
  }
  if (window_.size() > NAME - 1) window_.erase(0, window_.size() - (NAME - 1));
}

bool is_attach_message(const command_context& ctx, const msg_header& h) {
  return (h.attribute & MSG_FILE_ATTACHED) != 0 && (h.attribute & MSG_LOCAL) != 0 &&
         field_text(h.to_user) == "SysOp" && field_text(h.from_user) == "ARCmail" &&
         !(h.dest_net == ctx.config.primary_net() && h.dest_node == ctx.config.primary_node());
}

bool is_outgoing_packet(const command_context& ctx, const pkt_header& h) {
  const mailer_config& cfg = ctx.config;
  packet_ends ends = read_packet_ends(h);
  // EXPORT writes from the primary address, and from an AKA to systems of its zone. A
  // point writes its boss node with its point number (type 2+): the boss node alone is
  // the boss's packet. A point of the fakenet way writes that too (older runs wrote the
  // fakenet node).
  const ftn_address shown = public_address(cfg.primary(), ctx.areas, cfg);
  bool ours =
      (!cfg.is_point() && h.orig_net == cfg.primary_net() && h.orig_node == cfg.primary_node()) ||
      (shown.is_point() && ends.type2plus && ends.orig.same_as(shown)) ||
      (ends.orig.zone != 0 && ends.orig.zone != cfg.primary_zone() && cfg.is_own(ends.orig));
  return h.packet_type == 2 && ours && !cfg.is_own(ends.dest);
}

const flavour_names& names_of(link_flavour f) {
  static constexpr flavour_names NORMAL{".OUT", ".OU$", ".FLO", 0};
  static constexpr flavour_names CRASH{".CUT", ".CU$", ".CLO", MSG_CRASH};
  static constexpr flavour_names HOLD{".HUT", ".HU$", ".HLO", MSG_HOLD};
  switch (f) {
    case link_flavour::crash: return CRASH;
    case link_flavour::hold: return HOLD;
    case link_flavour::normal: break;
  }
  return NORMAL;
}

uint16_t flavour_attribute(const link_settings* s, uint16_t defaults) {
  return s && s->flavour ? names_of(*s->flavour).attribute : defaults;
}

std::string weekday_extension(int weekday) {
  return std::string(WEEKDAY_LETTERS[(weekday % 7 + 7) % 7]) + "1";
}

char next_sequence(char c, bool zap_numeric_only) {
  c = ascii_upper(c);
  if (c >= '1' && c <= '8') return static_cast<char>(c + 1);
  if (c == '9') return '0';
  if (c == '0') return zap_numeric_only ? 'A' : '1';
  if (c >= 'A' && c < 'Z') return static_cast<char>(c + 1);
  return '1';
}

bool is_archive_extension(const std::string& ext) {
  if (ext.size() != 3 || !ascii_alnum(ext[2])) return false;
  for (const char* letters : WEEKDAY_LETTERS)
    if (ascii_upper(ext[0]) == letters[0] && ascii_upper(ext[1]) == letters[1]) return true;
  return false;
}

std::string archive_name(const command_context& ctx, int16_t net, int16_t node,
                         const std::string& ext) {
  return eight_hex_digits(static_cast<int16_t>(ctx.config.primary_net() - net),
                          static_cast<int16_t>(ctx.config.primary_node() - node)) +
         "." + ext;
}

int choose_archive(arcmail_work& w, int16_t net, int16_t node, std::string& ext, bool report) {
  command_context& ctx = w.ctx;
  const std::string& dir = w.dirs.arcmail;
  const std::string today = weekday_extension(w.start.weekday);
  std::string base = archive_name(ctx, net, node, "*");
  // Only a weekday extension makes an archive: a FLO file or packet of the outbound may
  // share the eight hex characters.
  const dir_entry* found = nullptr;
  std::vector<dir_entry> entries = find_entry_size(ctx.fs, dir + base);
  for (const dir_entry& e : entries) {
    if (e.attribute & ATTR_DIRECTORY) continue;
    if (e.name.size() == 12 && is_archive_extension(extension_of(e.name))) {
      found = &e;
      break;
    }
  }
  ext = today;
  if (!found) {
    std::printf(CREATING, dir.c_str(), archive_name(ctx, net, node, today).c_str());
    if (w.flo_mode())
      std::printf("\n");
    else
      std::printf(CREATING_MAIL, w.mail_highest + 1);
    return ++w.mail_highest;
  }
  ext = extension_of(found->name);
  std::string path = dir + found->name;
  collect_attach_messages(w);
  if (w.flo_mode()) {
    if (found->size > 0) {
      if (report) std::printf(ADDING_FLO, path.c_str(), net, node);
      return 0;
    }
  } else {
    if (const attach_entry* a = find_attach(w, net, node)) {
      if (report) std::printf(ADDING_ATTACH, path.c_str(), net, node, a->number);
      return a->number;
    }
    ++w.mail_highest;
    w.attach_list.push_back({net, node, w.mail_highest});
    w.arcmail_count = static_cast<int>(w.attach_list.size());
    if (!report) return w.mail_highest;
  }
  std::printf(DELETING_SENT, path.c_str());
  if (w.flo_mode())
    std::printf("\n");
  else
    std::printf(DELETING_SENT_MAIL, w.mail_highest);
  (void)ctx.fs.remove(path);
  if (!same_weekday(ext, today))
    ext = today;
  else
    ext = today.substr(0, 2) + next_sequence(ext[2], w.opts.zap_numeric_only);
  return w.flo_mode() ? std::max(w.mail_highest, 1) : w.mail_highest;
}

void write_attach(arcmail_work& w, int number, int16_t net, int16_t node,
                  const std::string& archive_path, std::optional<link_flavour> flavour) {
  command_context& ctx = w.ctx;
  if (w.flo_mode()) {
    std::string flo = flo_path(w, net, node, flavour.value_or(link_flavour::normal));
    // A waiting archive is announced already, unless an earlier run could not write its
    // line; then it is announced now, or it would never be sent. A link whose flavour
    // changed meanwhile finds it in the flow file of the old one, where it stays.
    if (number == 0 && std::any_of(std::begin(FLAVOURS), std::end(FLAVOURS), [&](link_flavour f) {
          return flo_names(ctx.fs, flo_path(w, net, node, f), archive_path);
        }))
      return;
    auto f = ctx.fs.open(flo, open_mode::append);
    bool ok = f && f->write("#" + archive_path + "\r\n");
    ok = f && f->close() && ok;
    if (!ok) {
      std::printf(CANNOT_OPEN_FLO, flo.c_str(), disk_error_text(ctx.fs).c_str());
      throw fatal_exit{exit_code::failed};
    }
    return;
  }
  msg_header h;
  set_field(h.from_user, "ARCmail");
  set_field(h.to_user, "SysOp");
  std::string subject = upper_ascii(archive_path);
  if (subject.size() >= sizeof h.subject) subject.resize(sizeof h.subject - 1);
  set_field(h.subject, subject);
  set_field(h.date_time, fido_date_text(w.start));
  h.dest_net = net;
  h.dest_node = node;
  h.orig_net = ctx.config.primary_net();
  h.orig_node = ctx.config.primary_node();
  h.attribute = static_cast<uint16_t>(
      ATTACH_ATTRIBUTE | (flavour ? names_of(*flavour).attribute : w.opts.attach_attr));
  message_base& mail = *w.mail;
  std::string path = mail.message_name(number);
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(raw, MSG_HEADER_SIZE));
  msg_header old;
  // The node's waiting attach message is replaced; any other number gets a new message.
  // A message there that cannot be read may be that attach message: a second one for the
  // same archive is not made beside it.
  long got = mail.read_header(number, old);
  if (got < 0 && mail.fs().last_error() != ENOENT) {
    std::printf(CANNOT_READ_MESSAGE, path.c_str(), disk_error_text(mail.fs()).c_str());
    throw fatal_exit{exit_code::failed};
  }
  bool rewrite = got >= static_cast<long>(MSG_HEADER_SIZE) && is_attach_message(ctx, old) &&
                 old.dest_net == net && old.dest_node == node;
  // Written whole into a scratch file, then renamed: over the node's attach message (which
  // is replaced, never lost half-way), or to a number free at that moment, never over a
  // message that another writer stored there since the number was chosen.
  std::string temp = mail.scratch_path(number, "AT$");
  auto f = mail.fs().open(temp, open_mode::create_replace);
  bool ok = f && f->write(raw, sizeof raw);
  ok = f && f->close() && ok;
  int chosen = number;
  if (ok && rewrite) {
    ok = mail.replace_from(temp, number);
  } else if (ok) {
    ok = mail.take_file(temp, number);
    path = mail.message_name(number);
    w.mail_highest = std::max(w.mail_highest, std::min(number, MAX_MESSAGE_NUMBER));
    for (attach_entry& e : w.attach_list)
      if (e.net == net && e.node == node && e.number == chosen) e.number = number;
  }
  if (!ok) {
    std::string why = disk_error_text(mail.fs());
    if (f) (void)mail.fs().remove(temp);
    std::printf(CANNOT_ATTACH, path.c_str(), why.c_str());
    throw fatal_exit{exit_code::failed};
  }
  // The archive is waiting now: a later packet of this step for the node is added to it,
  // never taken for a sent archive and deleted with the mail it holds.
  if (!find_attach(w, net, node)) {
    w.attach_list.push_back({net, node, number});
    w.arcmail_count = static_cast<int>(w.attach_list.size());
  }
}

void collect_attach_messages(arcmail_work& w) {
  command_context& ctx = w.ctx;
  if (w.arcmail_count != -1) return;
  w.arcmail_count = 0;
  w.attach_list.clear();
  std::printf(SCANNING);
  message_base& mail = *w.mail;
  for (int16_t n : mail.numbers()) {
    if (n > w.mail_highest) break;
    msg_header h;
    long got = mail.read_header(n, h);
    // A message that cannot be read may be a node's attach message: taking it for none
    // would give the node a second attach message for the same archive.
    if (got < 0) {
      std::printf(CANNOT_READ_MESSAGE, mail.message_name(n).c_str(),
                  disk_error_text(mail.fs()).c_str());
      throw fatal_exit{exit_code::failed};
    }
    if (got < static_cast<long>(MSG_HEADER_SIZE)) continue;
    if (!is_attach_message(ctx, h)) continue;
    w.attach_list.push_back({h.dest_net, h.dest_node, n});
  }
  w.arcmail_count = static_cast<int>(w.attach_list.size());
}

void clean_sent_archives(arcmail_work& w) {
  command_context& ctx = w.ctx;
  const std::string& dir = w.dirs.arcmail;
  const std::string today = weekday_extension(w.start.weekday);
  std::printf(ZAPPING_TITLE);
  for (int day = 0; day < 7; ++day) {
    std::string letters = weekday_extension(day).substr(0, 2);
    for (const dir_entry& e : find_entry_size(ctx.fs, dir + "*." + letters + "?")) {
      const std::string& name = e.name;
      if (e.attribute & ATTR_DIRECTORY) continue;
      if (name.size() != 12 || name[8] != '.' || !all_hex(std::string_view(name).substr(0, 8)))
        continue;
      char last = name[11];
      if (w.opts.zap_numeric_only ? !is_digit(last) : !ascii_alnum(last)) continue;
      if (e.size == 0) continue;  // sent today already: the marker of the sequence
      int16_t net = static_cast<int16_t>(ctx.config.primary_net() - hex4(name));
      int16_t node =
          static_cast<int16_t>(ctx.config.primary_node() - hex4(std::string_view(name).substr(4)));
      if (find_attach(w, net, node)) continue;
      node_flag flag;
      if (!claim_node(w, net, node, flag)) continue;  // the mailer may be sending it now
      std::string path = dir + name;
      std::printf(ARCHIVE_SENT, path.c_str(), net, node);
      if (same_weekday(extension_of(name), today)) {
        std::printf(ZAPPING);
        auto f = ctx.fs.open(path, open_mode::read_write);
        if (f) (void)f->truncate(0);
      } else {
        std::printf(DELETING);
        (void)ctx.fs.remove(path);
      }
    }
  }
}

void start_outbound_dirs(command_context& ctx) {
  if (ctx.config.seadog_dir.empty()) return;
  ctx.session.packet_dir = ctx.config.seadog_dir;
  ctx.session.arcmail_dir = ctx.config.seadog_dir;
}

outbound_dirs session_outbound_dirs(const command_context& ctx) {
  return outbound_dirs{ctx.session.packet_dir, ctx.session.arcmail_dir};
}

void arcmail_step(command_context& ctx, const outbound_dirs& dirs, const arcmail_options& opts,
                  int& mail_highest, const local_time& start) {
  arcmail_work w(ctx, dirs, opts, mail_highest, start);
  const std::string pattern = w.dirs.packets + "*.FS$";
  bool any = !find_entry(ctx.fs, pattern, ATTR_NORMAL).empty();
  if (!w.flo_mode()) {
    collect_attach_messages(w);
    clean_sent_archives(w);
  }
  bundle_leftover_packets(w);
  if (!any) {
    std::printf(NO_PACKETS);
    return;
  }
  // The temporary packets in listing order, again until a listing brings no new one (the
  // step itself adds none; a name is listed once, not once per packet bundled). A name
  // that names no node is reported once and left where it is.
  std::set<std::string> seen;
  for (bool fresh = true; fresh;) {
    fresh = false;
    for (const dir_entry& e : find_entry(ctx.fs, pattern, ATTR_NORMAL)) {
      if ((e.attribute & ATTR_DIRECTORY) || !seen.insert(e.name).second) continue;
      fresh = true;
      if (!packet_name_ok(e.name)) {
        std::printf(NOT_A_PACKET_NAME, (w.dirs.packets + e.name).c_str());
        continue;
      }
      // Stopped: the packets not yet bundled wait as they are for the next run.
      if (stop_signal() != 0) return;
      if (ctx.fs.exists(w.dirs.packets + e.name)) bundle_packet(w, e.name);
    }
  }
}

}  // namespace zv
