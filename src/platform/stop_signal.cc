#include "platform/stop_signal.h"

#include <poll.h>

#include <cerrno>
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

// SIGPIPE does nothing: a write to a console or log pipe whose reader has gone fails
// with EPIPE, and the run goes on without that output. A handler rather than SIG_IGN,
// so that the archivers the run starts get the default action back at exec.
extern "C" void ignore_broken_pipe(int) {}

}  // namespace

void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = record_stop_signal;
  sigemptyset(&sa.sa_mask);
  // Interrupted reads, writes and waits go on: a signal must not turn into a failed write.
  sa.sa_flags = SA_RESTART;
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaction(s, &sa, nullptr);
  sa.sa_handler = ignore_broken_pipe;
  sigaction(SIGPIPE, &sa, nullptr);
}

int stop_signal() { return recorded_signal; }

namespace {

bool wait_ready_unless_stopped(int fd, short events) {
  // The stop signals are blocked from the look at the record until ppoll waits with
  // them let through again, so that one coming in between still ends the wait.
  sigset_t stops, before;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &before);
  bool ready = true;
  for (;;) {
    if (recorded_signal != 0) {
      ready = false;
      break;
    }
    pollfd p{fd, events, 0};
    if (::ppoll(&p, 1, nullptr, &before) >= 0 || errno != EINTR) break;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  return ready;
}

}  // namespace

bool wait_readable_unless_stopped(int fd) { return wait_ready_unless_stopped(fd, POLLIN); }

bool wait_writable_unless_stopped(int fd) { return wait_ready_unless_stopped(fd, POLLOUT); }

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
