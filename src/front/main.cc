// zv: the process entry.
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "front/dispatch.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "platform/stop_signal.h"

// Skips the program name. With argc at 0 both ends of the range are argv, so the list is empty
// instead of starting past its end.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  zv::catch_stop_signals();
  int code = 2;
  try {
    code = zv::run_zv(zv::system_disk(), std::move(args), zv::settings_from_environment(),
                      zv::system_processes());
  } catch (const std::bad_alloc&) {
    // bad_alloc also derives from std::exception, so its handler has to come first.
    std::printf("Out of memory - aborting\n");
    code = 2;
  } catch (const std::exception& e) {
    std::printf("Internal error: %s - aborting\n", e.what());
    code = 2;
  }
  std::fflush(stdout);
  return code;
}
