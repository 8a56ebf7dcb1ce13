// Fuzzes CHNGBITS as a whole: the attach messages it finds among the netmail messages
// (their headers, subjects naming archives, sizes), and the requests of its request
// file, each of which rewrites the waiting attach message of a destination. The input
// gives a few netmail message files (numbers, up to 300 bytes each) and the request file.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "arcmail/chngbits_command.h"
#include "base/fatal.h"
#include "msgstore/msg_dir.h"
#include "run/context.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::put_file(d + "/CONFIG.DOG", "NET 100\nNODE 100/1\nMAIL MAIL\n");
    return d;
  }();
  FuzzedDataProvider in(data, size);
  zv::fuzz::fresh_directory(dir + "/MAIL");
  int count = in.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < count; ++i) {
    int number = in.ConsumeIntegralInRange(1, 30);
    std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 300));
    zv::fuzz::put_file(dir + "/MAIL/" + std::to_string(number) + ".MSG", bytes);
  }
  size_t before = zv::list_message_numbers(zv::system_disk(), dir + "/MAIL").size();
  zv::fuzz::put_file(dir + "/REQUESTS", in.ConsumeRemainingBytesAsString());
  std::vector<std::string> words = {"CHNGBITS", "=REQUESTS"};
  zv::session_state session;
  zv::command_context ctx(zv::system_disk(), session);
  try {
    if (zv::chngbits_command(ctx, words) != 0) __builtin_trap();
  } catch (const zv::fatal_exit&) {
  }
  // CHNGBITS rewrites attach messages that wait; it never adds or removes one.
  if (zv::list_message_numbers(zv::system_disk(), dir + "/MAIL").size() != before) __builtin_trap();
  return 0;
}
