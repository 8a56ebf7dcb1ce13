// A disk that hands every call to another one: the base of the test disks that change
// a few operations (fault_disk) and leave the rest as they are.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/disk.h"

namespace zv {

class disk_wrapper : public disk {
 public:
  explicit disk_wrapper(disk& inner) : inner_(inner) {}

  std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
    return inner_.open(path, mode);
  }
  bool remove(const std::string& path) override { return inner_.remove(path); }
  bool rename(const std::string& from, const std::string& to) override {
    return inner_.rename(from, to);
  }
  bool replace(const std::string& from, const std::string& to) override {
    return inner_.replace(from, to);
  }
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

 protected:
  disk& inner_;
};

}  // namespace zv
