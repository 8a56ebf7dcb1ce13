#include "import/import_command.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "base/version.h"
#include "config/area_table.h"
#include "config/config_text.h"
#include "ftn/archive_kind.h"
#include "ftn/packet_reader.h"
#include "import/areafix_robot.h"
#include "import/convert_date.h"
#include "import/import_messages.h"
#include "import/netmail_echo.h"
#include "import/toss_packet.h"
#include "msgstore/msg_dir.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "run/archiver.h"

namespace zv {
namespace {

namespace msg = import_text;

// The ring position of ZELVDUPS.DAT is a 16-bit word: a larger ring cannot be stored.
constexpr int MAX_DUPS_WINDOW = 65535;

// Arcmail extensions by day; the order here is the order in which archives are unpacked. The last
// character is open, and is_arcmail_name later demands a letter or digit there.
constexpr const char* DAY_EXTENSIONS[] = {"SU?", "MO?", "TU?", "WE?", "TH?", "FR?", "SA?"};

// Does not return, so the option code can test for a missing argument, call this, and then index
// the words without a further check.
[[noreturn]] void usage() {
  std::printf("%s", msg::USAGE);
  throw fatal_exit{exit_code::failed};
}

[[noreturn]] void missing(const std::string& option, const char* what) {
  std::fputs(missing_argument_line(option, what).c_str(), stdout);
  usage();
}

import_options read_import_options(std::span<std::string> words) {
  import_options o;
  size_t i = 1;
  if (i < words.size() && !words[i].starts_with("-")) {
    o.areas_file = words[i++];
  } else {
    std::printf("%s", msg::DEFAULT_AREAS);
  }
  while (i < words.size() && words[i].starts_with("-")) {
    const std::string& arg = words[i++];
    char letter = arg.size() > 1 ? ascii_upper(arg[1]) : '\0';
    switch (letter) {
      case 'A':
        o.unpack = true;
        o.arc_words.assign(words.begin() + static_cast<long>(i), words.end());
        i = words.size();
        if (o.arc_words.empty()) o.arc_words = {"ARC2", "EO"};
        break;
      case 'D': {
        if (i >= words.size()) missing(arg, msg::A_NUMBER);
        int n = leading_int(words[i++]);
        o.dups_window = n < 0 ? 0 : n;
        break;
      }
      case 'F':
        if (i >= words.size()) missing(arg, msg::A_FILE);
        o.area_list_file = words[i++];
        break;
      case 'B':
        o.checked_packets.assign(words.begin() + static_cast<long>(i), words.end());
        i = words.size();
        if (o.checked_packets.empty()) missing(arg, msg::A_PACKET);
        break;
      case 'K': o.kill_null = true; break;
      case 'M': o.skip_mail_area = true; break;
      case 'N': o.date_mode = DATE_MODE_NEW; break;
      case 'O': o.date_mode = DATE_MODE_OLD; break;
      case 'S': o.check_sender = true; break;
      default: std::fputs(not_understood_line(arg).c_str(), stdout); usage();
    }
  }
  if (i < words.size()) usage();
  if (o.dups_window > MAX_DUPS_WINDOW) {
    std::printf(msg::NO_DUP_SPACE, o.dups_window);
    std::printf(msg::TRY_SMALLER_WINDOW, MAX_DUPS_WINDOW);
    throw fatal_exit{exit_code::failed};
  }
  return o;
}

// The tags of the areas written to in this run, one a line, in areas-file order.
void write_area_list(import_run& run) {
  command_context& ctx = run.ctx;
  const std::string path = native_path(ctx, run.opts.area_list_file);
  (void)ctx.fs.remove(path);
  std::string text;
  for (const area_entry& e : ctx.areas.entries)
    if (static_cast<size_t>(e.dir_index) < run.highest.size() &&
        run.highest[static_cast<size_t>(e.dir_index)] != -1)
      text += e.tag + "\r\n";
  if (text.empty()) return;
  auto f = ctx.fs.open(path, open_mode::create_replace);
  bool ok = f && f->write(text);
  if (f) ok = f->close() && ok;
  if (!ok) {
    std::printf(msg::CANT_OPEN_AREA_LIST, path.c_str(), disk_error_text(ctx.fs).c_str());
    throw fatal_exit{exit_code::failed};
  }
}

}  // namespace

// Accepts eight hex digits followed by at least one more character, the last being a letter or
// digit: "0096FFFF.MO1" passes, "0096FFFF.MO~" does not. The size test also keeps the digit loop
// inside the name. The extension itself is checked by the pattern unpack_arcmail lists with.
bool is_arcmail_name(const std::string& name) {
  if (name.size() < 9) return false;
  for (size_t i = 0; i < 8; ++i)
    if (hex_digit_value(name[i]) < 0) return false;
  return ascii_alnum(name.back());
}

namespace {

// A link, FIFO or device named like a packet or an archive is never opened (a FIFO
// would hold the run, a link would bring in what it leads to); the sysop is told, once
// a run, and it stays.
void report_not_a_file(disk& fs, const std::string& path, const char* what) {
  std::printf(msg::NOT_A_FILE, console_text(path).c_str(), entry_type_text(fs.type_of(path)),
              what);
}

// A packet whose messages are all stored goes; false (said so) when it cannot be deleted.
bool remove_tossed_packet(disk& fs, const std::string& path, const std::string& shown) {
  status removed = fs.remove(path);
  if (removed) return true;
  std::printf(msg::CANT_DELETE_PACKET, shown.c_str(), error_text(removed.error().error).c_str());
  return false;
}

}  // namespace

sweep_counts sweep_packets(import_run& run, const std::string& dir, std::optional<net_node> sender,
                           const std::string& bad_dir) {
  disk& fs = run.fs();
  std::string pattern = join_path(dir, "*.PKT");
  std::set<std::string>& left = run.packets_left;  // paths of packets that stay
  sweep_counts counts;
  for (;;) {
    // Stopped: the loose packets not yet tossed wait for the next run. The members of an
    // archive (swept with a `bad_dir` of their own) are all tossed first, or the archive,
    // which would be kept, would bring the tossed ones again.
    if (stop_signal() != 0 && bad_dir.empty()) return counts;
    // Listed again after every packet: tossing lists other directories, and the packet
    // just handled is gone or renamed.
    const dir_entry* next = nullptr;
    std::vector<dir_entry> listing = find_entry(fs, pattern, ATTR_NORMAL | ATTR_SPECIAL);
    for (const dir_entry& e : listing) {
      std::string path = join_path(dir, e.name);
      if (left.count(path)) continue;
      if (e.attribute == ATTR_SPECIAL) {
        // One that came out of an archive goes with the unpacking directory.
        if (bad_dir.empty()) report_not_a_file(fs, path, msg::A_PACKET_FILE);
        left.insert(path);
        continue;
      }
      next = &e;
      break;
    }
    if (!next) return counts;
    std::string name = next->name;
    std::string path = join_path(dir, name);
    std::string shown = console_text(path);
    std::printf(msg::TOSSING_PACKET, shown.c_str());
    toss_result tossed = toss_packet(run, path, sender);
    // Packets this system wrote lie only in the current directory (where EXPORT's
    // packets wait, and a killed EXPORT leaves one under its final name): there one from
    // us to another system is left for EXPORT to bundle. One that claims to be from us
    // in the inbound or in a received archive is received mail that lies about its
    // sender: refused, never sent on as ours.
    if (tossed == toss_result::outgoing) {
      if (dir == "." && bad_dir.empty() && !run.received_here.count(path)) {
        std::printf(msg::OUTGOING_PACKET, shown.c_str());
        left.insert(path);
        continue;
      }
      std::printf(msg::FORGED_OUTGOING, shown.c_str());
    }
    if (tossed == toss_result::processed) {
      ++counts.tossed;
      if (!remove_tossed_packet(fs, path, shown)) left.insert(path);
      continue;
    }
    ++counts.refused;
    run.bad_packet_seen = true;
    ++run.ctx.session.tally.bad_packets;
    std::printf(msg::PROBLEM_WITH_PACKET, shown.c_str());
    // A member of an archive too big to keep (an archive bomb) goes; the archive, which
    // holds it in a fraction of the room, is kept instead.
    uint64_t limit = run.ctx.session.settings.bad_copy_limit;
    int64_t size = fs.file_size(path);
    if (!bad_dir.empty() && size >= 0 && static_cast<uint64_t>(size) > limit && fs.remove(path)) {
      std::printf(msg::MEMBER_NOT_KEPT, static_cast<unsigned long long>(limit));
      run.member_dropped = true;
      continue;
    }
    if (name.size() < 9 || name[8] != '.') {
      std::printf("%s", msg::CONTINUING);
      left.insert(path);
      run.kept_packets.push_back(path);
      continue;
    }
    std::string bad_path = join_path(bad_dir.empty() ? dir : bad_dir, name.substr(0, 9) + "BAD");
    if (status renamed = fs.rename(path, bad_path)) {
      std::printf(msg::RENAMED, console_text(bad_path).c_str());
      run.kept_packets.push_back(bad_path);
    } else {
      // A refused packet is kept: under its own name when the .BAD name is taken.
      std::printf(msg::RENAME_FAILED, error_text(renamed.error().error).c_str());
      left.insert(path);
      run.kept_packets.push_back(path);
    }
  }
}

namespace {

// The words that unpack an archive of `kind`: ZV_UNPACK_<kind name> split at blanks when
// set, else the default ("arc eo", "unzip -j -o"); empty when there is none.
std::vector<std::string> unpacker_words(archive_kind kind) {
  std::string_view name = archive_kind_name(kind);
  std::string value;
  if (name.empty()) return {};
  if (auto v = get_env(("ZV_UNPACK_" + std::string(name)).c_str())) value = *v;
  // A variable holding nothing but blanks counts as unset. For unzip, -j drops stored paths so
  // that packets land directly in the directory being swept, and -o keeps it from stopping to ask
  // about overwriting. Kinds other than arc and zip have no default, and their word list stays
  // empty.
  if (value.find_first_not_of(" \t") == std::string::npos) {
    if (kind == archive_kind::arc)
      value = "arc eo";
    else if (kind == archive_kind::zip)
      value = "unzip -j -o";
  }
  std::vector<std::string> words;
  size_t cursor = 0;
  std::string word;
  while (next_word(value, cursor, word) > 0) words.push_back(word);
  return words;
}

// Whether a system appears in the areas file: linked to an area, or given a password.
bool known_system(const area_table& areas, net_node n) {
  for (const area_entry& e : areas.entries)
    for (const area_link& l : e.links)
      if (l.address.net == n.net && l.address.node == n.node) return true;
  for (const password_entry& p : areas.passwords)
    if (p.address.net == n.net && p.address.node == n.node) return true;
  return false;
}

archive_kind kind_of_file(disk& fs, const std::string& path) {
  uint8_t first[ARCHIVE_SIGNATURE_SIZE];
  long got = 0;
  if (auto f = fs.open(path, open_mode::read)) got = f->read(first, sizeof first);
  // A file that cannot be opened or read is judged from an empty span, a very short one from the
  // bytes it has.
  return archive_kind_of(std::span<const uint8_t>(first, got > 0 ? static_cast<size_t>(got) : 0));
}

std::string joined(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// A new empty directory of the current one for the members of one archive.
std::optional<std::string> make_unpack_dir(disk& fs) {
  // Tries ZVUNPACK.000 to ZVUNPACK.999 and skips names that exist, so members left behind by an
  // earlier archive are not mixed with new ones.
  for (int i = 0; i < 1000; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "ZVUNPACK.%03d", i);
    if (!fs.exists(name) && fs.make_directory(name)) return std::string(name);
  }
  return std::nullopt;
}

// Empties and removes the unpacking directory: packets that had to stay move to the
// current directory (unless a file there has the name); links, FIFOs and other members
// that are no packets go. What cannot be moved stays in the directory, which stays:
// false then. Packets moved that `tossed` says this run has tried stay passed over.
bool empty_unpack_dir(import_run& run, const std::string& dir, bool tossed) {
  disk& fs = run.fs();
  bool keep = false;
  for (const dir_entry& e : fs.list(join_path(dir, "*"), ATTR_DIRECTORY | ATTR_SPECIAL)) {
    std::string path = join_path(dir, e.name);
    if (e.attribute & ATTR_DIRECTORY) {
      keep = true;
    } else if (e.attribute == ATTR_NORMAL && wildcard_match("*.PKT", e.name)) {
      run.packets_left.erase(path);
      if (!fs.rename(path, e.name)) {
        keep = true;
        run.packets_left.insert(path);
      } else if (tossed) {
        run.packets_left.insert(join_path(".", e.name));
      } else {
        run.received_here.insert(join_path(".", e.name));
      }
    } else if (!fs.remove(path)) {
      keep = true;
    }
  }
  return !keep && fs.remove_directory(dir);
}

void clear_unpack_dir(import_run& run, const std::string& dir, const std::string& archive) {
  if (!empty_unpack_dir(run, dir, true))
    std::printf(msg::MEMBERS_LEFT, console_text(archive).c_str(), dir.c_str());
}

// Whether a name is one make_unpack_dir gives.
bool is_unpack_dir_name(std::string_view name) {
  return name.size() == 12 && name.starts_with("ZVUNPACK.") &&
         std::all_of(name.begin() + 9, name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The unpacking directories that a killed run left in the current directory, emptied
// as after an archive: their packets move here and are tossed by this run (the archive
// they came from, when it is still in the inbound, brings them once more, and the
// duplicate ring refuses the copies). Only real directories of zv's own names are
// touched, never one reached through a link; IMPORT holds the lock, so no other run
// unpacks meanwhile.
void clear_leftover_unpack_dirs(import_run& run) {
  disk& fs = run.fs();
  for (const dir_entry& e : fs.list("ZVUNPACK.*", ATTR_DIRECTORY)) {
    if (!(e.attribute & ATTR_DIRECTORY) || !is_unpack_dir_name(e.name) ||
        fs.type_of(e.name) != entry_type::directory)
      continue;
    if (empty_unpack_dir(run, e.name, false))
      std::printf(msg::LEFTOVER_CLEARED, e.name.c_str());
    else
      std::printf(msg::LEFTOVER_LEFT, e.name.c_str());
  }
}

// What became of the archive: `tossed` is deleted, `kept` is renamed to .BAD, `left` still has its
// name. Only `left` can show up in the next listing, so the caller has to remember it.
enum class unpack_outcome { tossed, kept, left };

unpack_outcome unpack_archive(import_run& run, const std::string& path, const std::string& name,
                              const std::vector<std::string>& arc_words) {
  command_context& ctx = run.ctx;
  disk& fs = ctx.fs;
  std::string shown = console_text(path);
  net_node named{
      static_cast<int16_t>(ctx.config.primary_net() + hex4(name)),
      static_cast<int16_t>(ctx.config.primary_node() + hex4(std::string_view(name).substr(4)))};
  std::optional<net_node> sender;
  if (known_system(ctx.areas, named)) {
    sender = named;
    std::printf(msg::UNPACKING, shown.c_str(), named.net, named.node);
  } else {
    std::printf(msg::UNPACKING_UNNAMED, shown.c_str());
  }

  // An empty bundle (the sender's mailer truncated it after sending it once) holds no
  // mail: it goes, instead of staying for every run to pass over.
  if (fs.file_size(path) == 0) {
    if (fs.remove(path)) {
      std::printf(msg::EMPTY_ARCHIVE_REMOVED, shown.c_str());
      return unpack_outcome::tossed;
    }
    std::printf(msg::EMPTY_ARCHIVE_LEFT, shown.c_str());
    return unpack_outcome::left;
  }
  archive_kind kind = kind_of_file(fs, path);
  std::vector<std::string> argv = arc_words;
  if (kind != archive_kind::unknown && kind != archiver_kind(arc_words.front())) {
    argv = unpacker_words(kind);
    std::string kind_name(archive_kind_name(kind));
    if (argv.empty()) {
      std::printf(msg::NO_UNPACKER, kind_name.c_str(), shown.c_str(), kind_name.c_str());
      return unpack_outcome::left;
    }
    std::printf(msg::UNPACKING_KIND, kind_name.c_str(), shown.c_str(),
                console_text(joined(argv)).c_str());
  }
  std::optional<std::string> dir = make_unpack_dir(fs);
  if (!dir) {
    std::printf(msg::NO_UNPACK_DIR, shown.c_str());
    return unpack_outcome::left;
  }
  // The archiver runs in the new directory: the archive and the directory by full path.
  std::string here = fs.current_directory();
  std::string archive = fs.resolve(path);
  if (!archive.starts_with("/")) archive = join_path(here, archive);
  argv.push_back(archive);
  std::fflush(stdout);
  archiver_run r = run_archiver(ctx, argv, join_path(here, *dir));
  if (!r.end.started()) {
    std::printf(msg::UNARC_ERROR, shown.c_str());
    std::printf(msg::UNARC_NOT_STARTED, r.line().c_str());
    clear_unpack_dir(run, *dir, path);
    return unpack_outcome::left;
  }
  if (!r.ok()) std::printf(msg::UNARC_FAILED, shown.c_str(), r.line().c_str());
  run.member_dropped = false;
  // A refused member is kept beside the archive, in the inbound, where the sysop looks.
  std::string inbound = ctx.config.files_dir.empty() ? std::string(".") : ctx.config.files_dir;
  sweep_counts counts = sweep_packets(run, *dir, sender, inbound);
  clear_unpack_dir(run, *dir, path);
  if (!r.ok() || run.member_dropped) {
    using why = import_run::keep_reason;
    why reason = r.ok() ? why::member_too_big : why::archiver_failed;
    // The whole name stays in the kept one: the bundles of one sender share the digits.
    std::string kept = join_path(ctx.config.files_dir, name + ".BAD");
    if (fs.rename(path, kept)) {
      std::printf(reason == why::archiver_failed ? msg::ARCHIVE_KEPT : msg::ARCHIVE_KEPT_FOR_MEMBER,
                  shown.c_str(), console_text(kept).c_str());
      run.kept_archives.push_back({path, kept, reason});
      return unpack_outcome::kept;
    }
    std::printf(reason == why::archiver_failed ? msg::ARCHIVE_KEPT_IN_PLACE
                                               : msg::ARCHIVE_KEPT_IN_PLACE_FOR_MEMBER,
                shown.c_str());
    run.kept_archives.push_back({path, path, reason});
    return unpack_outcome::left;
  }
  if (counts.tossed + counts.refused == 0) {
    std::printf(msg::NO_ARCMAIL_PACKETS, shown.c_str());
    return unpack_outcome::left;
  }
  if (counts.refused == 0)
    std::printf(msg::ARCHIVE_DONE, shown.c_str());
  else
    std::printf(msg::ARCHIVE_DONE_REFUSED, counts.tossed, counts.refused, shown.c_str());
  ++run.ctx.session.tally.archives;
  return fs.remove(path) ? unpack_outcome::tossed : unpack_outcome::left;
}

}  // namespace

void unpack_arcmail(import_run& run, const std::vector<std::string>& arc_words) {
  command_context& ctx = run.ctx;
  disk& fs = ctx.fs;
  const std::string& inbound = ctx.config.files_dir;
  for (const char* ext : DAY_EXTENSIONS) {
    std::set<std::string> left;  // archives passed over in this run
    for (;;) {
      if (stop_signal() != 0) return;  // the archives left wait for the next run
      std::vector<dir_entry> listing = find_entry(
          fs, join_path(inbound, std::string("*.") + ext), ATTR_NORMAL | ATTR_SPECIAL);
      const dir_entry* next = nullptr;
      for (const dir_entry& e : listing) {
        if (left.count(e.name)) continue;
        if (!is_arcmail_name(e.name) || e.attribute == ATTR_SPECIAL) {
          if (is_arcmail_name(e.name))
            report_not_a_file(fs, join_path(inbound, e.name), msg::AN_ARCHIVE);
          left.insert(e.name);
          continue;
        }
        next = &e;
        break;
      }
      if (!next) break;
      std::string name = next->name;
      if (unpack_archive(run, join_path(inbound, name), name, arc_words) == unpack_outcome::left)
        left.insert(name);
    }
  }
}

bool toss_checked_packets(import_run& run) {
  disk& fs = run.fs();
  bool all = true;
  for (const std::string& name : run.opts.checked_packets) {
    if (stop_signal() != 0) return all;  // the packets not yet tossed stay as they are
    std::string path = native_path(run.ctx, name);
    std::string shown = console_text(path);
    packet_reader probe(fs, path);
    if (!probe.ok()) {
      std::printf(msg::CANT_OPEN_PACKET, shown.c_str(), disk_error_text(fs).c_str());
      all = false;
      continue;
    }
    if (!probe.read_header() || probe.header().packet_type != PKT_TYPE_2) {
      std::printf(msg::NOT_A_PACKET, shown.c_str());
      all = false;
      continue;
    }
    std::printf(msg::TOSSING_CHECKED, shown.c_str());
    toss_result tossed = toss_packet(run, path);
    if (tossed == toss_result::outgoing) std::printf(msg::OUTGOING_PACKET, shown.c_str());
    if (tossed == toss_result::processed) {
      all = remove_tossed_packet(fs, path, shown) && all;
      continue;
    }
    all = false;
    if (tossed == toss_result::rejected) {
      run.bad_packet_seen = true;
      ++run.ctx.session.tally.bad_packets;
      run.kept_packets.push_back(path);
      std::printf(msg::CHECKED_KEPT, shown.c_str());
    }
  }
  return all;
}

// Refused packets the notice names one by one; the rest are counted.
constexpr size_t NOTICE_KEPT_LISTED = 50;

void write_bad_packet_notice(import_run& run) {
  command_context& ctx = run.ctx;
  std::string version = split_version().version;
  msg_header h;
  set_field(h.from_user, program_id(version));
  set_field(h.to_user, ctx.session.titles.sysop_name);
  set_field(h.subject, msg::NOTICE_SUBJECT);
  h.orig_net = h.dest_net = ctx.config.primary_net();
  h.orig_node = h.dest_node = ctx.config.primary_node();
  h.attribute = MSG_PRIVATE | MSG_LOCAL;
  date_written_here(run, h);
  // The paragraph on refused packets, then one sentence per further finding.
  std::string text;
  std::vector<std::string> findings;
  for (size_t i = 0; i < run.kept_packets.size(); ++i) {
    char line[1024];
    if (i == NOTICE_KEPT_LISTED) {
      std::snprintf(line, sizeof line, msg::NOTICE_MORE_KEPT, run.kept_packets.size() - i);
      findings.emplace_back(line);
      break;
    }
    std::snprintf(line, sizeof line, msg::NOTICE_PACKET_KEPT,
                  console_text(run.kept_packets[i]).c_str());
    findings.emplace_back(line);
  }
  if (run.bad_password_seen) findings.emplace_back(msg::NOTICE_BAD_PASSWORD);
  if (run.invalid_data_seen) findings.emplace_back(msg::NOTICE_INVALID_DATA);
  for (const auto& [archive, kept, why] : run.kept_archives) {
    char line[1024];
    std::snprintf(line, sizeof line,
                  why == import_run::keep_reason::archiver_failed ? msg::NOTICE_ARCHIVE_KEPT
                                                                  : msg::NOTICE_MEMBER_NOT_KEPT,
                  console_text(archive).c_str(), console_text(kept).c_str());
    findings.emplace_back(line);
  }
  if (run.too_big_seen) {
    char line[256];
    std::snprintf(line, sizeof line, msg::NOTICE_TOO_BIG, run.message_limit);
    findings.emplace_back(line);
  }
  for (int area : run.full_areas) {
    char line[256];
    std::snprintf(line, sizeof line, msg::NOTICE_AREA_FULL,
                  console_text(ctx.areas.entries[static_cast<size_t>(area)].tag).c_str());
    findings.emplace_back(line);
  }
  // From and to this system: a point says its point number, or its boss node, which the
  // header names, would be taken for the addressee.
  if (int16_t point = ctx.config.primary().point; point != 0)
    text += "\x01" "FMPT " + std::to_string(point) + "\r\x01TOPT " + std::to_string(point) + "\r";
  text += written_kludges(ctx, run.start, {});
  if (run.bad_packet_seen)
    for (const char* piece : msg::NOTICE_TEXT) text += piece;
  for (size_t i = 0; i < findings.size(); ++i) text += (i ? "\r" : "") + findings[i];
  text += "\r\n";
  text += tear_line(version);
  text += "\r\n";
  int number = run.netmail_next + 1;
  message_base& mail = netmail_base(run);
  if (!mail.create_free(number, h, text))
    std::printf(msg::CANT_CREATE_NOTICE, mail.message_name(number).c_str(),
                disk_error_text(mail.fs()).c_str());
}

int import_command(command_context& ctx, std::span<std::string> words) {
  std::printf("%s", msg::IMPORTING);
  import_run run(ctx);
  read_mailer_config(ctx);
  run.opts = read_import_options(words);
  if (status read = read_areas_file(ctx, run.opts.areas_file); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::failed};
  }
  for (const missing_area& m : ctx.areas.missing)
    std::printf(msg::AREA_DIRECTORY_MISSING, m.tag.c_str(), m.dir.c_str());
  run.start = ctx.clock.now_local();
  double started = ctx.clock.wall_seconds();

  clear_leftover_unpack_dirs(run);
  bool checked_all = true;
  // With -M or -B the netmail directory is left alone: the robot answers only the
  // requests this run tosses.
  int robot_after = 0;
  if (ctx.areas.robot_on() && (run.opts.skip_mail_area || !run.opts.checked_packets.empty()))
    robot_after = netmail_base(run).range().highest;
  if (!run.opts.checked_packets.empty()) {
    checked_all = toss_checked_packets(run);
  } else {
    import_netmail_echo(run);
    sweep_packets(run, ".");
    sweep_packets(run, ctx.config.files_dir.empty() ? "." : ctx.config.files_dir);
    if (run.opts.unpack) unpack_arcmail(run, run.opts.arc_words);
  }
  if (stop_signal() == 0) answer_areafix_requests(run, robot_after);
  if (!run.opts.area_list_file.empty()) write_area_list(run);
  if (run.bad_packet_seen || !run.kept_archives.empty() || !run.full_areas.empty())
    write_bad_packet_notice(run);

  long elapsed = static_cast<long>(ctx.clock.wall_seconds() - started);
  std::printf(msg::TIME_TAKEN, run.imported_count, hms(elapsed).c_str());
  std::fflush(stdout);
  int code = static_cast<int>(run.echo_imported ? exit_code::found : exit_code::ok);
  // -B: a named packet that was not tossed whole fails the run.
  if (!checked_all) code = static_cast<int>(exit_code::failed);
  ctx.areas = area_table{};
  return code;
}

}  // namespace zv
