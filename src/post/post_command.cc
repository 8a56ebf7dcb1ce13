#include "post/post_command.h"
#include "post/post_message.h"


#include <algorithm>
#include <charconv>
#include <cstdio>
#include <optional>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "base/version.h"
#include "config/area_table.h"
#include "config/mailer_config.h"
#include "ftn/address.h"
#include "ftn/msg_header.h"
#include "ftn/netmail_kludges.h"
#include "msgstore/message_base.h"
#include "platform/system.h"

namespace zv {
namespace {

constexpr const char* TITLE = "Posting a message in Zelvanor System:\n\n";
constexpr const char* NO_SUBJECT = "A subject (-s) is needed\n";
constexpr const char* AREA_AND_NETMAIL = "Give either an area or -d address, not both\n";
constexpr const char* BAD_ADDRESS = "Cannot use '%s' as a netmail address: %s\n";
constexpr const char* UNKNOWN_AREA = "Unknown Area Name '%s'\n";
constexpr const char* NOT_AN_AREA =
    "'%s' is a directory but no area of the areas file - nothing posted\n";
constexpr const char* CONTROL_CHARACTER =
    "The %s (-%c) holds a control character - nothing posted\n";
constexpr const char* CANT_READ_TEXT = "Cannot read the message text from '%s': %s - nothing posted\n";
constexpr const char* STOPPED_READING = "Stopped while reading the message text - nothing posted\n";
constexpr const char* TEXT_TOO_LONG =
    "The message text is longer than %zu bytes - nothing posted\n";
constexpr const char* CANT_WRITE = "%s could not be written: %s - nothing posted\n";
constexpr const char* POSTED = "Posted %s:%s from '%s' to '%s', subject '%s'\n";

// The most text a stored message carries: what IMPORT and EXPORT hold of one.
constexpr size_t TEXT_LIMIT = 14336;
// Why nothing was posted into an area whose highest number is the last one.
constexpr const char* NO_NUMBER_LEFT = "no message number is left";
// The last MSGID serial this system gave, kept beside the run lock.
constexpr const char* SERIAL_FILE = "ZELVMSID.DAT";
constexpr const char* CANT_KEEP_SERIAL =
    "Warning: the MSGID serial could not be kept in %s: %s\n";

// The MSGID serial of a new message: the time in seconds, raised past the last serial
// given, so that two messages posted within one second never share a MSGID (peers would
// take the second for a duplicate of the first). The serial is kept in SERIAL_FILE; POST
// holds the run lock, so no other run gives one at the same time. When the file cannot be
// written the time alone is used, with a warning.
uint32_t next_msgid_serial(disk& fs, clock_source& clock) {
  uint32_t serial = static_cast<uint32_t>(static_cast<uint64_t>(clock.unix_now()) & 0xFFFFFFFFull);
  uint32_t last = 0;
  bool have_last = false;
  if (auto in = fs.open(SERIAL_FILE, open_mode::read)) {
    char buf[16] = {};
    long got = in->read(buf, sizeof buf - 1);
    if (got > 0) {
      std::string_view text(buf, static_cast<size_t>(got));
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), last, 16);
      have_last = ec == std::errc() && end == text.data() + text.size();
    }
  }
  // A serial within a day ahead of the clock is one given in this same busy second run;
  // anything else (a clock set back far, a damaged file) starts again from the time.
  if (have_last && last - serial < 86400u) serial = last + 1;
  char line[16];
  int n = std::snprintf(line, sizeof line, "%08x\n", serial);
  auto out = fs.open(SERIAL_FILE, open_mode::create_replace);
  if (!out || !out->write(line, static_cast<size_t>(n)) || !out->close())
    std::printf(CANT_KEEP_SERIAL, SERIAL_FILE, disk_error_text(fs).c_str());
  return serial;
}

[[noreturn]] void usage_error() {
  std::fputs(POST_USAGE, stdout);
  throw fatal_exit{exit_code::failed};
}

post_args read_arguments(std::span<std::string> words) {
  post_args a;
  size_t i = 1;
  if (i < words.size() && !words[i].empty() && words[i][0] == '+') a.areas_file = words[i++].substr(1);
  while (i < words.size()) {
    const std::string& w = words[i++];
    if (w.size() == 2 && w[0] == '-') {
      char letter = static_cast<char>(w[1] | 0x20);
      if (letter == 'p') {
        a.is_private = true;
        continue;
      }
      std::string* value = letter == 'f'   ? &a.from
                           : letter == 't' ? &a.to
                           : letter == 's' ? &a.subject
                           : letter == 'i' ? &a.input
                           : letter == 'd' ? &a.destination
                                           : nullptr;
      if (value && i < words.size()) {
        *value = words[i++];
        if (letter == 's') a.has_subject = true;
        continue;
      }
      if (value) {
        const char* what = letter == 's'   ? "a subject"
                           : letter == 'i' ? "a file"
                           : letter == 'd' ? "an address"
                                           : "a name";
        std::fputs(missing_argument_line(w, what).c_str(), stdout);
        usage_error();
      }
    } else if (!w.empty() && w[0] != '-' && a.area.empty()) {
      a.area = w;
      continue;
    }
    std::fputs(not_understood_line(w).c_str(), stdout);
    usage_error();
  }
  if (!a.has_subject) {
    std::fputs(NO_SUBJECT, stdout);
    usage_error();
  }
  if (!a.area.empty() && !a.destination.empty()) {
    std::fputs(AREA_AND_NETMAIL, stdout);
    usage_error();
  }
  if (a.area.empty() && a.destination.empty()) usage_error();
  // Names and the subject go into the header as given and onto every reader's screen: a
  // control character there (an escape sequence, a line end) is refused.
  refuse_control_characters("subject", 's', a.subject);
  refuse_control_characters("sender", 'f', a.from);
  refuse_control_characters("addressee", 't', a.to);
  return a;
}

// Whether `dir` is the directory of an area of the areas file (as the file system
// resolves both, so that "./TECH/" is TECH's).
bool is_area_directory(command_context& ctx, const std::string& dir) {
  std::string real = ctx.fs.real_path(dir);
  if (real.empty()) return false;
  return std::any_of(ctx.areas.entries.begin(), ctx.areas.entries.end(),
                     [&](const area_entry& e) { return ctx.fs.real_path(e.dir) == real; });
}

}  // namespace

std::string text_of_input(command_context& ctx, const post_args& a) {
  std::string raw;
  if (a.input.empty() || a.input == "-") {
    result<std::string> typed = read_standard_input(TEXT_LIMIT + 1);
    if (!typed) {
      // Stopped while the sysop was still typing: nothing is posted, and the front end
      // reports the signal.
      if (typed.error().error == EINTR) {
        std::fputs(STOPPED_READING, stdout);
        throw fatal_exit{exit_code::ok};
      }
      std::printf(CANT_READ_TEXT, typed.error().path.c_str(),
                  error_text(typed.error().error).c_str());
      throw fatal_exit{exit_code::failed};
    }
    raw = std::move(typed.value());
  } else {
    std::string path = native_path(ctx, a.input);
    auto f = ctx.fs.open(path, open_mode::read);
    if (!f) {
      std::printf(CANT_READ_TEXT, console_text(path).c_str(), disk_error_text(ctx.fs).c_str());
      throw fatal_exit{exit_code::failed};
    }
    raw.resize(TEXT_LIMIT + 1);
    long n = f->read(raw.data(), raw.size());
    if (n < 0) {
      std::printf(CANT_READ_TEXT, console_text(path).c_str(), disk_error_text(ctx.fs).c_str());
      throw fatal_exit{exit_code::failed};
    }
    raw.resize(static_cast<size_t>(n));
  }
  std::string text = stored_text(raw);
  if (raw.size() > TEXT_LIMIT || text.size() > TEXT_LIMIT) {
    std::printf(TEXT_TOO_LONG, TEXT_LIMIT);
    throw fatal_exit{exit_code::failed};
  }
  return text;
}

namespace {

// A field of the header: at most its size less one, so that it keeps its terminator.
template <size_t N>
void put_field(char (&f)[N], std::string_view s) {
  set_field(f, s.substr(0, std::min(s.size(), N - 1)));
}

}  // namespace

std::string stored_text(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (size_t i = 0; i < input.size(); ++i) {
    char c = input[i];
    if (c == 0x1A) break;
    if (c == '\0') continue;
    if (c == '\r' && i + 1 < input.size() && input[i + 1] == '\n') continue;
    out += c == '\n' ? '\r' : c;
  }
  return out;
}

post_place resolve_post_place(command_context& ctx, const post_args& a) {
  const mailer_config& cfg = ctx.config;
  post_place p;
  p.netmail = a.area.empty();
  p.own = cfg.primary();
  p.dest = p.own;
  if (p.netmail) {
    address_result got = parse_address(a.destination, address_context{p.own.zone, p.own}, p.dest);
    if (got != address_result::ok) {
      std::printf(BAD_ADDRESS, console_text(a.destination).c_str(), address_result_text(got));
      throw fatal_exit{exit_code::failed};
    }
    p.dir = cfg.mail_dir;
    p.shown = "MAIL";
    // Our address in the destination's zone (or the one the point belongs to).
    p.own = cfg.address_towards(p.dest);
  } else {
    std::optional<area_word> found = resolve_area_word(ctx, a.area);
    if (!found) {
      std::printf(UNKNOWN_AREA, console_text(a.area).c_str());
      throw fatal_exit{exit_code::failed};
    }
    // A directory is taken when it is an area's (a Fido area number names the board's
    // own): a message posted anywhere else would never be exported or read.
    bool is_number = std::all_of(a.area.begin(), a.area.end(), ascii_digit);
    if (!found->entry && !is_number && !is_area_directory(ctx, found->dir)) {
      std::printf(NOT_AN_AREA, console_text(a.area).c_str());
      throw fatal_exit{exit_code::failed};
    }
    p.dir = found->dir;
    p.shown = p.dir;
    for (const area_entry& e : ctx.areas.entries)
      if (e.dir == p.dir) {
        p.shown = e.tag;
        // An area of another zone speaks with our address in that zone, as EXPORT does.
        p.own = area_own_address(cfg, e);
        p.dest = p.own;
        break;
      }
  }
  return p;
}

posted_message write_post(command_context& ctx, const post_args& a, const post_place& p,
                          const std::string& text) {
  local_time now = ctx.clock.now_local();
  msg_header h;
  const std::string& sysop = ctx.session.titles.sysop_name;
  posted_message m;
  m.sender = !a.from.empty() ? a.from : !sysop.empty() ? sysop : "Sysop";
  m.addressee = !a.to.empty() ? a.to : p.netmail ? "Sysop" : "All";
  put_field(h.from_user, m.sender);
  put_field(h.to_user, m.addressee);
  put_field(h.subject, a.subject);
  put_field(h.date_time, fido_date_text(now));
  h.orig_net = static_cast<int16_t>(p.own.net);
  h.orig_node = static_cast<int16_t>(p.own.node);
  h.dest_net = static_cast<int16_t>(p.dest.net);
  h.dest_node = static_cast<int16_t>(p.dest.node);
  h.written_date = h.arrived_date = dos_date_word(now);
  h.written_time = h.arrived_time = dos_time_word(now);
  h.attribute = MSG_LOCAL;
  if (p.netmail || a.is_private) h.attribute |= MSG_PRIVATE;

  // Kludge lines that today's tossers route and dupe-check netmail by.
  std::string body;
  if (p.netmail) body += netmail_kludge_lines(p.own, p.dest, true);
  char msgid[16];
  std::snprintf(msgid, sizeof msgid, "%08x", next_msgid_serial(ctx.fs, ctx.clock));
  body += "\x01MSGID: " + format_address(public_address(p.own, ctx.areas, ctx.config)) + " " +
          msgid + "\r";
  body += written_kludges(ctx, now, text);
  body += text;
  if (!body.empty() && body.back() != '\r') body += '\r';

  // The first free number after the highest one, under the base's lock; an echomail
  // area of *.MSG files keeps 1.MSG for its mark. Another writer may take that number
  // meanwhile: the next free one is used then.
  std::unique_ptr<message_base> base = open_base(ctx, p.dir);
  std::unique_ptr<base_lock> held = base->lock();
  int number = base->range().highest + 1;
  if (!p.netmail) number = std::max(number, base->first_number());
  if (!held || !base->create_free(number, h, body)) {
    // Past the highest number a message can have, none is ever listed or read.
    std::string why = number > MAX_MESSAGE_NUMBER ? NO_NUMBER_LEFT : disk_error_text(base->fs());
    std::printf(CANT_WRITE, base->message_name(number).c_str(), why.c_str());
    throw fatal_exit{exit_code::failed};
  }
  m.number = number;
  m.number_text = base->number_text(number);
  return m;
}

void refuse_control_characters(const char* what, char letter, const std::string& value) {
  if (std::any_of(value.begin(), value.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    std::printf(CONTROL_CHARACTER, what, letter);
    throw fatal_exit{exit_code::failed};
  }
}

void read_post_areas_file(command_context& ctx, const std::string& areas_file) {
  if (status read = read_areas_file(ctx, areas_file); !read) {
    report_areas_file_failure(read.error());
    throw fatal_exit{exit_code::failed};
  }
}

int post_command(command_context& ctx, std::span<std::string> words) {
  std::fputs(TITLE, stdout);
  read_mailer_config(ctx);
  post_args a = read_arguments(words);
  read_post_areas_file(ctx, a.areas_file);
  post_place p = resolve_post_place(ctx, a);
  std::string text = text_of_input(ctx, a);
  posted_message m = write_post(ctx, a, p, text);
  std::printf(POSTED, console_text(p.shown).c_str(), m.number_text.c_str(),
              console_text(m.sender).c_str(),
              console_text(m.addressee).c_str(), console_text(a.subject).c_str());
  return static_cast<int>(exit_code::ok);
}

}  // namespace zv
