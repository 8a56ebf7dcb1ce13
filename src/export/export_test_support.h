// A small system in a scratch directory for the EXPORT tests: own addresses, an areas
// file, area directories with messages, a netmail directory, and a run of the command
// with its console output captured.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "export/export_run.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "platform/disk.h"
#include "run/context.h"
#include "testing/fake_processes.h"
#include "testing/test_support.h"

namespace zv::export_testing {

struct msg_spec {
  std::string from = "Local User";
  std::string to = "All";
  std::string subject = "Subject";
  uint16_t attribute = MSG_LOCAL;
  int16_t orig_net = 100, orig_node = 1;
  int16_t dest_net = 0, dest_node = 0;
  int16_t reply_to = 0;
};

// A message written here by its local user, the fixture most tests start from.
inline const msg_spec LOCAL{};

std::string message_bytes(const msg_spec& s, const std::string& text);

inline bool contains(const std::string& hay, const std::string& needle) {
  return hay.find(needle) != std::string::npos;
}

// Reads a packet back through IMPORT's reader and checks that it is whole: a header,
// packed messages, the terminator, and nothing after it. Fills `error` otherwise.
struct read_packet {
  bool valid = false;
  std::string error;
  pkt_header header;
  std::vector<packed_msg> messages;
};
read_packet read_back_packet(const std::string& path);

class export_system {
 public:
  export_system();
  std::string root() const { return root_.path(); }
  std::string path(const std::string& name) const { return root_ / name; }
  // Own addresses, primary first: zone, net, node and, for a point, its number.
  void own(std::vector<std::vector<int>> addresses);
  // Creates the directory and returns its path.
  std::string area_dir(const std::string& name);
  void areas_file(const std::string& text);  // first line "Board ! Sysop Name" is added
  void put(const std::string& dir, int number, const msg_spec& s, const std::string& text);
  void put_raw(const std::string& dir, int number, const std::string& bytes);
  std::string text_of(const std::string& dir, int number) const;  // after the header
  msg_header header_of(const std::string& dir, int number) const;
  // Numbers of the netmail directory, ascending.
  std::vector<int> netmail_numbers() const;
  // Runs EXPORT with the areas file and the arguments after it; fills out().
  int run(std::vector<std::string> args, disk* fs = nullptr, int packet_limit = 200);
  // Runs EXPORT with exactly these words after the command name.
  int run_words(std::vector<std::string> args, disk* fs = nullptr, int packet_limit = 200);
  const std::string& out() const { return out_; }
  mailer_config config;
  std::string mail_dir;
  std::string packet_dir;  // the session's packet directory ("dir/"), empty: current
  export_options opts;     // the options the last run ran with
  // The configuration records as the last run left them.
  mailer_config config_after;
  area_table areas_after;
  process_settings settings;
  // The archivers of -a: by default one that appends the packet (its last word) to the
  // archive (the word before it), as "cat PACKET >> ARCHIVE" would, starting no process.
  fake_processes archiver;

 private:
  testing_support::scratch_dir root_;
  std::string out_;
};

}  // namespace zv::export_testing
