// Fuzzes RENUM over what the board leaves on disk: the message files of an area (their
// numbers, headers, links and sizes; short and empty files occur), the area's LASTREAD
// file and the user list USER.BBS, under a command line of actions and switches that the
// input picks. The area is named by its Fido number (SYSTEM1.BBS) or by its directory.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "msgstore/msg_dir.h"
#include "renum/renum_command.h"
#include "run/context.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::put_file(d + "/SYSTEM1.BBS", zv::fuzz::system_record(d + "/AREA1"));
    return d;
  }();
  const std::string area = dir + "/AREA1";
  FuzzedDataProvider in(data, size);
  zv::fuzz::fresh_directory(area);
  int count = in.ConsumeIntegralInRange(0, 16);
  for (int i = 0; i < count; ++i) {
    int number = in.ConsumeIntegralInRange(1, 60);
    std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 230));
    zv::fuzz::put_file(zv::message_path(area, number), bytes);
  }
  zv::fuzz::put_file(area + "/LASTREAD", in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 6)));
  zv::fuzz::put_file(dir + "/USER.BBS", in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 400)));
  size_t files_before = zv::list_message_numbers(zv::system_disk(), area).size();

  std::vector<std::string> words = {"RENUM"};
  auto num = [&](int lo, int hi) { return std::to_string(in.ConsumeIntegralInRange(lo, hi)); };
  int actions = in.ConsumeIntegralInRange(1, 6);
  for (int a = 0; a < actions && in.remaining_bytes() > 0; ++a) {
    std::string where = in.ConsumeBool() ? "1" : area;
    switch (in.ConsumeIntegralInRange(0, 11)) {
      case 0: words.insert(words.end(), {"-K", where}); break;
      case 1: words.insert(words.end(), {"-D", num(-5, 20000), where}); break;
      case 2: words.insert(words.end(), {"-N", num(-3, 20), num(-3, 20), where}); break;
      case 3:
      case 4: words.insert(words.end(), {"/r", where}); break;
      case 5: words.push_back("-O"); break;
      case 6: words.push_back("-B"); break;
      case 7: words.push_back("-E"); break;
      case 8: words.push_back("-Z"); break;
      case 9: words.push_back("-Q"); break;
      case 10: words.insert(words.end(), {"-M", num(-10, 100000)}); break;
      default: words.push_back(in.ConsumeRandomLengthString(8)); break;
    }
  }
  zv::session_state session;
  zv::command_context ctx(zv::system_disk(), session);
  try {
    zv::renum_command(ctx, words);
  } catch (const zv::fatal_exit&) {
  }
  if (zv::system_disk().current_directory() != dir) __builtin_trap();  // back where it began
  // RENUM kills and renames; it never makes a message file.
  if (zv::list_message_numbers(zv::system_disk(), area).size() > files_before) __builtin_trap();
  return 0;
}
