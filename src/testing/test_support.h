// Helpers for the tests: a scratch directory that is removed afterwards, and whole-file
// reads and writes, so that tests need no operating-system calls of their own.
#pragma once

#include <string>
#include <vector>

namespace zv::testing_support {

class scratch_dir {
 public:
  scratch_dir();
  ~scratch_dir();
  scratch_dir(const scratch_dir&) = delete;
  scratch_dir& operator=(const scratch_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);  // "" when missing
bool file_exists(const std::string& path);
// Whether another process can take the lock of the first byte of `path` right now (as a
// JAM reader locks a base).
bool another_process_can_lock(const std::string& path);
void make_dirs(const std::string& path);
// Names in a directory (not recursive), sorted.
std::vector<std::string> list_names(const std::string& dir);

// The text of a message zv wrote after the TZUTC, CHRS and PID lines that open it (any
// offset, the charset `charset`); "missing kludge lines: " and the whole text when they
// are not there, so that a comparison shows it.
std::string after_written_kludges(const std::string& text, const std::string& charset = "CP437 2");

// Runs the built zv binary with `args` in directory `cwd`, with extra environment
// settings "NAME=value"; returns its exit code and puts its standard output in `out`.
// The locale variables are cleared first, so that the charset zv writes is the same on
// every machine unless `env` sets one.
int run_zv_binary(const std::vector<std::string>& args, const std::string& cwd, std::string& out,
                  const std::vector<std::string>& env = {});

}  // namespace zv::testing_support
