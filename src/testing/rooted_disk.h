// The machine's disk seen from a directory of its own: relative paths are taken from that
// directory and change_directory moves only this disk's current directory, so that a test
// of a command that works in "the current directory" (CONFIG.DOG, MAIL.SYS, SYSTEM*.BBS,
// the packets) runs in a scratch directory without changing the process's one.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include "platform/disk.h"
#include "testing/disk_wrapper.h"

namespace zv {

class rooted_disk final : public disk_wrapper {
 public:
  // `dir` is an absolute path without a trailing '/'.
  explicit rooted_disk(std::string dir, disk& inner = system_disk())
      : disk_wrapper(inner), cwd_(std::move(dir)) {}

  std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
    return disk_wrapper::open(at(path), mode);
  }
  status remove(const std::string& path) override { return disk_wrapper::remove(at(path)); }
  status rename(const std::string& from, const std::string& to) override {
    return disk_wrapper::rename(at(from), at(to));
  }
  status replace(const std::string& from, const std::string& to) override {
    return disk_wrapper::replace(at(from), at(to));
  }
  int64_t file_size(const std::string& path) override { return inner_.file_size(at(path)); }
  bool exists(const std::string& path) override { return inner_.exists(at(path)); }
  bool is_directory(const std::string& path) override { return inner_.is_directory(at(path)); }
  status make_directory(const std::string& path) override {
    return disk_wrapper::make_directory(at(path));
  }
  status remove_directory(const std::string& path) override {
    return disk_wrapper::remove_directory(at(path));
  }
  std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                              bool want_size) override {
    return inner_.list(at(pattern_path), filter, want_size);
  }
  std::vector<dir_entry> list_unordered(const std::string& pattern_path,
                                        uint8_t filter) override {
    return inner_.list_unordered(at(pattern_path), filter);
  }
  // A relative path stays relative, as the real disk resolves it.
  std::string resolve(const std::string& path) override {
    std::string r = inner_.resolve(at(path));
    if (relative(path) && r.starts_with(cwd_ + "/")) return r.substr(cwd_.size() + 1);
    return r;
  }
  std::string current_directory() override { return cwd_; }
  status change_directory(const std::string& path) override {
    std::string to = inner_.resolve(at(path));
    if (!inner_.is_directory(to)) return failed_with(failed::change_directory, path, ENOENT);
    while (to.size() > 1 && to.back() == '/') to.pop_back();
    cwd_ = to;
    return {};
  }
  int access_error(const std::string& path, bool for_writing) override {
    return inner_.access_error(at(path), for_writing);
  }
  entry_type type_of(const std::string& path) override { return inner_.type_of(at(path)); }
  // Absolute, as on the real disk.
  std::string real_path(const std::string& path) override { return inner_.real_path(at(path)); }

 private:
  static bool relative(const std::string& path) { return !path.empty() && path[0] != '/'; }
  // An empty path stays empty: the real disk refuses it alike.
  std::string at(const std::string& path) const {
    return relative(path) ? cwd_ + "/" + path : path;
  }

  std::string cwd_;
};

}  // namespace zv
