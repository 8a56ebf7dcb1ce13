// Fuzzes EXPORT over the stored messages of an area: selection above the high water
// mark, the Origin, SEEN-BY and PATH lines found and read in each message, the SEEN-BY
// merge, the rewrite of the stored message and the copies written for the linked
// systems (netmail, or packets with -o). The input gives a few message files (numbers,
// up to 600 bytes of header and text each) and picks a few switches.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "export/export_command.h"
#include "run/context.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::put_file(d + "/AREAS.BBS",
                       "Board ! Sysop\nAREA1 TECH 100/2 100/3 200/1\nAREA2 CHAT 100/2\n"
                       "AREA1 TECHALIAS 300/3\n");
    return d;
  }();
  FuzzedDataProvider in(data, size);
  zv::fuzz::fresh_directory(dir + "/AREA1");
  zv::fuzz::fresh_directory(dir + "/AREA2");
  zv::fuzz::fresh_directory(dir + "/MAIL");
  zv::fuzz::fresh_directory(dir + "/OUT");
  int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count; ++i) {
    int number = in.ConsumeIntegralInRange(1, 12);
    std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 600));
    std::string area = in.ConsumeBool() ? "/AREA1/" : "/AREA2/";
    zv::fuzz::put_file(dir + area + std::to_string(number) + ".MSG", bytes);
  }
  std::vector<std::string> words = {"EXPORT", "AREAS.BBS"};
  // -o writes packets into OUT without calling an archiver (-p alone only names the
  // directory: the copies would still be netmail).
  if (in.ConsumeBool()) words.insert(words.end(), {"-o", "OUT"});
  if (in.ConsumeBool()) words.push_back("-k");
  if (in.ConsumeBool()) words.push_back("-t");
  if (in.ConsumeBool()) words.push_back("-np");
  if (in.ConsumeBool())
    words.insert(words.end(), {"-s", std::to_string(in.ConsumeIntegralInRange(0, 3))});

  zv::session_state session;
  zv::command_context ctx(zv::system_disk(), session);
  ctx.config.addresses = {{1, 100, 1, 0}, {1, 100, 9, 0}};
  ctx.config.default_net = 100;
  ctx.config.mail_dir = dir + "/MAIL";
  zv::export_run run(ctx);
  try {
    zv::export_configured(run, words);
  } catch (const zv::fatal_exit&) {
  }
  return 0;
}
