/*
 * Keeps each message as one byte string, an encoded header of MSG_HEADER_SIZE bytes followed by
 * the text, in a map keyed by number. Bases opened on the same path share one memory_area, so they
 * see each other's messages and its lock, while the reason of a failure stays with the base that
 * met it. Failing calls record that reason through refused(); those that return a pointer follow
 * it with a comma and nullptr.
 */
#include "testing/memory_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "msgstore/dup_database.h"
#include "msgstore/high_water.h"

namespace zv {

void memory_area::put(int number, const msg_header& h, std::string_view text) {
  auto bytes = std::make_shared<std::string>(MSG_HEADER_SIZE, '\0');
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(
                       reinterpret_cast<uint8_t*>(bytes->data()), MSG_HEADER_SIZE));
  bytes->append(text);
  // Swaps in a new string rather than overwriting the old one, so a file already open on this
  // number keeps the earlier bytes.
  messages[number] = std::move(bytes);
}

msg_header memory_area::header(int number) const {
  msg_header h;
  auto it = messages.find(number);
  // The span below has a fixed length, so a shorter message must be turned away before it is
  // built.
  if (it == messages.end() || it->second->size() < MSG_HEADER_SIZE) return h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(it->second->data()), MSG_HEADER_SIZE),
                h);
  return h;
}

std::optional<std::string> memory_area::text(int number) const {
  auto it = messages.find(number);
  if (it == messages.end()) return std::nullopt;
  return it->second->size() <= MSG_HEADER_SIZE ? std::string() : it->second->substr(MSG_HEADER_SIZE);
}

std::vector<int> memory_area::numbers() const {
  std::vector<int> out;
  for (const auto& [n, bytes] : messages) out.push_back(n);
  return out;
}

std::vector<int16_t> memory_base::numbers() {
  std::vector<int16_t> out;
  // Keys are int and the result is int16_t; numbers below 1 or above MAX_MESSAGE_NUMBER are left
  // out here, though entries() still lists them.
  for (const auto& [n, bytes] : area_->messages)
    if (n > 0 && n <= MAX_MESSAGE_NUMBER) out.push_back(static_cast<int16_t>(n));
  return out;
}

number_range memory_base::range() {
  number_range r;
  for (int16_t n : numbers()) {
    r.highest = std::max<int>(r.highest, n);
    r.lowest = std::min<int>(r.lowest, n);
  }
  return r;
}

std::vector<dir_entry> memory_base::entries(bool ordered, bool want_size) {
  std::vector<dir_entry> out;
  for (const auto& [n, bytes] : area_->messages)
    out.push_back({std::to_string(n) + ".MSG", ATTR_NORMAL,
                   want_size ? static_cast<uint32_t>(bytes->size()) : 0u});
  // The map runs in numeric order; this orders by name, so 10.MSG comes before 2.MSG.
  if (ordered)
    std::sort(out.begin(), out.end(),
              [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
  return out;
}

std::unique_ptr<file> memory_base::open(int number, open_mode mode) {
  auto it = area_->messages.find(number);
  if (mode == open_mode::create_new) {
    if (it != area_->messages.end()) return refused(EEXIST), nullptr;
    auto bytes = std::make_shared<std::string>();
    // The map and the file share this string, so writes show in the area at once, without waiting
    // for close().
    area_->messages[number] = bytes;
    return open_memory_file(bytes, true);
  }
  if (it == area_->messages.end()) return refused(ENOENT), nullptr;
  return open_memory_file(it->second, mode != open_mode::read);
}

std::unique_ptr<file> memory_base::create_free(int& number) {
  // `number` is both the starting point and the answer: from 2, with 2 taken and 3 free, it ends
  // at 3.
  for (; number <= MAX_MESSAGE_NUMBER; ++number)
    if (!exists(number)) return open(number, open_mode::create_new);
  refused(ENOSPC);
  return nullptr;
}

bool memory_base::remove(int number) {
  if (area_->messages.erase(number) == 0) return refused(ENOENT);
  return true;
}

bool memory_base::renumber(int from, int to) {
  auto it = area_->messages.find(from);
  if (it == area_->messages.end()) return refused(ENOENT);
  if (exists(to)) return refused(EEXIST);
  // Only the pointer moves, so open files stay attached to the message; inserting into a std::map
  // leaves `it` valid.
  area_->messages[to] = it->second;
  area_->messages.erase(from);
  return true;
}

bool memory_base::replace_from(const std::string&, int) {
  // Nothing outside the base is in memory: a test that moves files in uses a disk.
  return refused(ENOENT);
}

bool memory_base::take_file(const std::string&, int&) {
  // Nothing outside the base is in memory: a test that moves files in uses a disk.
  return refused(ENOENT);
}

int memory_base::read_mark(int slot) { return read_first_message_mark(*this, slot); }

status memory_base::store_mark(int slot, int mark, const local_time& start) {
  return store_first_message_mark(*this, slot, mark, start);
}

std::unique_ptr<mark_access> memory_base::open_mark() { return std::make_unique<mark_file>(*this); }

namespace {

// Holds a share of the area, so the destructor can clear the flag even after the base that made
// the lock is gone.
class memory_lock final : public base_lock {
 public:
  explicit memory_lock(std::shared_ptr<memory_area> area) : area_(std::move(area)) {
    area_->locked = true;
  }
  ~memory_lock() override { area_->locked = false; }

 private:
  std::shared_ptr<memory_area> area_;
};

}  // namespace

std::unique_ptr<base_lock> memory_base::lock() {
  if (area_->locked) return refused(EAGAIN), nullptr;
  return std::make_unique<memory_lock>(area_);
}

std::string memory_base::dup_ring_path() const { return join_path(where_, DUP_FILE_NAME); }

std::unique_ptr<message_base> memory_bases::open(std::string_view path) {
  // Makes the area if needed, so the find below cannot miss.
  area(path);
  return std::make_unique<memory_base>(areas_.find(path)->second, std::string(path));
}

memory_area& memory_bases::area(std::string_view path) {
  auto it = areas_.find(path);
  if (it == areas_.end())
    it = areas_.emplace(std::string(path), std::make_shared<memory_area>()).first;
  return *it->second;
}

}  // namespace zv
