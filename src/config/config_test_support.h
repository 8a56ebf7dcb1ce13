// Shared set-up of the configuration tests: a scratch system directory that is also the
// current directory and drive E:, and a fresh command context on the real disk.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "front/context.h"
#include "platform/disk.h"
#include "platform/test_support.h"

namespace zv::config_testing {

class config_fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    start_dir_ = system_disk().current_directory();
    ASSERT_TRUE(system_disk().change_directory(tmp.path()));
    ::setenv("ZV_DRIVE_E", tmp.path().c_str(), 1);
    ::unsetenv("SEADOG");
  }
  void TearDown() override {
    ::unsetenv("ZV_DRIVE_E");
    ::unsetenv("SEADOG");
    system_disk().change_directory(start_dir_);
  }
  // A file of the system directory.
  std::string at(const std::string& name) const { return tmp / name; }
  void write(const std::string& name, const std::string& bytes) const {
    testing_support::write_file(at(name), bytes);
  }

  testing_support::scratch_dir tmp;
  session_state session;
  command_context ctx{system_disk(), session};

 private:
  std::string start_dir_;
};

}  // namespace zv::config_testing
