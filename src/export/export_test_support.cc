/*
 * Writes stored messages and an areas file into a scratch directory, runs EXPORT over them inside
 * the test process, and reads the results back. The fixture's public fields are the input of a
 * run: each run copies them into a new session, so changes made between runs take effect in the
 * next one. What the run left in its context is copied out afterwards for the test to inspect.
 * Packets are checked by packing their parsed messages again and comparing bytes.
 */
#include "export/export_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "base/bytes.h"
#include "base/fatal.h"
#include "export/export_command.h"
#include "ftn/packet_reader.h"
#include "run/context.h"
#include "testing/packet_test_support.h"

namespace zv::export_testing {

using testing_support::list_names;
using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::write_file;

// The date is fixed, so equal arguments give equal bytes. The text is appended as it is, with no
// closing NUL or line end added.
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
  // The length is passed because the encoded header can hold NUL bytes, at which a string built
  // from the pointer alone would end.
  return std::string(reinterpret_cast<char*>(raw), sizeof raw) + text;
}

read_packet read_back_packet(const std::string& path) {
  read_packet p;
  packet_contents c = read_packet_file(system_disk(), path);
  p.header = c.header;
  p.messages = c.messages;
  std::string bytes = read_file(path);
  // Zeros stand in for the header to keep the offsets equal; the comparison below starts after
  // them.
  std::string rebuilt(PKT_HEADER_SIZE, '\0');
  for (const packed_msg& m : c.messages) append_packed_msg(m, rebuilt);
  rebuilt.append(PACKET_TERMINATOR, sizeof PACKET_TERMINATOR);
  // The order matters: the sizes are compared before the substr calls, so a file shorter than a
  // packet header never reaches them, where substr would throw.
  if (!c.opened || !c.header_complete) {
    p.error = "no header";
  } else if (c.outcome != packet_outcome::end) {
    p.error = "short packet or invalid data";
  } else if (rebuilt.size() != bytes.size() ||
             bytes.substr(PKT_HEADER_SIZE) != rebuilt.substr(PKT_HEADER_SIZE)) {
    p.error = "bytes after the terminator, or a message the reader did not see";
  } else {
    p.valid = true;
  }
  return p;
}

export_system::export_system() {
  archiver.action = [](const fake_processes::call& c) {
    std::ofstream(c.argv[c.argv.size() - 2], std::ios::binary | std::ios::app)
        << testing_support::read_file(c.argv.back());
  };
  // Must come before own(), which copies mail_dir into the new configuration.
  mail_dir = area_dir("NETMAIL");
  own({{1, 100, 1}, {1, 100, 9}});
}

// Starts from an empty configuration, so other settings a test made in config are lost: call this
// first. Each address needs at least three numbers; {1, 100, 1} becomes point 0.
void export_system::own(std::vector<std::vector<int>> addresses) {
  config = mailer_config{};
  config.mail_dir = mail_dir;
  for (const std::vector<int>& a : addresses)
    config.add_address(ftn_address{static_cast<int16_t>(a[0]), static_cast<int16_t>(a[1]),
                                   static_cast<int16_t>(a[2]),
                                   static_cast<int16_t>(a.size() > 3 ? a[3] : 0)});
  config.default_net = config.primary_net();
}

std::string export_system::area_dir(const std::string& name) {
  std::string d = root_ / name;
  make_dirs(d);
  return d;
}

void export_system::areas_file(const std::string& text) {
  write_file(root_ / "AREAS.BBS", "Test Board ! Test Sysop\r\n" + text);
}

void export_system::put(const std::string& dir, int number, const msg_spec& s,
                        const std::string& text) {
  put_raw(dir, number, message_bytes(s, text));
}

void export_system::put_raw(const std::string& dir, int number, const std::string& bytes) {
  write_file(message_path(dir, number), bytes);
}

// A file that ends with its header, or before it, gives an empty text.
std::string export_system::text_of(const std::string& dir, int number) const {
  std::string all = read_file(message_path(dir, number));
  return all.size() > MSG_HEADER_SIZE ? all.substr(MSG_HEADER_SIZE) : std::string();
}

msg_header export_system::header_of(const std::string& dir, int number) const {
  msg_header h;
  read_header(system_disk(), message_path(dir, number), h);
  return h;
}

std::vector<int> export_system::netmail_numbers() const {
  std::vector<int> out;
  for (const std::string& n : list_names(mail_dir)) {
    // Reads the leading digits, so "12.MSG" gives 12, and a name that starts with no number gives
    // 0 and is skipped.
    int v = std::atoi(n.c_str());
    if (v > 0) out.push_back(v);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int export_system::run(std::vector<std::string> args, disk* fs, int packet_limit) {
  std::vector<std::string> words = {root_ / "AREAS.BBS"};
  words.insert(words.end(), args.begin(), args.end());
  return run_words(std::move(words), fs, packet_limit);
}

int export_system::run_words(std::vector<std::string> args, disk* fs, int packet_limit) {
  session_state session;
  session.config = config;
  session.packet_dir = packet_dir;
  session.settings = settings;
  command_context ctx(fs ? *fs : system_disk(), session, archiver);
  std::vector<std::string> words = {"EXPORT"};
  words.insert(words.end(), args.begin(), args.end());
  testing::internal::CaptureStdout();
  int code;
  {
    // The block ends the run before anything is inspected: its destructor finishes the packets
    // still open, and does so while the output is still captured. The options live in the run, so
    // they are copied out inside the block.
    export_run run(ctx);
    // Set before the export starts, so that a test can force packets to be parked with just a few
    // links.
    run.packets.limit = packet_limit;
    try {
      code = export_configured(run, words);
    } catch (const fatal_exit& e) {
      code = static_cast<int>(e.code);
    }
    opts = run.opts;
  }
  config_after = ctx.config;
  areas_after = ctx.areas;
  out_ = testing::internal::GetCapturedStdout();
  return code;
}

}  // namespace zv::export_testing
