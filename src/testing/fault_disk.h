// A disk that passes everything to another one but fails chosen operations on cue:
// the n-th create, write, rename or remove, the n-th operation of any kind, every
// write past a byte budget (a full disk), or every open past a number of files open at
// once (a process out of descriptors). Tests use it to prove that a failure loses
// nothing.
#pragma once

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"
#include "testing/disk_wrapper.h"

namespace zv {

class fault_disk final : public disk_wrapper {
 public:
  explicit fault_disk(disk& inner) : disk_wrapper(inner) {}

  // Counters start at 1: fail_create_at = 1 fails the next create. 0 means never.
  int fail_create_at = 0;
  int fail_write_at = 0;
  int fail_rename_at = 0;
  int fail_remove_at = 0;
  // Fails the n-th operation of any kind that can fail, that one only: an open, a read,
  // a write, a seek, a truncate, a close, a remove, a rename or replace, making or
  // removing a directory.
  int fail_op_at = 0;
  // With fail_op_at: that operation and every one after it fail, as if the process had
  // been killed there (what it did before stays on the disk, nothing after reaches it).
  bool killed_at_fail = false;
  // Total bytes that writes may still put on the disk; -1 is unlimited.
  int64_t space_left = -1;
  // Files that may be open at once; an open past it fails with EMFILE. 0 is unlimited.
  int open_limit = 0;
  int files_open = 0;  // files handed out and not yet destroyed

  int creates = 0, writes = 0, renames = 0, removes = 0, ops = 0;
  std::string failed_op;  // what fail_op_at failed, and on which path

  std::unique_ptr<file> open(const std::string& path, open_mode mode) override;
  status remove(const std::string& path) override;
  status rename(const std::string& from, const std::string& to) override;
  // Counts as a rename (fail_rename_at applies).
  status replace(const std::string& from, const std::string& to) override;
  status copy_mode(const std::string& from, const std::string& to) override {
    return passed_on(inner_.copy_mode(from, to));
  }
  status make_directory(const std::string& path) override {
    if (!allow_op("make directory", path)) return failed_with(failed::make_directory, path, EIO);
    return passed_on(inner_.make_directory(path));
  }
  status remove_directory(const std::string& path) override {
    if (!allow_op("remove directory", path))
      return failed_with(failed::remove_directory, path, EIO);
    return passed_on(inner_.remove_directory(path));
  }

  // Called by the files this disk hands out.
  bool allow_write(size_t n);
  bool allow_op(std::string_view what, std::string_view path);

 private:
  // Records an injected failure with the reason `error`; returns false.
  bool injected(int error);
};

}  // namespace zv
