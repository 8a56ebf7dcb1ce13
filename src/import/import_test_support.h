// Shared pieces of the import tests: packets built in memory, and a scratch system
// (netmail, inbound and area directories, CONFIG.DOG, AREAS.BBS) that is also the
// current directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "import/import_run.h"
#include "platform/disk.h"
#include "run/context.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv::import_testing {

// The bytes of a packet: header, messages, and (unless told otherwise) the terminator.
inline std::string packet_bytes(const pkt_header& h, const std::vector<packed_msg>& msgs,
                                bool terminator = true) {
  uint8_t raw[PKT_HEADER_SIZE];
  encode_pkt_header(h, raw);
  std::string out(reinterpret_cast<const char*>(raw), sizeof raw);
  for (const auto& m : msgs) append_packed_msg(m, out);
  if (terminator) out.append(PACKET_TERMINATOR, 2);
  return out;
}

// A packet header from orig to dest.
inline pkt_header header_from(int16_t orig_net, int16_t orig_node, int16_t dest_net,
                              int16_t dest_node, const std::string& password = "") {
  pkt_header h;
  h.orig_net = orig_net;
  h.orig_node = orig_node;
  h.dest_net = dest_net;
  h.dest_node = dest_node;
  for (size_t i = 0; i < password.size() && i < 8; ++i)
    h.password[i] = static_cast<uint8_t>(password[i]);
  return h;
}

inline packed_msg message(const std::string& text, const std::string& subject = "Subject",
                          const std::string& from = "Sender Name", const std::string& to = "All",
                          const std::string& date = "05 Mar 89 14:22:07") {
  packed_msg m;
  m.orig_net = 100;
  m.orig_node = 2;
  m.dest_net = 100;
  m.dest_node = 1;
  m.date_time = date;
  m.to_user = to;
  m.from_user = from;
  m.subject = subject;
  m.text = text;
  return m;
}

// A fixed start of the run: Tuesday 22 Dec 2026 14:05:09.
inline local_time fixed_start() {
  local_time t;
  t.year = 126;
  t.month = 11;
  t.day = 22;
  t.hour = 14;
  t.minute = 5;
  t.second = 9;
  t.weekday = 2;
  return t;
}

// One run of IMPORT's pieces over a disk, with the configuration and the areas read.
struct import_system {
  explicit import_system(disk& fs) : ctx(fs, session), run(ctx) {
    read_mailer_config(ctx);
    EXPECT_TRUE(read_areas_file(ctx, "AREAS.BBS").ok());
    run.start = fixed_start();
    reset_dup_ring(run.dups, run.opts.dups_window);
  }
  session_state session;
  command_context ctx;
  import_run run;
};

// A stored message split into its header and text.
struct stored_message {
  msg_header header;
  std::string text;
  bool present = false;
};
inline stored_message read_stored(const std::string& path) {
  stored_message m;
  std::string bytes = testing_support::read_file(path);
  if (bytes.size() < MSG_HEADER_SIZE) return m;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(bytes.data()), MSG_HEADER_SIZE),
                m.header);
  m.text = bytes.substr(MSG_HEADER_SIZE);
  m.present = true;
  return m;
}

// Console output of `fn`.
template <class F>
std::string console_of(F&& fn) {
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  fn();
  std::fflush(stdout);
  return ::testing::internal::GetCapturedStdout();
}

// A system 100/1 (second address 100/9) with MAIL/, INBOUND/ and the areas of
// `area_lines` ("DIR TAG nodes..." lines after the board line; directories are made), in
// a scratch directory that `home`, the disk the commands get, has as its current one.
class import_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_support::make_dirs(tmp / "MAIL");
    testing_support::make_dirs(tmp / "INBOUND");
    write("CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nAKA 100/9\r\nMAIL MAIL\r\nFILES INBOUND\r\n");
  }
  void areas(const std::vector<std::string>& lines, const std::string& extra_options = "") {
    std::string text = "Test Board ! Sysop Name\r\n" + extra_options;
    for (const auto& l : lines) {
      testing_support::make_dirs(tmp / l.substr(0, l.find(' ')));
      text += l + "\r\n";
    }
    write("AREAS.BBS", text);
  }
  std::string at(const std::string& name) const { return tmp / name; }
  void write(const std::string& name, const std::string& bytes) const {
    testing_support::write_file(at(name), bytes);
  }
  std::string read(const std::string& name) const { return testing_support::read_file(at(name)); }
  bool exists(const std::string& name) const { return testing_support::file_exists(at(name)); }
  // Removes every file of a directory of the system.
  void clear(const std::string& dir) const {
    if (!system_disk().is_directory(at(dir))) return;
    for (const auto& n : names(dir)) (void)system_disk().remove(at(dir + "/" + n));
  }
  // Names in a directory of the system, sorted.
  std::vector<std::string> names(const std::string& dir) const {
    return testing_support::list_names(at(dir));
  }

  testing_support::scratch_dir tmp;
  rooted_disk home{tmp.path()};
};

}  // namespace zv::import_testing
