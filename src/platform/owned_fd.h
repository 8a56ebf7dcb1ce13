// A file descriptor of the platform code, closed when it goes away.
#pragma once

#include <unistd.h>

#include <utility>

namespace zv {

struct owned_fd {
  int fd = -1;
  owned_fd() = default;
  explicit owned_fd(int f) : fd(f) {}
  owned_fd(const owned_fd&) = delete;
  owned_fd& operator=(const owned_fd&) = delete;
  ~owned_fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  // Hands the descriptor over to the caller, who closes it.
  int release() { return std::exchange(fd, -1); }
};

}  // namespace zv
