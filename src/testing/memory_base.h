// Message bases held in memory, for unit tests of command logic: no disk, no directory,
// messages kept as the bytes of stored messages under their numbers. A memory_bases set
// stands in for the *.MSG directories of a command (command_context::bases); each path
// the command opens is one area of the set, created empty on first use.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgstore/message_base.h"
#include "run/context.h"
#include "testing/memory_disk.h"

namespace zv {

// The messages of one area: number -> header and text bytes.
struct memory_area {
  std::map<int, std::shared_ptr<std::string>> messages;
  bool locked = false;  // a memory_base holds the area's lock

  // Stores a message (replacing one of that number).
  void put(int number, const msg_header& h, std::string_view text);
  // The header of message `number` (all zero when it is missing or short).
  msg_header header(int number) const;
  // The text after the header; nothing when the message is missing.
  std::optional<std::string> text(int number) const;
  std::vector<int> numbers() const;
};

class memory_base final : public message_base {
 public:
  memory_base(std::shared_ptr<memory_area> area, std::string where)
      : area_(std::move(area)), where_(std::move(where)) {}

  disk& fs() override { return errors_; }
  const std::string& where() const override { return where_; }
  std::string message_name(int number) const override { return message_path(where_, number); }
  std::vector<int16_t> numbers() override;
  number_range range() override;
  int first_number() override { return 2; }  // 1 holds the mark, as in a *.MSG directory
  std::vector<dir_entry> entries(bool ordered, bool want_size) override;
  std::unique_ptr<file> open(int number, open_mode mode) override;
  std::unique_ptr<file> create_free(int& number) override;
  bool exists(int number) override { return area_->messages.count(number) != 0; }
  int64_t size(int number) override {
    auto it = area_->messages.find(number);
    return it == area_->messages.end() ? -1 : static_cast<int64_t>(it->second->size());
  }
  bool remove(int number) override;
  bool remove_entry(const dir_entry& e) override { return remove(std::stoi(e.name)); }
  bool renumber(int from, int to) override;
  std::string scratch_path(int number, std::string_view suffix) const override {
    return join_path(where_, std::to_string(number) + "." + std::string(suffix));
  }
  bool replace_from(const std::string& path, int number) override;
  bool take_file(const std::string& path, int& number) override;
  int read_mark(int slot) override;
  status store_mark(int slot, int mark, const local_time& start) override;
  std::unique_ptr<mark_access> open_mark() override;
  std::string dup_ring_path() const override;
  // One holder at a time, as a base's lock is: a second lock while the first is held is
  // refused (EAGAIN).
  std::unique_ptr<base_lock> lock() override;

  using message_base::create_free;

 private:
  bool refused(int error) {
    errors_.set_last_error(error);
    return false;
  }
  std::shared_ptr<memory_area> area_;
  std::string where_;
  memory_disk errors_;  // holds the reason of the last failure, as a disk does
};

class memory_bases final : public base_source {
 public:
  std::unique_ptr<message_base> open(std::string_view path) override;
  // The area a path names (made empty when the command has not opened it yet).
  memory_area& area(std::string_view path);

 private:
  std::map<std::string, std::shared_ptr<memory_area>, std::less<>> areas_;
};

}  // namespace zv
