// A disk held in memory, for unit tests and fuzz targets: no file of the machine is
// touched and the current directory is the disk's own, so a test changes no process
// state. Names resolve without regard to case as on the real disk (an exact match
// first, else the first entry in byte order that equals the name ignoring case).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/disk.h"

namespace zv {

// A file over `bytes` (shared with whoever keeps them), at position 0; writes change the
// bytes when `writable`.
std::unique_ptr<file> open_memory_file(std::shared_ptr<std::string> bytes, bool writable);

class memory_disk final : public disk {
 public:
  // Writes `bytes` as the whole file `path`, making its directories first.
  void put(const std::string& path, std::string_view bytes);
  // The bytes of the file `path`; nothing when there is no such file.
  std::optional<std::string> get(const std::string& path);
  // Every regular file below `dir` (relative names, '/' separated) with its bytes.
  std::map<std::string, std::string> files(const std::string& dir = "/");

  std::unique_ptr<file> open(const std::string& path, open_mode mode) override;
  status remove(const std::string& path) override;
  status rename(const std::string& from, const std::string& to) override;
  status replace(const std::string& from, const std::string& to) override;
  int64_t file_size(const std::string& path) override;
  bool exists(const std::string& path) override { return find(path).has_value(); }
  bool is_directory(const std::string& path) override;
  status make_directory(const std::string& path) override;
  status remove_directory(const std::string& path) override;
  std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                              bool want_size) override;
  std::string resolve(const std::string& path) override;
  std::string current_directory() override { return cwd_; }
  status change_directory(const std::string& path) override;

 private:
  // Records why an operation is refused (an errno value) and hands back `result`.
  template <class T>
  T refused(T result, int error) {
    set_last_error(error);
    return result;
  }

  struct node {
    bool directory = false;
    std::shared_ptr<std::string> bytes;  // a file's contents, shared with its open files
  };
  // Absolute path with "." and ".." applied, components as given.
  std::string absolute(const std::string& path) const;
  // The stored absolute path of an existing entry.
  std::optional<std::string> find(const std::string& path) const;
  // Where a new entry `path` goes: its parent resolved (and a directory), the last
  // component as given; nothing when the parent is missing or the name is taken.
  std::optional<std::string> new_entry(const std::string& path) const;
  std::vector<std::string> children(const std::string& dir) const;  // stored names

  std::map<std::string, node> nodes_{{"/", node{true, nullptr}}};
  std::string cwd_ = "/";
};

}  // namespace zv
