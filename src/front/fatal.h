// A fatal error: the command has printed its message; the process ends with `code`.
// Thrown instead of exiting so that open files are closed and buffers released on the
// way out to the dispatcher.
#pragma once

namespace zv {

struct fatal_exit {
  int code;
};

}  // namespace zv
