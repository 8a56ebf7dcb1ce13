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
    auto f = inner_.open(path, mode);
    if (!f) passed_on(false);
    return f;
  }
  status remove(const std::string& path) override { return passed_on(inner_.remove(path)); }
  status rename(const std::string& from, const std::string& to) override {
    return passed_on(inner_.rename(from, to));
  }
  status replace(const std::string& from, const std::string& to) override {
    return passed_on(inner_.replace(from, to));
  }
  int64_t file_size(const std::string& path) override { return inner_.file_size(path); }
  bool exists(const std::string& path) override { return inner_.exists(path); }
  bool is_directory(const std::string& path) override { return inner_.is_directory(path); }
  status make_directory(const std::string& path) override {
    return passed_on(inner_.make_directory(path));
  }
  status remove_directory(const std::string& path) override {
    return passed_on(inner_.remove_directory(path));
  }
  std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                              bool want_size) override {
    return inner_.list(pattern_path, filter, want_size);
  }
  std::string resolve(const std::string& path) override { return inner_.resolve(path); }
  // open_plain is left to the base, so that it goes through this disk's open.
  entry_type type_of(const std::string& path) override { return inner_.type_of(path); }
  std::string real_path(const std::string& path) override { return inner_.real_path(path); }
  std::string current_directory() override { return inner_.current_directory(); }
  status change_directory(const std::string& path) override {
    return passed_on(inner_.change_directory(path));
  }
  int access_error(const std::string& path, bool for_writing) override {
    return inner_.access_error(path, for_writing);
  }

  // Hands back `result`; when it says the inner disk failed (false, or a negative
  // number), takes over the reason the inner disk gave.
  template <class T>
  T passed_on(T result) {
    if (failed_result(result)) set_last_error(inner_.last_error());
    return result;
  }

 protected:
  disk& inner_;

 private:
  static bool failed_result(bool ok) { return !ok; }
  static bool failed_result(const status& s) { return !s; }
  template <class T>
  static bool failed_result(T n) {
    return n < 0;
  }
};

}  // namespace zv
