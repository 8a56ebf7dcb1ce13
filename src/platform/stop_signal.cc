#include "platform/stop_signal.h"

#include <csignal>
#include <initializer_list>

namespace zv {
namespace {

// The one mutable global of the program, and it must be one: a signal handler gets no
// argument through which it could reach a run's state, and it may touch nothing but a
// volatile sig_atomic_t. Everything else about stopping lives in the commands' own state.
volatile std::sig_atomic_t recorded_signal = 0;

extern "C" void record_stop_signal(int signal_number) {
  if (recorded_signal == 0) recorded_signal = signal_number;
}

}  // namespace

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = record_stop_signal;
  sigemptyset(&sa.sa_mask);
  // Interrupted reads, writes and waits go on: a signal must not turn into a failed write.
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
}

int stop_signal() { return recorded_signal; }

void clear_stop_signal() { recorded_signal = 0; }

const char* stop_signal_name(int signal_number) {
  switch (signal_number) {
    case SIGTERM: return "SIGTERM";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    default: return "signal";
  }
}

}  // namespace zv
