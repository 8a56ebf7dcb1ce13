#include "platform/log_output.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace zv {

struct console_tee_access {
  // The copying stream's write function: the console first, then the listener. A console
  // that refuses the bytes (closed, or a full pipe) does not keep them from the log.
  static ssize_t write(void* cookie, const char* buf, size_t n) {
    auto* tee = static_cast<console_tee*>(cookie);
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::write(STDOUT_FILENO, buf + done, n - done);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) break;
      done += static_cast<size_t>(r);
    }
    tee->listener_.console_bytes(std::string_view(buf, n));
    return static_cast<ssize_t>(n);
  }
};

console_tee::console_tee(console_listener& listener) : listener_(listener) {
  std::fflush(stdout);
  cookie_io_functions_t io{};
  io.write = &console_tee_access::write;
  std::FILE* s = ::fopencookie(this, "w", io);
  if (!s) return;
  // By line, also when standard output is a file or a pipe: each line then reaches the
  // listener when it is written, and the log stamps it with its own time. The console
  // gets the same bytes in the same order, in more but smaller writes.
  if (std::setvbuf(s, nullptr, _IOLBF, BUFSIZ) != 0) {
    std::fclose(s);
    return;
  }
  saved_ = stdout;
  stream_ = s;
  stdout = s;
}

console_tee::~console_tee() {
  if (!stream_) return;
  std::fflush(stream_);
  stdout = saved_;
  std::fclose(stream_);
}

struct append_file::opened {};

std::unique_ptr<append_file> append_file::open(const std::string& path, int& error) {
  // A symbolic link is not followed (nor its missing target made), and the open does
  // not wait: a FIFO without a reader is refused at once (ENXIO) instead of holding
  // the run. Writes then wait as usual.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK,
                  0666);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = errno;
    ::close(fd);
    return nullptr;
  }
  error = 0;
  return std::make_unique<append_file>(opened{}, fd);
}

append_file::~append_file() { ::close(fd_); }

bool append_file::write_line(std::string_view line) {
  std::string out(line);
  out += '\n';
  for (;;) {
    ssize_t r = ::write(fd_, out.data(), out.size());
    if (r < 0 && errno == EINTR) continue;
    if (r == static_cast<ssize_t>(out.size())) return true;
    error_ = r < 0 ? errno : ENOSPC;  // a short write: no room for the rest
    return false;
  }
}

std::string iso8601_local(int64_t unix_seconds) {
  time_t t = static_cast<time_t>(unix_seconds);
  struct tm tm {};
  localtime_r(&t, &tm);
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  off = std::labs(off);
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, sign, off / 60,
                off % 60);
  return buf;
}

long process_id() { return static_cast<long>(::getpid()); }

}  // namespace zv
