// Shared set-up of the MAINT tests: a scratch system directory (the current directory,
// with CONFIG.DOG and an areas file), stored messages written from a few fields, and a
// disk that refuses to open chosen files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "base/fatal.h"
#include "config/config_test_support.h"
#include "ftn/msg_header.h"
#include "maint/maint_command.h"
#include "platform/disk.h"
#include "testing/disk_wrapper.h"
#include "testing/test_support.h"

namespace zv::maint_testing {

// The fields of a stored message that MAINT looks at, and its text.
struct msg_spec {
  int number;
  std::string from = "Bob Smith";
  std::string to = "All";
  std::string subject = "Hello";
  std::string date = "05 Jan 88 14:07:09";
  int16_t reply_to = 0;
  int16_t next_reply = 0;
  uint16_t attribute = 0;
  std::string text = "Text\r";
};

inline std::string header_bytes(const msg_spec& m) {
  msg_header h;
  set_field(h.from_user, m.from);
  set_field(h.to_user, m.to);
  set_field(h.subject, m.subject);
  set_field(h.date_time, m.date);
  h.reply_to = m.reply_to;
  h.next_reply = m.next_reply;
  h.attribute = m.attribute;
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(h, raw);
  return std::string(reinterpret_cast<const char*>(raw), sizeof raw);
}

inline msg_header header_of(const std::string& path) {
  std::string bytes = testing_support::read_file(path);
  bytes.resize(MSG_HEADER_SIZE, '\0');
  msg_header h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(bytes.data()), MSG_HEADER_SIZE),
                h);
  return h;
}

// Passes everything to another disk but refuses to open the files whose path ends in
// one of `refused` (every mode, or only read_write when `only_rewrites` is set).
class refusing_disk final : public disk_wrapper {
 public:
  explicit refusing_disk(disk& inner) : disk_wrapper(inner) {}
  std::set<std::string> refused;
  bool only_rewrites = false;

  std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
    for (const auto& r : refused)
      if (path.size() >= r.size() && path.compare(path.size() - r.size(), r.size(), r) == 0 &&
          (!only_rewrites || mode == open_mode::read_write)) {
        set_last_error(EACCES);
        return nullptr;
      }
    return disk_wrapper::open(path, mode);
  }
};

constexpr const char* HEADING = "Performing Maintenance on Messages in Zelvanor System:\n\n";

// What MAINT prints for one directory, with the lines of the duplicate pass and of the
// link pass.
inline std::string dir_block(const std::string& dir, int count, const std::string& kills = "",
                             const std::string& links = "") {
  return "\nLoading messages for directory " + dir + " ...\n    Sorting " + std::to_string(count) +
         " messages...\n" + kills + "    Re-sorting for reply chains...\n" + links +
         "    Message base cleanup completed\n";
}

class maint_fixture : public config_testing::config_fixture {
 protected:
  void SetUp() override {
    config_fixture::SetUp();
    write("CONFIG.DOG", "NET 107\nNODE 5\n");
    testing_support::make_dirs(at("A"));
    write("AREAS.BBS", "Board ! Sysop\nA AREA_A 107/1\n");
  }

  // Runs MAINT with `words` (word 0 is the function name) on a fresh command context, as
  // the dispatcher does; returns the exit code and leaves the output in `out`.
  int run(std::vector<std::string> words) { return run(std::move(words), home); }
  int run(std::vector<std::string> words, disk& fs) {
    session.settings.drives = drives;
    command_context c(fs, session);
    ::testing::internal::CaptureStdout();
    int rc;
    try {
      rc = maint_command(c, words);
    } catch (const fatal_exit& e) {
      rc = static_cast<int>(e.code);
    }
    out = ::testing::internal::GetCapturedStdout();
    return rc;
  }
  std::string out;
  session_state session;

  void put(const std::string& dir, const msg_spec& m, const std::string& text = "Text\r") {
    testing_support::make_dirs(at(dir));
    testing_support::write_file(at(dir + "/" + std::to_string(m.number) + ".MSG"),
                                header_bytes(m) + text);
  }
  void put_all(const std::string& dir, const std::vector<msg_spec>& msgs) {
    for (const auto& m : msgs) put(dir, m);
  }
  bool has(const std::string& dir, int number) const {
    return testing_support::file_exists(at(dir + "/" + std::to_string(number) + ".MSG"));
  }
  msg_header header(const std::string& dir, int number) const {
    return header_of(at(dir + "/" + std::to_string(number) + ".MSG"));
  }
};

}  // namespace zv::maint_testing
