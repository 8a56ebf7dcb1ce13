#include "export/export_command.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "arcmail/arcmail_step.h"
#include "base/ascii.h"
#include "base/decimal.h"
#include "base/fatal.h"
#include "base/version.h"
#include "config/area_table.h"
#include "config/mailer_config.h"
#include "export/control_lines.h"
#include "export/export_area.h"
#include "export/export_messages.h"
#include "export/export_run.h"
#include "export/outbound.h"
#include "export/rescan.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "msgstore/msg_dir.h"
#include "platform/stop_signal.h"
#include "platform/system.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

using namespace export_text;

constexpr size_t SELECT_LINE_LIMIT = 199;

[[noreturn]] void export_usage() {
  std::fputs(USAGE, stdout);
  throw fatal_exit{exit_code::failed};
}

[[noreturn]] void dont_understand(const std::string& word) {
  std::fputs(not_understood_line(word).c_str(), stdout);
  export_usage();
}

std::string as_directory(const command_context& ctx, const std::string& word) {
  std::string d = native_path(ctx, word);
  if (!d.empty() && d.back() != '/') d += '/';
  return d;
}

export_options read_export_options(command_context& ctx, std::span<std::string> words) {
  export_options o;
  size_t i = 1;
  if (i < words.size() && !words[i].empty() && words[i][0] != '-') {
    o.areas_file = words[i];
    ++i;
  } else {
    std::printf(NO_AREAS_FILE);
  }
  auto value = [&](size_t& k, std::string_view what) -> const std::string& {
    if (k + 1 >= words.size()) {
      std::fputs(missing_argument_line(words[k], what).c_str(), stdout);
      export_usage();
    }
    return words[++k];
  };
  for (; i < words.size() && !words[i].empty() && words[i][0] == '-'; ++i) {
    const std::string& w = words[i];
    char letter = w.size() > 1 ? ascii_lower(w[1]) : '\0';
    switch (letter) {
      case 'c': o.arcmail.attach_attr |= MSG_CRASH; break;
      case 'h': o.arcmail.attach_attr |= MSG_HOLD; break;
      case 'k': o.ifna_kludge = true; break;
      case 't': o.tiny_seenby = true; break;
      case 'd':
        o.arcmail_dir = as_directory(ctx, value(i, A_DIRECTORY));
        o.arcmail.arc_default_dir = false;
        break;
      case 'p': o.packet_dir = as_directory(ctx, value(i, A_DIRECTORY)); break;
      case 'm': o.max_messages = leading_int(value(i, A_NUMBER)); break;
      case 'n': {
        char third = w.size() > 2 ? ascii_lower(w[2]) : '\0';
        if (third == 'p') o.no_private = true;
        if (third == 'f') o.no_forward = true;
        break;
      }
      case 's': o.seenby_akas = std::max(0, leading_int(value(i, A_NUMBER)) + 1); break;
      case 'a':
        o.no_arcmail = false;
        o.arcmail.arc_command.assign(words.begin() + static_cast<long>(i) + 1, words.end());
        if (o.arcmail.arc_command.empty()) o.arcmail.arc_command = {"ARC2", "A5"};
        i = words.size() - 1;
        break;
      case 'o': {
        std::string d = as_directory(ctx, value(i, A_DIRECTORY));
        o.no_arcmail = false;
        o.outbound_given = true;
        o.packet_dir = d;
        o.arcmail_dir = d;
        break;
      }
      case 'i': o.arcmail.outbound_arcmail = true; break;
      case 'b': o.arcmail.zap_numeric_only = false; break;
      case 'f': {
        const std::string& name = value(i, A_FILE);
        text_reader r(ctx.fs, native_path(ctx, name));
        if (!r.ok()) {
          std::printf(CANNOT_OPEN_SELECT, name.c_str(), disk_error_text(ctx.fs).c_str());
          throw fatal_exit{exit_code::failed};
        }
        o.select = true;
        std::string line;
        while (r.next_line(line, SELECT_LINE_LIMIT)) o.select_lines.push_back(line);
        break;
      }
      case 'g': o.add_path = false; break;
      case 'q': o.verbose = false; break;
      case 'r': o.private_replies = true; break;
      case '!': o.skip_scan = true; break;
      default:
        if (letter >= '0' && letter <= '9') {
          int slot = leading_int(w.substr(1));
          if (slot < 2) {
            o.hwm_slot = slot;
            break;
          }
        }
        dont_understand(w);
    }
  }
  if (i < words.size()) export_usage();
  return o;
}

bool tag_selected(const std::string& tag, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (line.size() < tag.size()) continue;
    size_t k = 0;
    while (k < tag.size() && ascii_lower(line[k]) == ascii_lower(tag[k])) ++k;
    if (k == tag.size()) return true;
  }
  return false;
}

// The own addresses, each once (the same node in the same zone; the same net/node in
// another zone is the address there).
std::vector<ftn_address> distinct_own_addresses(const mailer_config& c) {
  std::vector<ftn_address> out;
  for (const ftn_address& a : c.addresses)
    if (std::find(out.begin(), out.end(), a) == out.end()) out.push_back(a);
  return out;
}

// The area's links with the own addresses that go into its SEEN-BY lines: its own
// address, then the others of its zone in configuration order, at most seenby_akas of them.
// Whether this user may not read or change the area's directory (said when so): its
// messages could be sent but never marked sent, and would go out again on every run.
bool area_refused(command_context& ctx, const area_entry& a) {
  int error = ctx.fs.access_error(a.dir, true);
  if (!is_permission_error(error)) return false;
  std::printf(AREA_DIRECTORY_REFUSED, a.tag.c_str(), a.dir.c_str(), error_text(error).c_str());
  return true;
}

area_plan plan_area(const export_run& run, const area_entry& a) {
  area_plan p;
  p.entry = &a;
  p.file_links = a.links.size();
  p.own = area_own_address(run.ctx.config, a);
  // A paused link gets nothing while it is paused: no copy, and no place in the SEEN-BY
  // lines, which name the systems that have the message.
  const area_table& areas = run.ctx.areas;
  const mailer_config& cfg = run.ctx.config;
  for (const area_link& l : a.links) {
    const link_settings* s = settings_of_system(l.address, areas, cfg);
    if (!s || !s->paused) p.links.push_back(l);
  }
  int added = 0;
  auto add = [&](const ftn_address& own) {
    p.links.push_back(area_link{own, a.tag});
    ++added;
  };
  if (run.opts.seenby_akas > 0) add(p.own);
  for (const ftn_address& own : run.own_addresses)
    if (added < run.opts.seenby_akas && own != p.own && own.zone == p.own.zone) add(own);
  sort_links(p.links);
  // A system listed twice under one tag, or an own address the area line names too, stays
  // once (its first entry, the sort being stable): it gets one copy. A system of the area
  // and of one of its aliases keeps both entries and gets the message under both tags.
  size_t kept = 0;
  for (size_t i = 0; i < p.links.size(); ++i) {
    const ftn_address& at = p.links[i].address;
    bool repeat = false;
    for (size_t j = kept;
         j > 0 && p.links[j - 1].address.net == at.net && p.links[j - 1].address.node == at.node;
         --j)
      repeat = repeat || p.links[j - 1] == p.links[i];
    if (repeat) continue;
    if (kept != i) p.links[kept] = std::move(p.links[i]);
    ++kept;
  }
  p.links.resize(kept);
  p.packets.assign(kept, -1);
  p.settings.resize(kept);
  for (size_t i = 0; i < kept; ++i)
    p.settings[i] = settings_of_system(p.links[i].address, areas, cfg);
  p.selected = !run.opts.select || tag_selected(a.tag, run.opts.select_lines);
  return p;
}

void prepare_area_texts(export_run& run, area_plan& a) {
  command_context& ctx = run.ctx;
  const export_options& o = run.opts;
  int16_t point_net = ctx.areas.point_net;
  // The SEEN-BY lines name each address once, also one that gets copies under two tags;
  // points are in none.
  run.area.set = seenby_nodes(a.links);
  make_address_set(run.area.set);
  auto compose = [&](bool keep_point_net) {
    return compose_area_seenby(run.area.set.nets, run.area.set.nodes, run.area.set.size(),
                               keep_point_net, o.ifna_kludge, point_net,
                               own_path_entry(o.add_path, a.own), a.own.net, a.own.node);
  };
  run.area.seenby = compose(true);
  run.area.seenby_outbound = point_net != 0 ? compose(false) : run.area.seenby;
  run.area.origin = build_area_origin(
      ctx, a.entry->dir, run.tear, [&] { return free_last_packet(run.packets, a); }, a.own);
}

// The BSO directories of the areas' points and systems of other zones, each once.
std::set<std::string> bso_directories(const export_run& run) {
  const outbound_place at = outbound_place_of(run);
  std::set<std::string> dirs;
  for (const area_plan& a : run.areas)
    for (const area_link& l : a.links)
      if (in_bso_directory(at, l.address)) dirs.insert(bso_packet_directory(at, l.address));
  return dirs;
}

bool any_loose_link(const area_table& areas) {
  return std::any_of(areas.link_table.begin(), areas.link_table.end(),
                     [](const link_settings& s) { return loose_packets(&s); });
}

exit_code scan_exit_code(scan_result r) {
  switch (r) {
    case scan_result::done: return exit_code::ok;
    case scan_result::limit_reached: return exit_code::limit_reached;
    case scan_result::copy_failed: return exit_code::failed;
  }
  return exit_code::failed;
}

}  // namespace

int export_command(command_context& ctx, std::span<std::string> words) {
  std::printf(TITLE);
  read_mailer_config(ctx);
  start_outbound_dirs(ctx);
  export_run run(ctx);
  run.packets.limit = packet_limit_for(descriptor_limit());
  return export_configured(run, words);
}

int export_configured(export_run& run, std::span<std::string> words) {
  command_context& ctx = run.ctx;
  run.opts = read_export_options(ctx, words);
  export_options& o = run.opts;
  // The directories of -d, -p and -o stay in the session for the next commands of a script.
  if (o.packet_dir) ctx.session.packet_dir = *o.packet_dir;
  if (o.arcmail_dir) ctx.session.arcmail_dir = *o.arcmail_dir;
  run.dirs = session_outbound_dirs(ctx);
  if (o.arcmail.outbound_arcmail && o.arcmail.arc_command.empty()) {
    std::printf(I_WITHOUT_A);
    throw fatal_exit{exit_code::failed};
  }
  if (o.outbound_given) require_outbound(ctx, run.dirs.packets);
  char sysop[64];
  std::snprintf(sysop, sizeof sysop, DEFAULT_SYSOP, ctx.config.primary_net(),
                ctx.config.primary_node());
  ctx.session.titles.board_name = DEFAULT_BOARD;
  ctx.session.titles.sysop_name = sysop;
  run.own_addresses = distinct_own_addresses(ctx.config);
  o.seenby_akas = std::min(o.seenby_akas, static_cast<int>(run.own_addresses.size()));

  if (status read = read_areas_file(ctx, native_path(ctx, o.areas_file)); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::failed};
  }
  for (const missing_area& m : ctx.areas.missing)
    std::printf(AREA_DIRECTORY_MISSING, m.tag.c_str(), m.dir.c_str());
  for (const link_settings& s : ctx.areas.link_table)
    if (s.paused)
      std::printf(LINK_PAUSED, format_address_near(s.address, ctx.config.primary_zone()).c_str());
  run.areas.clear();
  for (const area_entry& a : ctx.areas.entries) run.areas.push_back(plan_area(run, a));

  run.version = split_version().version;
  run.tear = tear_line(run.version);
  run.start = ctx.clock.now_local();
  run.msg.text_limit = ctx.session.settings.message_limit;
  double scan_start = ctx.clock.wall_seconds();
  if (run.packet_output())
    run.packets.header_template = packet_header_template(run.start, run.version);
  if (run.packet_output() && o.outbound_given &&
      (!o.arcmail.outbound_arcmail || any_loose_link(ctx.areas)))
    release_waiting_packets(run.ctx.fs, run.dirs.packets, run.packets);
  run.mail_highest = open_base(ctx, ctx.config.mail_dir)->range().highest;
  std::printf(MAIL_AREA_HIGHEST, ctx.config.mail_dir.c_str(), run.mail_highest);
  run.mail_path = ctx.fs.resolve(ctx.config.mail_dir);
  run.mail = open_base(ctx, run.mail_path);

  exit_code result = exit_code::ok;
  if (!o.skip_scan) {
    for (size_t k = 0; k < run.areas.size(); ++k) {
      area_plan& a = run.areas[k];
      bool routethru =
          static_cast<int>(k) == ctx.areas.routethru_area || (a.entry->flags & AREA_ROUTETHRU);
      if (a.file_links == 0 && !routethru) continue;
      scan_result area_result = scan_result::done;
      if (a.selected && area_refused(ctx, *a.entry)) {
        // said; nothing of it goes out
      } else if (a.selected) {
        prepare_area_texts(run, a);
        area_result = export_area(run, static_cast<int>(k));
        result = scan_exit_code(area_result);
      }
      if (run.packet_output())
        hand_on_packets(run.ctx.fs, run.packets, run.round, run.areas, static_cast<int>(k),
                        area_result);
      if (area_result != scan_result::done || stop_signal() != 0) break;
    }
    if (result == exit_code::ok && stop_signal() == 0) send_rescans(run);
  }
  end_all_packets(run.ctx.fs, run.packets, run.round, run.areas);
  if (run.area_locked_out && result == exit_code::ok) result = exit_code::failed;
  long scan_seconds = static_cast<long>(ctx.clock.wall_seconds() - scan_start);

  long arcmail_seconds = 0;
  bool arcmail_ran = false;
  // Stopped: the closed packets wait as they are; the next run bundles them.
  if (run.packet_output() && (!o.outbound_given || o.arcmail.outbound_arcmail) &&
      stop_signal() == 0) {
    double arc_start = ctx.clock.wall_seconds();
    arcmail_step(ctx, run.dirs, o.arcmail, run.mail_highest, run.start);
    // With FLO files, the packets of other zones and of points are bundled in their own
    // BSO directories, where the FLO file and the archive for each of them belong.
    if (o.outbound_given) {
      for (const std::string& dir : bso_directories(run)) {
        if (stop_signal() != 0 || !ctx.fs.is_directory(dir)) continue;
        arcmail_step(ctx, outbound_dirs{dir + "/", dir + "/"}, o.arcmail, run.mail_highest,
                     run.start);
      }
    }
    arcmail_seconds = static_cast<long>(ctx.clock.wall_seconds() - arc_start);
    arcmail_ran = true;
  }
  std::printf(TIMING_SCAN, run.exported_count, run.outbound_count, hms(scan_seconds).c_str());
  if (arcmail_ran && !o.outbound_given)
    std::printf(TIMING_ARCMAIL, hms(arcmail_seconds).c_str());
  std::fflush(stdout);
  return static_cast<int>(result);
}

}  // namespace zv
