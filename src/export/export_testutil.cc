/*
 * Builds stored messages as bytes, lays them out in a test directory beside an areas file, runs
 * EXPORT on them in-process and reads back what it left. The constructor gives `config` two
 * default addresses, which a test can replace through own() before it writes its messages and
 * AREAS.BBS. Then run() takes over `config` for a new session and keeps what was printed in
 * `out_`. Afterwards the results are read from disk, and decode_packet() checks packet bytes
 * against the strict layout spelled out in it.
 */
#include "export/export_testutil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "export/export_command.h"
#include "front/context.h"
#include "front/fatal.h"
#include "lowlevel/bytes.h"

namespace zv::export_testing {

using testing_support::list_names;
using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::write_file;

// The text follows the encoded header as given: no NUL is added, so a test that wants one puts it
// in `text`.
std::string message_bytes(const msg_spec& s, const std::string& text) {
  msg_header h;
  set_field(h.from_user, s.from);
  set_field(h.to_user, s.to);
  set_field(h.subject, s.subject);
  set_field(h.date_time, "22 Dec 26 01:45:39");
  h.attribute = s.attribute;
  h.orig_net = s.orig_net;
  h.orig_node = s.orig_node;
  h.dest_net = s.dest_net;
  h.dest_node = s.dest_node;
  h.reply_to = s.reply_to;
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(h, raw);
  return std::string(reinterpret_cast<char*>(raw), sizeof raw) + text;
}

// `valid` is set only once the whole packet has passed; on an error the messages read before it
// stay in the result.
read_packet decode_packet(const std::string& bytes) {
  read_packet p;
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  // Messages start after the 58-byte header. A packet without messages is exactly 60 bytes: the
  // zero word at 58 moves `i` to 60, which equals `n`.
  size_t n = bytes.size(), i = 58;
  if (n < 60) {
    p.error = "shorter than header and terminator";
    return p;
  }
  p.header.assign(b, b + 58);
  // Leaves `i` just past the NUL, at most at `n`, so `n - i` cannot wrap and a string missing at
  // the very end fails.
  auto string_at = [&](std::string& out) {
    const void* z = std::memchr(b + i, 0, n - i);
    if (!z) return false;
    size_t e = static_cast<size_t>(static_cast<const uint8_t*>(z) - b);
    out.assign(bytes, i, e - i);
    i = e + 1;
    return true;
  };
  for (;;) {
    if (i + 2 > n) {
      p.error = "no terminator";
      return p;
    }
    uint16_t type = get_u16(b + i);
    if (type == 0) {
      i += 2;
      break;
    }
    // The 14 bytes are the type and six words; the last word, at offset 12, is skipped unread.
    if (type != 2 || i + 14 > n) {
      p.error = "bad message type";
      return p;
    }
    read_message m;
    m.orig_node = get_i16(b + i + 2);
    m.dest_node = get_i16(b + i + 4);
    m.orig_net = get_i16(b + i + 6);
    m.dest_net = get_i16(b + i + 8);
    m.attribute = get_u16(b + i + 10);
    i += 14;
    if (!string_at(m.date_time) || !string_at(m.to_user) || !string_at(m.from_user) ||
        !string_at(m.subject) || !string_at(m.text)) {
      p.error = "string runs past the end";
      return p;
    }
    if (m.date_time.size() > 20 || m.to_user.size() > 36 || m.from_user.size() > 36 ||
        m.subject.size() > 72) {
      p.error = "string too long";
      return p;
    }
    p.messages.push_back(m);
  }
  if (i != n) {
    p.error = "bytes after the terminator";
    return p;
  }
  p.valid = true;
  return p;
}

export_system::export_system() {
  mail_dir = area_dir("NETMAIL");
  own({{1, 100, 1}, {1, 100, 9}});
}

void export_system::own(std::vector<std::vector<int>> addresses) {
  // Drops every earlier setting, so own() has to come before other changes to `config`.
  config = mailer_config{};
  config.mail_dir = mail_dir;
  config.addr_count = static_cast<int>(addresses.size());
  for (size_t i = 0; i < addresses.size(); ++i) {
    // Own addresses count from 1: the second of the list goes to index 2.
    config.ensure_entry(static_cast<int>(i) + 1);
    config.zone[i + 1] = static_cast<int16_t>(addresses[i][0]);
    config.net[i + 1] = static_cast<int16_t>(addresses[i][1]);
    config.node[i + 1] = static_cast<int16_t>(addresses[i][2]);
  }
  config.net[0] = config.net[1];
}

std::string export_system::area_dir(const std::string& name) {
  std::string d = root_ / name;
  make_dirs(d);
  return d;
}

void export_system::areas_file(const std::string& text) {
  write_file(root_ / "AREAS.BBS", "Test Board ! Test Sysop\r\n" + text);
}

void export_system::put(const std::string& dir, int number, const msg_spec& s, const std::string& text) {
  put_raw(dir, number, message_bytes(s, text));
}

void export_system::put_raw(const std::string& dir, int number, const std::string& bytes) {
  write_file(dir + "/" + std::to_string(number) + ".MSG", bytes);
}

std::string export_system::text_of(const std::string& dir, int number) const {
  std::string all = read_file(dir + "/" + std::to_string(number) + ".MSG");
  return all.size() > MSG_HEADER_SIZE ? all.substr(MSG_HEADER_SIZE) : std::string();
}

msg_header export_system::header_of(const std::string& dir, int number) const {
  std::string all = read_file(dir + "/" + std::to_string(number) + ".MSG");
  // A file shorter than a header is padded with zeros, as the span below always covers
  // MSG_HEADER_SIZE bytes.
  all.resize(std::max(all.size(), MSG_HEADER_SIZE), '\0');
  msg_header h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<const uint8_t*>(all.data()),
                                                          MSG_HEADER_SIZE),
                h);
  return h;
}

std::vector<int> export_system::netmail_numbers() const {
  std::vector<int> out;
  for (const std::string& n : list_names(mail_dir)) {
    // "12.MSG" gives 12; a name without a leading number gives 0 and is passed over.
    int v = std::atoi(n.c_str());
    if (v > 0) out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int export_system::run(std::vector<std::string> args, disk* fs, int packet_limit) {
  session_state session;
  session.config = config;
  command_context ctx(fs ? *fs : system_disk(), session);
  ctx.opts.seenby_akas = 2;
  std::vector<std::string> words = {"EXPORT", root_ / "AREAS.BBS"};
  words.insert(words.end(), args.begin(), args.end());
  testing::internal::CaptureStdout();
  int code;
  // A fatal exit becomes the return code, so that the capture is still ended; left open, it would
  // break the next run's capture.
  try {
    code = export_configured(ctx, words, packet_limit);
  } catch (const fatal_exit& e) {
    code = e.code;
  }
  out_ = testing::internal::GetCapturedStdout();
  return code;
}

}  // namespace zv::export_testing
