// Fuzzes the IMPORT command over a received packet: the sweep of the inbound, the
// header and password checks, each packed message tossed as netmail, routed mail or
// echomail (its AREA line, the duplicate ring, the filing into an area), bad and short
// packets and the .BAD rename; the echomail lying in the netmail directory; and the
// AreaFix robot over the netmail, which changes the areas file (written anew for every
// input) and the rescan queue. The
// input picks the date conversion and the duplicate ring size, gives up to three netmail
// message files and the packet (the rest of the input).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/fatal.h"
#include "import/import_command.h"
#include "run/context.h"
#include "testing/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string dir = [] {
    const std::string& d = zv::fuzz::scratch_dir();
    zv::fuzz::put_file(d + "/CONFIG.DOG",
                       "NET 100\nNODE 100/1\nAKA 1:100/9\nMAIL MAIL\nFILES IN\n");
    return d;
  }();
  zv::fuzz::put_file(dir + "/AREAS.BBS",
                     "Board ! Sysop\n-PASSWORD 100/3 SECRET\nTECH TECHTALK 100/2 100/3\n"
                     "CHAT CHATTER 100/2\nTECH TECHALIAS 200/1\nPASS PASSTHRU 100/2\n"
                     "ROUTE ROUTETHRU\nBAD BAD_MSGS\n-AREAFIX=100/2 Secret A\n"
                     "-AREAGROUP=A CHATTER\n-AREAFIXPACKER=ZIP zip -j\n-AREAFIXPACKER=NONE\n");
  zv::fuzz::put_file(dir + "/AREAS.BBS.rescan", "");
  FuzzedDataProvider in(data, size);
  for (const char* sub : {"/IN", "/MAIL", "/TECH", "/CHAT", "/PASS", "/ROUTE", "/BAD"})
    zv::fuzz::fresh_directory(dir + sub);
  std::vector<std::string> words = {"IMPORT", "AREAS.BBS"};
  switch (in.ConsumeIntegralInRange(0, 2)) {
    case 1: words.push_back("-O"); break;
    case 2: words.push_back("-N"); break;
    default: break;
  }
  if (in.ConsumeBool())
    words.insert(words.end(), {"-D", std::to_string(in.ConsumeIntegralInRange(0, 20))});
  if (in.ConsumeBool()) words.insert(words.end(), {"-F", "AREAS.LST"});
  // A second packet now and then, so that the duplicate ring meets a filled area.
  if (in.ConsumeBool()) {
    std::string first = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 2000));
    zv::fuzz::put_file(dir + "/IN/00000001.PKT", first);
  }
  // Messages lying in the netmail directory: the netmail-area pass moves echomail among
  // them into its areas.
  int lying = in.ConsumeIntegralInRange(0, 3);
  for (int i = 0; i < lying; ++i) {
    int number = in.ConsumeIntegralInRange(1, 9);
    std::string bytes = in.ConsumeBytesAsString(in.ConsumeIntegralInRange(0, 400));
    zv::fuzz::put_file(dir + "/MAIL/" + std::to_string(number) + ".MSG", bytes);
  }
  zv::fuzz::put_file(dir + "/IN/00000002.PKT", in.ConsumeRemainingBytesAsString());

  zv::session_state session;
  zv::command_context ctx(zv::system_disk(), session);
  try {
    int r = zv::import_command(ctx, words);
    if (r != 0 && r != 1) __builtin_trap();
  } catch (const zv::fatal_exit&) {
  }
  return 0;
}
