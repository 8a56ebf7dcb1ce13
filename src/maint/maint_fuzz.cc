// Fuzzes MAINT over its -f file of area names and the messages it loads: name
// resolution (area numbers, tags, directories), the message table, the duplicate kill
// and the reply-chain linking. The input gives a few message files of the area (their
// numbers and up to 400 bytes each, so short and odd headers and texts with MSGID and
// REPLY lines occur), the -n switch, and the -f file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "maint/maint_command.h"
#include "run/context.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::put_file(d + "/CONFIG.DOG", "NET 100\nNODE 100/5\n");
    zv::fuzz::put_file(d + "/AREAS.BBS",
                       "Board ! Sysop\nAREA1 TECH 100/1\nAREA2 CHAT 100/1\n"
                       "AREA1 TECHALIAS 100/2\n");
    zv::fuzz::put_file(d + "/SYSTEM1.BBS", zv::fuzz::system_record(d + "/AREA1"));
    zv::fuzz::fresh_directory(d + "/AREA2");
    return d;
  }();
  FuzzedDataProvider in(data, size);
  zv::fuzz::fresh_directory(dir + "/AREA1");
  int count = in.ConsumeIntegralInRange(0, 12);
  for (int i = 0; i < count; ++i) {
    int number = in.ConsumeIntegralInRange(1, 40);
    std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 400));
    zv::fuzz::put_file(dir + "/AREA1/" + std::to_string(number) + ".MSG", bytes);
  }
  bool mark_only = in.ConsumeBool();
  std::string names = in.ConsumeRemainingBytesAsString();
  // Names stay inside the scratch directory: no path separators.
  for (char& c : names)
    if (c == '/' || c == '\\' || c == ':') c = '_';
  zv::fuzz::put_file(dir + "/NAMES.LST", names);

  std::vector<std::string> words = {"MAINT"};
  if (mark_only) words.push_back("-n");
  words.insert(words.end(), {"-f", "NAMES.LST", "+AREAS.BBS"});
  zv::session_state session;
  zv::command_context ctx(zv::system_disk(), session);
  try {
    int r = zv::maint_command(ctx, words);
    if (r != 0 && r != 1) __builtin_trap();
  } catch (const zv::fatal_exit&) {
  }
  return 0;
}
