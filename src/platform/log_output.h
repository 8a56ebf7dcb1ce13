// What the run log needs of the operating system: a copy of everything written to
// standard output, a file that only grows, the local time in ISO 8601 form and the
// process id.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace zv {

// Receives the bytes the program writes to standard output, as they reach the console.
class console_listener {
 public:
  virtual ~console_listener() = default;
  virtual void console_bytes(std::string_view bytes) = 0;
};

// While it lives, standard output is a stream that writes to the console the same bytes
// in the same order as before (also relative to outside programs, which inherit the
// console itself), flushed at every line end, and hands each written block to the
// listener as well. The destructor flushes and puts the plain
// standard output back.
class console_tee {
 public:
  explicit console_tee(console_listener& listener);
  ~console_tee();
  console_tee(const console_tee&) = delete;
  console_tee& operator=(const console_tee&) = delete;
  // False when the copying stream could not be set up; standard output is then untouched.
  bool active() const { return stream_ != nullptr; }

 private:
  console_listener& listener_;
  std::FILE* saved_ = nullptr;
  std::FILE* stream_ = nullptr;
  friend struct console_tee_access;
};

// A file opened for appending only. Every line is written with one call, so the lines of
// two runs that share the file never mix within a line.
class append_file {
 public:
  // nullptr when the file cannot be opened or created; `error` then holds the errno
  // (ELOOP: the path is a symbolic link, which is not followed).
  static std::unique_ptr<append_file> open(const std::string& path, int& error);
  struct opened;  // only open() can name it
  append_file(const opened&, int fd) : fd_(fd) {}
  ~append_file();
  append_file(const append_file&) = delete;
  append_file& operator=(const append_file&) = delete;
  // Writes `line` and a line feed; false when the write failed or was short.
  bool write_line(std::string_view line);
  // The errno of the last failed write_line.
  int last_error() const { return error_; }

 private:
  int fd_;
  int error_ = 0;
};

// "2026-12-22T09:54:47+01:00": the local time of `unix_seconds` with its UTC offset.
std::string iso8601_local(int64_t unix_seconds);

// The id of this process.
long process_id();

}  // namespace zv
