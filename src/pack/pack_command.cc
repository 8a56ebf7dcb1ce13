#include "pack/pack_command.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <optional>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "base/version.h"
#include "ftn/bso_busy.h"
#include "ftn/bso_names.h"
#include "ftn/msg_header.h"
#include "ftn/netmail_kludges.h"
#include "ftn/packet_format.h"
#include "ftn/packet_header2.h"
#include "msgstore/message_base.h"
#include "pack/attach_files.h"
#include "pack/bso_update.h"
#include "pack/netmail_plan.h"
#include "ftn/node_flag.h"
#include "pack/pack_messages.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

using namespace pack_text;

// A stored netmail larger than this is not loaded; no real netmail comes near it.
constexpr int64_t MAX_NETMAIL_BYTES = 16 * 1024 * 1024;
// Temporary files beside a node's packet and FLO file while they are rewritten.
constexpr std::string_view PACKET_TEMP = ".pk$";
constexpr std::string_view FLOW_TEMP = ".fl$";

// An empty outbound means that -o was not given, which read_command_line refuses.
struct pack_options {
  std::string areas_file = "AREAS.BBS";
  std::string outbound;
  bool quiet = false;
};

// One message that goes out this run.
struct planned_message {
  int number = 0;
  netmail_ends ends;
  ftn_address hop;
  bso_flavour flavour = bso_flavour::normal;
  std::vector<std::string> flow_lines;  // prefix and absolute path of each attached file
};

struct pack_run {
  pack_run(command_context& c, pack_options o) : ctx(c), opts(std::move(o)) {}
  command_context& ctx;
  pack_options opts;
  pack_view view;
  std::string mail_dir;
  std::unique_ptr<message_base> mail;  // the netmail directory's base
  std::string via_stamp;  // "@YYYYMMDD.HHMMSS Zelvanor V3.31P"
  pkt_header header_template;
  int packed = 0, packets = 0;
  bool failed = false;

  disk& fs() { return ctx.fs; }
};

[[noreturn]] void pack_usage() {
  std::fputs(USAGE, stdout);
  throw fatal_exit{exit_code::failed};
}

[[noreturn]] void dont_understand(const std::string& word) {
  std::fputs(not_understood_line(word).c_str(), stdout);
  pack_usage();
}

pack_options read_command_line(std::span<std::string> words, const drive_map& drives) {
  pack_options o;
  size_t i = 1;
  if (i < words.size() && !words[i].empty() && words[i][0] != '-') {
    o.areas_file = words[i];
    ++i;
  } else {
    std::printf(NO_AREAS_FILE);
  }
  for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
    const std::string& w = words[i];
    char letter = w.size() == 2 ? ascii_lower(w[1]) : '\0';
    switch (letter) {
      case 'o':
        if (i + 1 >= words.size()) {
          std::fputs(missing_argument_line(w, A_DIRECTORY).c_str(), stdout);
          pack_usage();
        }
        o.outbound = strip_trailing_separator(native_path(words[++i], drives));
        break;
      case 'q': o.quiet = true; break;
      default: dont_understand(w);
    }
  }
  if (i < words.size()) pack_usage();
  if (o.outbound.empty()) {
    std::printf(NO_OUTBOUND);
    pack_usage();
  }
  return o;
}

// A point of ours that the areas file lists by its fakenet address is reached under its
// 4D name too (binkd knows it so, and its netmail is addressed so).
std::vector<ftn_address> direct_links(const area_table& areas, const mailer_config& cfg) {
  std::vector<ftn_address> out;
  for (const area_entry& e : areas.entries)
    for (const area_link& l : e.links) {
      out.push_back(l.address);
      if (auto point = point_of_ours(l.address, areas, cfg)) out.push_back(*point);
    }
  for (const ftn_address& a : areas.netmail.direct) {
    out.push_back(a);
    if (auto point = point_of_ours(a, areas, cfg)) out.push_back(*point);
  }
  for (const netmail_route& r : areas.netmail.routes) out.push_back(r.via);
  return out;
}

std::string packet_password(const area_table& areas, const mailer_config& cfg,
                            const ftn_address& hop) {
  for (const password_entry& p : areas.passwords)
    if (same_system(p.address, hop, areas, cfg)) return p.password;
  return "";
}

// The packet header carries the local time of the run, a Via line its UTC time marked
// ".UTC" (FTS-4009), so that the hops of a netmail from every zone line up.
void fill_header_template(pack_run& run, clock_source& clock) {
  std::string v = split_version().version;
  int64_t now = clock.unix_now();
  run.header_template = packet_header_template(to_local(now), v);
  const local_time t = to_utc(now);
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "@%04d%02d%02d.%02d%02d%02d.UTC ", 1900 + t.year,
                t.month + 1, t.day, t.hour, t.minute, t.second);
  run.via_stamp = stamp + program_id(v);
}

// The 58 bytes that start a new packet for `hop`.
std::array<uint8_t, PKT_HEADER_SIZE> new_packet_header(const pack_run& run,
                                                       const ftn_address& hop) {
  pkt_header h = run.header_template;
  std::string pw = packet_password(run.ctx.areas, run.ctx.config, hop);
  for (size_t i = 0; i < pw.size() && i < sizeof h.password; ++i)
    h.password[i] = static_cast<uint8_t>(pw[i]);
  std::array<uint8_t, PKT_HEADER_SIZE> raw{};
  encode_pkt_header(h, raw);
  write_packet_ends(packet_ends{run.view.own_towards(hop), hop, true}, raw);
  return raw;
}

// Reads a stored message whole. False (with the line printed) when it is not usable.
bool load_message(pack_run& run, int number, msg_header& h, std::string& text) {
  int64_t size = run.mail->size(number);
  if (size > MAX_NETMAIL_BYTES) {
    std::printf(TOO_BIG, number, static_cast<long>(MAX_NETMAIL_BYTES));
    return false;
  }
  std::string data;
  if (!read_all(run.mail->open(number, open_mode::read), data)) {
    std::printf(UNREADABLE, number, disk_error_text(run.mail->fs()).c_str());
    return false;
  }
  if (data.size() < MSG_HEADER_SIZE) {
    std::printf(UNREADABLE, number, "shorter than a message header");
    return false;
  }
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(data.data()), MSG_HEADER_SIZE),
                h);
  text = data.substr(MSG_HEADER_SIZE);
  return true;
}

// Decides for one message; the plan when it goes out this run.
std::optional<planned_message> plan_message(pack_run& run, int number) {
  planned_message p;
  p.number = number;
  msg_header h;
  std::string text;
  if (!load_message(run, number, h, text)) return std::nullopt;
  if (h.attribute & MSG_SENT) return std::nullopt;
  netmail_kludges k = read_netmail_kludges(text);
  p.ends = read_netmail_ends(h, k, run.view.primary_zone());
  // Without INTL the header's net and node alone say whether it is for us, as IMPORT
  // decided when it stored the message.
  bool two_d_own =
      !k.intl_dest && k.topt == 0 && run.ctx.config.is_own_address(h.dest_net, h.dest_node);
  if (two_d_own || run.view.is_own(p.ends.dest)) return std::nullopt;
  if (is_arcmail_attach(h)) {
    std::printf(ARCMAIL_ATTACH, number);
    return std::nullopt;
  }
  std::optional<ftn_address> hop = next_hop(run.view, p.ends.dest);
  if (!hop) {
    std::printf(NO_ROUTE, number, format_address(p.ends.dest).c_str());
    return std::nullopt;
  }
  p.hop = *hop;
  p.flavour = netmail_flavour(h.attribute, k);
  if (h.attribute & MSG_FILE_ATTACHED) {
    std::vector<std::string> names = attached_names(h);
    if (names.empty()) {
      std::printf(NO_ATTACH_NAME, number);
      return std::nullopt;
    }
    attach_check c = check_attached_files(run.fs(), run.ctx.session.settings.drives, names,
                                          run.ctx.areas.netmail.attach_dirs);
    if (!c.ok()) {
      if (c.refused_as == entry_type::regular)
        std::printf(ATTACH_REFUSED, number, console_text(c.refused).c_str());
      else
        std::printf(ATTACH_NOT_A_FILE, number, console_text(c.refused).c_str(),
                    entry_type_text(c.refused_as));
      return std::nullopt;
    }
    for (const std::string& m : c.missing)
      std::printf(ATTACH_MISSING, number, console_text(m).c_str());
    for (const std::string& f : c.paths) p.flow_lines.push_back(std::string(flow_prefix(k)) + f);
  }
  return p;
}

// Marks a packed message Sent, or deletes it when it carries Kill/sent.
void mark_sent(pack_run& run, const planned_message& m) {
  msg_header h;
  message_base& mail = *run.mail;
  bool ok = mail.read_header(m.number, h) == static_cast<long>(MSG_HEADER_SIZE);
  if (ok) {
    if (h.attribute & MSG_KILL_SENT) {
      ok = mail.remove(m.number);
    } else {
      h.attribute |= MSG_SENT;
      ok = mail.rewrite_header(m.number, h);
    }
  }
  if (!ok) {
    std::printf(CANNOT_MARK, m.number);
    run.failed = true;
  }
}

// Writes one node's packet of one flavour with the messages, then its FLO lines, then
// marks the messages. False when something could not be written.
bool pack_group(pack_run& run, const ftn_address& hop, bso_flavour flavour,
                const std::vector<const planned_message*>& group) {
  int16_t zone = run.view.primary_zone();
  std::string hop_text = format_address(hop);
  std::string packet = bso_file_path(run.opts.outbound, hop, zone, bso_packet_extension(flavour));
  packet_update update(run.fs(), packet, bso_file_path(run.opts.outbound, hop, zone, PACKET_TEMP));
  packet_start s = update.start(new_packet_header(run, hop));
  if (s == packet_start::damaged) {
    std::printf(PACKET_DAMAGED, packet.c_str(), hop_text.c_str());
    return true;
  }
  if (s == packet_start::not_a_file) {
    std::printf(PACKET_NOT_A_FILE, packet.c_str(), entry_type_text(run.fs().type_of(packet)),
                hop_text.c_str());
    return true;
  }
  bool ok = s == packet_start::ok;
  std::vector<std::string> flow;
  std::vector<const planned_message*> packed;
  for (const planned_message* m : group) {
    if (!ok) break;
    msg_header h;
    std::string text;
    if (!load_message(run, m->number, h, text)) continue;
    ok = update.append(packed_netmail(h, text, m->ends, run.view.own_towards(hop), run.via_stamp));
    flow.insert(flow.end(), m->flow_lines.begin(), m->flow_lines.end());
    packed.push_back(m);
  }
  if (!ok || !update.finish()) {
    std::printf(CANNOT_WRITE, packet.c_str(), hop_text.c_str());
    return false;
  }
  if (!flow.empty()) {
    std::string flo = bso_file_path(run.opts.outbound, hop, zone, bso_flow_extension(flavour));
    if (!add_flow_lines(run.fs(), flo, bso_file_path(run.opts.outbound, hop, zone, FLOW_TEMP),
                        flow)) {
      std::printf(CANNOT_WRITE, flo.c_str(), hop_text.c_str());
      return false;
    }
  }
  ++run.packets;
  ++run.ctx.session.tally.packets;
  for (const planned_message* m : packed) {
    if (!run.opts.quiet) {
      std::printf(PACKED, m->number, format_address(m->ends.dest).c_str());
      if (hop != m->ends.dest) std::printf(PACKED_VIA, hop_text.c_str());
      std::printf(PACKED_INTO, packet.c_str());
    }
    mark_sent(run, *m);
    ++run.packed;
    ++run.ctx.session.tally.netmail_packed;
  }
  return true;
}

// Makes the node's directory (the zone's, and a point's .pnt inside it) when missing.
bool make_node_directory(pack_run& run, const ftn_address& hop) {
  int16_t zone = run.view.primary_zone();
  std::string zone_dir = bso_zone_directory(run.opts.outbound, hop.zone, zone);
  std::string node_dir = bso_node_directory(run.opts.outbound, hop, zone);
  // The zone directory comes first because a point's directory lies inside it. Should both names
  // be equal, the second pass finds the directory already there.
  for (const std::string& d : {zone_dir, node_dir}) {
    if (run.fs().is_directory(d)) continue;
    if (!run.fs().make_directory(d)) {
      std::printf(CANNOT_MAKE_DIR, d.c_str(), format_address(hop).c_str());
      return false;
    }
  }
  return true;
}

// A node whose flag is up; a flag that is no file (a link, a FIFO) is named, since only
// the sysop can take it away.
void report_busy(pack_run& run, const ftn_address& hop, const std::string& stem) {
  std::optional<std::string> raised = raised_busy_flag(run.fs(), stem);
  entry_type type = raised ? run.fs().type_of(*raised) : entry_type::missing;
  if (type == entry_type::symlink || type == entry_type::special)
    std::printf(FLAG_NOT_A_FILE, raised->c_str(), entry_type_text(type),
                format_address(hop).c_str());
  else
    std::printf(NODE_BUSY, format_address(hop).c_str());
}

// Packs one node's messages (in message-number order), flavour by flavour.
void pack_node(pack_run& run, const ftn_address& hop,
               const std::vector<const planned_message*>& plans) {
  if (!make_node_directory(run, hop)) return;
  int16_t zone = run.view.primary_zone();
  node_flag flag;
  std::string stem = bso_file_path(run.opts.outbound, hop, zone, "");
  switch (flag.hold(run.fs(), stem)) {
    case flag_result::held: break;
    case flag_result::busy: report_busy(run, hop, stem); return;
    case flag_result::failed:
      std::printf(CANNOT_WRITE,
                  bso_file_path(run.opts.outbound, hop, zone, BSO_BUSY_EXTENSION).c_str(),
                  format_address(hop).c_str());
      run.failed = true;
      return;
  }
  long packets_before = run.ctx.session.tally.packets;
  for (bso_flavour f :
       {bso_flavour::normal, bso_flavour::crash, bso_flavour::hold, bso_flavour::direct}) {
    std::vector<const planned_message*> group;
    for (const planned_message* p : plans)
      if (p->flavour == f) group.push_back(p);
    if (group.empty()) continue;
    if (!pack_group(run, hop, f, group)) {
      run.failed = true;
      break;
    }
  }
  if (run.ctx.session.tally.packets > packets_before) ++run.ctx.session.tally.systems;
}

}  // namespace

int pack_configured(command_context& ctx, std::span<std::string> words) {
  std::printf(TITLE);
  ctx.session.tally.pack_ran = true;
  pack_run run{ctx, read_command_line(words, ctx.session.settings.drives)};
  if (status read = read_areas_file(ctx, native_path(ctx, run.opts.areas_file)); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::failed};
  }
  require_outbound(ctx, run.opts.outbound);
  run.view.config = &ctx.config;
  run.view.links = direct_links(ctx.areas, ctx.config);
  run.view.settings = &ctx.areas.netmail;
  run.view.areas = &ctx.areas;
  run.mail_dir = ctx.config.mail_dir;
  run.mail = open_base(ctx, run.mail_dir);
  fill_header_template(run, ctx.clock);

  std::printf(SCANNING, run.mail_dir.c_str(), run.opts.outbound.c_str());
  clear_stale_node_flags(ctx.fs, run.opts.outbound);
  std::vector<planned_message> plans;
  for (int16_t n : run.mail->numbers())
    if (auto p = plan_message(run, n)) plans.push_back(std::move(*p));
  if (plans.empty()) std::printf(NOTHING);

  // Nodes in the order their first message comes.
  std::vector<ftn_address> hops;
  std::map<ftn_address, std::vector<const planned_message*>> by_hop;
  for (const planned_message& p : plans) {
    auto& list = by_hop[p.hop];
    if (list.empty()) hops.push_back(p.hop);
    list.push_back(&p);
  }
  for (const ftn_address& hop : hops) {
    pack_node(run, hop, by_hop[hop]);
    // A stop signal ends the run between nodes: what is packed is marked, the rest waits.
    if (run.failed || stop_signal() != 0) break;
  }
  std::printf(SUMMARY, run.packed, run.packets);
  if (run.failed) throw fatal_exit{exit_code::failed};
  return static_cast<int>(exit_code::ok);
}

int pack_command(command_context& ctx, std::span<std::string> words) {
  // Must come first: pack_configured takes the own addresses and the mail directory from
  // ctx.config.
  read_mailer_config(ctx);
  return pack_configured(ctx, words);
}

}  // namespace zv
