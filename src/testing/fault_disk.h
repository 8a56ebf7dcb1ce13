// A disk that passes everything to another one but fails chosen operations on cue:
// the n-th create, the n-th write, the n-th rename, or every write past a byte budget
// (a full disk). Tests use it to prove that a failure loses nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace zv {

class fault_disk final : public disk {
 public:
  explicit fault_disk(disk& inner) : inner_(inner) {}

  // Counters start at 1: fail_create_at = 1 fails the next create. 0 means never.
  int fail_create_at = 0;
  int fail_write_at = 0;
  int fail_rename_at = 0;
  int fail_remove_at = 0;
  // Total bytes that writes may still put on the disk; -1 is unlimited.
  int64_t space_left = -1;

  int creates = 0, writes = 0, renames = 0, removes = 0;

  std::unique_ptr<file> open(const std::string& path, open_mode mode) override;
  bool remove(const std::string& path) override;
  bool rename(const std::string& from, const std::string& to) override;
  // Counts as a rename (fail_rename_at applies).
  bool replace(const std::string& from, const std::string& to) override;
  int64_t file_size(const std::string& path) override { return inner_.file_size(path); }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool is_directory(const std::string& path) override { return inner_.is_directory(path); }
  bool make_directory(const std::string& path) override { return inner_.make_directory(path); }
  bool remove_directory(const std::string& path) override { return inner_.remove_directory(path); }
  std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                              bool want_size) override {
    return inner_.list(pattern_path, filter, want_size);
  }
  std::string resolve(const std::string& path) override { return inner_.resolve(path); }
  std::string current_directory() override { return inner_.current_directory(); }
  bool change_directory(const std::string& path) override { return inner_.change_directory(path); }

  // Called by the files this disk hands out.
  bool allow_write(size_t n);

 private:
  disk& inner_;
};

}  // namespace zv
