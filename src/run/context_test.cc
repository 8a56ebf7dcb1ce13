#include "run/context.h"

#include <gtest/gtest.h>

#include <string>

#include "base/fatal.h"
#include "config/config_test_support.h"

namespace zv {
namespace {

using config_testing::mail_sys;

// The command's lines for a configuration that cannot be used, and its exit code.
class ReadMailerConfig : public config_testing::config_fixture {
 protected:
  // Runs read_mailer_config(ctx): the exit code it ends the command with (-1: none), its
  // console output in `out`.
  int read() {
    session_state session;
    session.settings.drives = drives;
    command_context ctx(fs, session);
    int code = -1;
    ::testing::internal::CaptureStdout();
    try {
      read_mailer_config(ctx);
    } catch (const fatal_exit& e) {
      code = static_cast<int>(e.code);
    }
    out = ::testing::internal::GetCapturedStdout();
    return code;
  }
  std::string out;
};

TEST_F(ReadMailerConfig, EachFailureHasItsLines) {
  testing_support::make_dirs(at("FIDO/MAIL"));
  struct row {
    std::string contents;  // "" means no MAIL.SYS at all
    std::string message;
  };
  const row rows[] = {
      // Neither file: where each was looked for, and why it could not be read.
      {"",
       "Can't find a SEAdog CONFIG.DOG, or a Fido MAIL.SYS file\n"
       "Looked for CONFIG.DOG in '__E__' (the current directory): No such file or directory\n"
       "Looked for MAIL.SYS in '__E__' (the current directory): No such file or directory\n"},
      {mail_sys(5, 107, 6, 108, "E:\\FIDO\\MAIL\\", "E:\\IN\\").substr(0, 173),
       "Can't read from MAIL.SYS\n"},
      {mail_sys(5, 107, 6, 108, "E:\\FIDO\\NOPE\\", "E:\\IN\\"),
       "The message path '__E__/FIDO/NOPE' doesn't exist\n"},
      {mail_sys(5, 107, 6, 108, "", ""), "The message path '' doesn't exist\n"},
      // paths without a NUL are taken over their whole 80 bytes, no further
      {std::string(174, 'Z'), "The message path '" + std::string(80, 'Z') + "' doesn't exist\n"},
  };
  for (const auto& r : rows) {
    if (!r.contents.empty()) write("MAIL.SYS", r.contents);
    std::string expected = r.message;
    for (auto p = expected.find("__E__"); p != std::string::npos; p = expected.find("__E__"))
      expected.replace(p, 5, tmp.path());
    EXPECT_EQ(read(), 2) << expected;
    EXPECT_EQ(out, expected);
  }
}

// The warnings of a configuration that can be used come before anything else the command
// says, once each.
TEST_F(ReadMailerConfig, WarningsArePrintedOnce) {
  write("CONFIG.DOG", "NET 100\nNODE 1:100/1\nAKA 1:2\n");
  EXPECT_EQ(read(), -1);
  EXPECT_EQ(out, "CONFIG.DOG line 3: '1:2' is not an address, ignored\n");
}

}  // namespace
}  // namespace zv
