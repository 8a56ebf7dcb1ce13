// Shared set-up of the configuration tests: a scratch system directory that is the current
// directory of the disk the readers get (a real one) and drive E:, and fresh configuration
// records.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/bytes.h"
#include "config/area_table.h"
#include "config/mailer_config.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv::config_testing {

// A SYSTEM*.BBS record (206 bytes) whose message path is `path`.
inline std::string system_bbs(const std::string& path) {
  std::string rec(206, '\0');
  rec.replace(4, path.size(), path);
  return rec;
}

// A MAIL.SYS record (174 bytes): the primary and second addresses and the message and
// file paths.
inline std::string mail_sys(int node, int net, int alt_node, int alt_net, const std::string& mail,
                     const std::string& files) {
  std::string rec(174, '\0');
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  put_i16(p + 0, static_cast<int16_t>(node));
  put_i16(p + 168, static_cast<int16_t>(net));
  put_i16(p + 170, static_cast<int16_t>(alt_node));
  put_i16(p + 172, static_cast<int16_t>(alt_net));
  rec.replace(8, std::min<size_t>(mail.size(), 80), mail.substr(0, 80));
  rec.replace(88, std::min<size_t>(files.size(), 80), files.substr(0, 80));
  return rec;
}

// `n` bytes of a fixed pseudo-random sequence picked by `seed`: a file damaged at random,
// the same on every run.
inline std::string noise_bytes(uint32_t seed, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out += static_cast<char>((seed >> 16) & 0xFF);
  }
  return out;
}

// Drive E: of the paths the readers are given is the system directory.
inline drive_map drive_e(const std::string& dir) {
  drive_map m;
  m.roots['E' - 'A'] = dir;
  return m;
}

class config_fixture : public ::testing::Test {
 protected:
  // A file of the system directory.
  std::string at(const std::string& name) const { return tmp / name; }
  void write(const std::string& name, const std::string& bytes) const {
    testing_support::write_file(at(name), bytes);
  }

  testing_support::scratch_dir tmp;
  rooted_disk home{tmp.path()};
  disk& fs = home;
  drive_map drives = drive_e(tmp.path());
  mailer_config config;
  area_table areas;
  area_titles titles;
};

}  // namespace zv::config_testing
