#include "import/import_command.h"

#include <cstdio>
#include <set>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/fatal.h"
#include "base/version.h"
#include "config/config_text.h"
#include "import/convert_date.h"
#include "import/import_messages.h"
#include "import/netmail_echo.h"
#include "import/toss_packet.h"
#include "msgstore/msg_dir.h"
#include "platform/system.h"

namespace zv {
namespace {

namespace msg = import_messages;

// The ring position of ZELVDUPS.DAT is a 16-bit word: a larger ring cannot be stored.
constexpr int MAX_DUPS_WINDOW = 65535;

constexpr const char* DAY_EXTENSIONS[] = {"SU?", "MO?", "TU?", "WE?", "TH?", "FR?", "SA?"};

[[noreturn]] void usage() {
  std::printf("%s", msg::USAGE);
  throw fatal_exit{exit_code::failed};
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
        if (i >= words.size()) usage();
        int n = leading_int(words[i++]);
        o.dups_window = n < 0 ? 0 : n;
        break;
      }
      case 'F':
        if (i >= words.size()) usage();
        o.area_list_file = native_path(words[i++]);
        break;
      case 'K': o.kill_null = true; break;
      case 'M': o.skip_mail_area = true; break;
      case 'N': o.date_mode = DATE_MODE_NEW; break;
      case 'O': o.date_mode = DATE_MODE_OLD; break;
      case 'S': o.check_sender = true; break;
      default: std::printf(msg::DONT_UNDERSTAND, arg.c_str()); usage();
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
  const std::string& path = run.opts.area_list_file;
  ctx.fs.remove(path);
  std::string text;
  for (const area_entry& e : ctx.areas.entries)
    if (ctx.areas.highest_msg(e) != -1) text += e.tag + "\r\n";
  if (text.empty()) return;
  auto f = ctx.fs.open(path, open_mode::create_replace);
  bool ok = f && f->write(text);
  if (f) ok = f->close() && ok;
  if (!ok) {
    std::printf(msg::CANT_OPEN_AREA_LIST, path.c_str());
    throw fatal_exit{exit_code::failed};
  }
}

}  // namespace

bool is_arcmail_name(const std::string& name) {
  if (name.size() < 9) return false;
  for (size_t i = 0; i < 8; ++i)
    if (hex_digit_value(name[i]) < 0) return false;
  return ascii_alnum(name.back());
}

bool sweep_packets(import_run& run, const std::string& dir, std::optional<net_node> sender) {
  disk& fs = run.fs();
  std::string pattern = join_path(dir, "*.PKT");
  std::set<std::string>& left = run.packets_left;  // paths of packets that stay
  bool processed_any = false;
  for (;;) {
    // Listed again after every packet: tossing lists other directories, and the packet
    // just handled is gone or renamed.
    const dir_entry* next = nullptr;
    std::vector<dir_entry> listing = find_entry(fs, pattern, ATTR_NORMAL);
    for (const dir_entry& e : listing)
      if (!left.count(join_path(dir, e.name))) {
        next = &e;
        break;
      }
    if (!next) return processed_any;
    std::string name = next->name;
    std::string path = join_path(dir, name);
    std::printf(msg::TOSSING_PACKET, path.c_str());
    if (toss_packet(run, path, sender) == toss_result::processed) {
      processed_any = true;
      if (!fs.remove(path)) {
        std::printf(msg::CANT_DELETE_PACKET, path.c_str());
        left.insert(path);
      }
      continue;
    }
    run.bad_packet_seen = true;
    std::printf(msg::PROBLEM_WITH_PACKET, path.c_str());
    if (name.size() < 9 || name[8] != '.') {
      std::printf("%s", msg::CONTINUING);
      left.insert(path);
      continue;
    }
    std::string bad_path = join_path(dir, name.substr(0, 9) + "BAD");
    if (fs.rename(path, bad_path)) {
      std::printf(msg::RENAMED, bad_path.c_str());
    } else {
      // A refused packet is kept: under its own name when the .BAD name is taken.
      std::printf("%s", msg::RENAME_FAILED);
      left.insert(path);
    }
  }
}

void unpack_arcmail(import_run& run, const std::vector<std::string>& arc_words) {
  command_context& ctx = run.ctx;
  disk& fs = ctx.fs;
  const std::string& inbound = ctx.config.files_dir;
  for (const char* ext : DAY_EXTENSIONS) {
    std::set<std::string> left;  // archives passed over in this run
    for (;;) {
      std::vector<dir_entry> listing =
          find_entry(fs, join_path(inbound, std::string("*.") + ext), ATTR_NORMAL);
      const dir_entry* next = nullptr;
      for (const dir_entry& e : listing) {
        if (left.count(e.name)) continue;
        if (!is_arcmail_name(e.name)) {
          left.insert(e.name);
          continue;
        }
        next = &e;
        break;
      }
      if (!next) break;
      std::string name = next->name;
      std::string path = join_path(inbound, name);
      net_node sender{
          static_cast<int16_t>(ctx.config.primary_net() + hex4(name)),
          static_cast<int16_t>(ctx.config.primary_node() + hex4(std::string_view(name).substr(4)))};
      run.tossing_sender = sender;
      std::printf(msg::UNPACKING, path.c_str(), sender.net, sender.node);
      std::vector<std::string> argv = arc_words;
      argv.push_back(fs.resolve(path));
      argv.push_back("*.PKT");
      std::fflush(stdout);
      run_result r = run_program(argv, archiver_timeout_seconds());
      if (!r.ok()) {
        std::printf(msg::UNARC_ERROR, path.c_str());
        std::printf(msg::UNARC_ERROR_2, path.c_str());
        std::printf("%s", msg::UNARC_ERROR_3);
      }
      if (!sweep_packets(run, ".", sender)) {
        std::printf(msg::NO_ARCMAIL_PACKETS, path.c_str());
        left.insert(name);
        continue;
      }
      std::printf(msg::ARCHIVE_DONE, path.c_str());
      if (!fs.remove(path)) left.insert(name);
    }
  }
}

void write_bad_packet_notice(import_run& run) {
  command_context& ctx = run.ctx;
  std::string path = message_path(ctx.config.mail_dir, run.netmail_next + 1);
  std::string version = split_version().version;
  msg_header h;
  set_field(h.from_user, program_id(version));
  set_field(h.to_user, ctx.session.titles.sysop_name);
  set_field(h.subject, msg::NOTICE_SUBJECT);
  h.orig_net = h.dest_net = ctx.config.primary_net();
  h.orig_node = h.dest_node = ctx.config.primary_node();
  h.attribute = MSG_PRIVATE | MSG_LOCAL;
  set_field(h.date_time, fido_date_text(run.start));
  if (run.opts.date_mode == DATE_MODE_NEW) {
    h.date_time[19] = static_cast<char>(STAMP_MARKER);
    h.written_date = h.arrived_date = dos_date_word(run.start);
    h.written_time = h.arrived_time = dos_time_word(run.start);
  }
  std::string text;
  for (const char* piece : msg::NOTICE_TEXT) text += piece;
  if (run.bad_password_seen) text += msg::NOTICE_BAD_PASSWORD;
  text += "\r\n";
  text += tear_line(version);
  text += "\r\n";
  if (!create_message(ctx.fs, path, h, text)) std::printf("%s", msg::CANT_CREATE_NOTICE);
}

int import_command(command_context& ctx, std::span<std::string> words) {
  std::printf("%s", msg::IMPORTING);
  import_run run(ctx);
  read_mailer_config(ctx);
  run.opts = read_import_options(words);
  if (read_areas_file(ctx, run.opts.areas_file) != 0) {
    std::printf("%s", msg::NO_AREAS_FILE);
    throw fatal_exit{exit_code::failed};
  }
  run.start = now_local();
  double started = wall_seconds();

  import_netmail_echo(run, ctx.config.mail_dir);
  sweep_packets(run, ".");
  sweep_packets(run, ctx.config.files_dir.empty() ? "." : ctx.config.files_dir);
  if (run.opts.unpack) unpack_arcmail(run, run.opts.arc_words);
  if (!run.opts.area_list_file.empty()) write_area_list(run);
  if (run.bad_packet_seen) write_bad_packet_notice(run);

  long elapsed = static_cast<long>(wall_seconds() - started);
  std::printf(msg::TIME_TAKEN_HOURS, run.imported_count, elapsed / 3600);
  std::printf(msg::TIME_TAKEN_MINUTES, elapsed / 60 % 60);
  std::printf(msg::TIME_TAKEN_SECONDS, elapsed % 60);
  std::fflush(stdout);
  int code = static_cast<int>(run.echo_imported ? exit_code::found : exit_code::ok);
  ctx.areas = area_table{};
  return code;
}

}  // namespace zv
