// SIGTERM, SIGINT and SIGHUP ask a run to stop; they do not end it on the spot.
//
// The handler only records which signal came. The commands look at the record at the
// points where stopping loses nothing (between packets, between messages of an area
// scan, between areas), finish what they promise there and end; the process then ends
// with the exit code of that signal. A second signal changes nothing: the run is already
// on its way out. SIGKILL cannot be caught; a run killed by it is finished by the next
// run, as before.
//
// SIGPIPE is caught and does nothing: a closed standard output or log ends that output,
// not the run (`zv IMPORT | head -1` tosses every packet).
#pragma once

namespace zv {

// Installs the handlers (the stop signals and SIGPIPE). Called once by the process entry.
void catch_stop_signals();
// The signal that asked the run to stop, 0 while none has.
int stop_signal();
// Waits until `fd` has something to read (or its end); false, without waiting, when a
// stop signal has come or comes meanwhile: a terminal or pipe that sends nothing does
// not keep a stopped run from ending.
bool wait_readable_unless_stopped(int fd);
// The same for room to write.
bool wait_writable_unless_stopped(int fd);
// Forgets a recorded signal (for tests that raise one).
void clear_stop_signal();
// A short name of a stop signal: "SIGTERM", "SIGINT", "SIGHUP".
const char* stop_signal_name(int signal_number);

}  // namespace zv
