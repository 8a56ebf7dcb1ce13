/*
 * Changes the Crash and Hold bits of waiting attach messages. The command loads the configuration
 * and the optional request file first, then sends each request through the parser to the rewriting
 * step, command-line words before file lines. One work object serves the whole run, so its highest
 * message number and attach list must be back in their former state after a request that finds no
 * archive.
 */
#include "arcmail/chngbits_command.h"

#include <cstdio>
#include <optional>

#include "arcmail/arcmail_messages.h"
#include "arcmail/arcmail_step.h"
#include "base/ascii.h"
#include "base/fatal.h"
#include "config/config_text.h"
#include "config/mailer_config.h"
#include "ftn/msg_header.h"
#include "msgstore/msg_dir.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

using namespace arcmail_text;

constexpr size_t REQUEST_LINE_LIMIT = 127;

// A net or node number: white space, a sign, digits, and within 16 bits.
std::optional<int16_t> read_number(std::string_view s, size_t& i) {
  int v = 0;
  // The range is tested on the wider int before narrowing: 40000 is refused here, where the cast
  // would turn it into -25536.
  if (!scan_int(s, i, v) || v < -32768 || v > 32767) return std::nullopt;
  return static_cast<int16_t>(v);
}

// A request as the console shows it: bytes that are no printable characters become '?'.
std::string printable(const std::string& s) {
  // Works byte by byte and keeps the length: a tab gives one '?', a two-byte UTF-8 character gives
  // two.
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) c = '?';
  return out;
}

}  // namespace

// A request whose address has a zone or a point: the address word, then the letters.
std::optional<change_request> parse_full_request(std::string_view text, size_t i) {
  // A sign ends this word at once, so negative numbers pass only in the short net/node form.
  size_t end = i;
  while (end < text.size() &&
         (is_digit(text[end]) || text[end] == ':' || text[end] == '/' || text[end] == '.'))
    ++end;
  std::string_view word = text.substr(i, end - i);
  ftn_address a;
  // The slash is tested first, so "2:250" is refused without parsing. The all-zero context leaves
  // an unwritten zone at 0: "107/2.5" comes out as zone 0, and change_attach_bits puts the primary
  // zone in later.
  if (word.find('/') == std::string_view::npos ||
      parse_address(word, address_context{0, ftn_address{}}, a) != address_result::ok)
    return std::nullopt;
  change_request r{a.net, a.node, 0, a.zone, a.point};
  i = end;
  while (i < text.size() && is_blank(text[i])) ++i;
  for (; i < text.size() && !is_blank(text[i]); ++i) {
    if (text[i] == 'C' || text[i] == 'c') r.bits |= MSG_CRASH;
    if (text[i] == 'H' || text[i] == 'h') r.bits |= MSG_HOLD;
  }
  return r;
}

std::optional<change_request> parse_change_request(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && is_blank(text[i])) ++i;
  // Looks ahead without moving i, and stops at the first letter or blank, so only a ':' or '.'
  // inside the address selects the full form: "107/2c.x" still takes the short one.
  size_t word_end = i;
  auto letter = [](char c) { return ascii_alnum(c) && !ascii_digit(c); };
  while (word_end < text.size() && !is_blank(text[word_end]) && !letter(text[word_end])) ++word_end;
  std::string_view word = text.substr(i, word_end - i);
  if (word.find_first_of(":.") != std::string_view::npos) return parse_full_request(text, i);
  auto net = read_number(text, i);
  // The slash must follow the net directly; "107 /2" stops at the blank and is refused.
  if (!net || i >= text.size() || text[i] != '/') return std::nullopt;
  ++i;
  auto node = read_number(text, i);
  if (!node) return std::nullopt;
  // The letters: the word that follows the node, directly or after white space.
  while (i < text.size() && is_blank(text[i])) ++i;
  change_request r{*net, *node, 0};
  // Bits are OR-ed in, so order and repeats do not matter. The first blank ends the loop: "107/2 c
  // h" gives Crash alone.
  for (; i < text.size() && !is_blank(text[i]); ++i) {
    if (text[i] == 'C' || text[i] == 'c') r.bits |= MSG_CRASH;
    if (text[i] == 'H' || text[i] == 'h') r.bits |= MSG_HOLD;
  }
  return r;
}

void change_attach_bits(arcmail_work& w, ftn_address to, uint16_t bits) {
  command_context& ctx = w.ctx;
  // write_attach gets no bits argument; they travel in the shared options, so they have to be set
  // anew for each request.
  w.opts.attach_attr = bits;
  int16_t home = ctx.config.primary_zone();
  if (to.zone == 0) to.zone = home;
  std::string shown = format_address_near(to, home);
  std::printf(CHANGING, shown.c_str(), (bits & MSG_CRASH) ? "Crash" : "NoCrash",
              (bits & MSG_HOLD) ? "Hold" : "NoHold");
  if (to.is_point() || (to.zone != 0 && to.zone != home)) {
    std::printf(NO_ARCHIVE, shown.c_str());
    return;
  }
  int16_t net = to.net, node = to.node;
  int remembered = w.mail_highest;
  std::string ext;
  // A number up to the remembered highest belongs to a message already there. With 5.MSG and 9.MSG
  // present, 5 or 9 is rewritten, while anything above 9 means that no message waits.
  int number = choose_archive(w, net, node, ext, false);
  if (number > remembered) {
    // No attach message waits for this destination: the number was only proposed.
    w.mail_highest = remembered;
    // Entries with proposed numbers sit at the end of the list. Left there, they could be taken
    // for waiting messages by a later request in the same run.
    while (!w.attach_list.empty() && w.attach_list.back().number > remembered)
      w.attach_list.pop_back();
    if (w.arcmail_count > static_cast<int>(w.attach_list.size()))
      w.arcmail_count = static_cast<int>(w.attach_list.size());
    std::printf(NO_ARCHIVE, shown.c_str());
    return;
  }
  std::string name = archive_name(ctx, net, node, ext);
  // The directory is joined by plain concatenation, so it must already end in its separator.
  write_attach(w, number, net, node,
               w.opts.arc_default_dir ? name : w.dirs.arcmail + name);
}

std::vector<std::string> request_file_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (pos < bytes.size()) {
    // One read: up to and including a line feed, at most 127 characters.
    size_t end = pos;
    while (end < bytes.size() && end - pos < REQUEST_LINE_LIMIT) {
      if (bytes[end++] == '\n') break;
    }
    std::string piece = bytes.substr(pos, end - pos);
    // The position moves on before the cut: what follows a Ctrl-Z in this piece is dropped, but
    // later lines are still read.
    pos = end;
    // The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
    size_t cut = piece.find_first_of(std::string_view("\r\n\x1a\0", 4));
    if (cut != std::string::npos) piece.resize(cut);
    if (!piece.empty()) lines.push_back(piece);
  }
  return lines;
}

int chngbits_command(command_context& ctx, std::span<std::string> words) {
  std::printf(CHNGBITS_TITLE);
  read_mailer_config(ctx);
  start_outbound_dirs(ctx);
  int mail_highest = 0;
  arcmail_work w(ctx, session_outbound_dirs(ctx), arcmail_options{}, mail_highest,
                 ctx.clock.now_local());
  size_t first = 1;
  std::vector<std::string> file_lines;
  // Only the first word can name a file; a later word starting with '=' is handled as a request.
  if (words.size() > 1 && !words[1].empty() && words[1][0] == '=') {
    std::string name = words[1].substr(1);
    std::string bytes;
    // The file is read before any request is carried out, so a failure here leaves all messages as
    // they were.
    if (!read_whole_file(ctx.fs, native_path(ctx, name), bytes)) {
      std::printf(CANNOT_OPEN_REQUESTS, name.c_str(), disk_error_text(ctx.fs).c_str());
      throw fatal_exit{exit_code::failed};
    }
    file_lines = request_file_lines(bytes);
    first = 2;
  }
  // Needs w.mail, so it can only be set once w exists, and must be set before the first request
  // compares numbers with it.
  mail_highest = w.mail->range().highest;
  auto handle = [&](const std::string& text) {
    auto r = parse_change_request(text);
    if (!r) {
      std::printf(BAD_REQUEST, printable(text).c_str());
      return;
    }
    change_attach_bits(w, ftn_address{r->zone, r->net, r->node, r->point}, r->bits);
  };
  for (size_t i = first; i < words.size(); ++i)
    if (!words[i].empty()) handle(words[i]);
  for (const std::string& line : file_lines) handle(line);
  // Refused requests and missing archives are only reported; they do not alter the exit code.
  return static_cast<int>(exit_code::ok);
}

}  // namespace zv
