/*
 * Models a file tree as one flat, ordered map, nodes_, from absolute path to either a directory or
 * a shared byte string. Calls first turn their path into a map key: find() for something that
 * exists, ignoring case where no exact name matches, and new_entry() for something about to be
 * made. They then work on the map directly. Open files share the node's byte string, so writes are
 * visible at once and a file outlives the removal of its name. Relative paths start from cwd_.
 */
#include "testing/memory_disk.h"

#include <algorithm>
#include <cstring>

#include "base/ascii.h"

namespace zv {
namespace {

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and "/" gives none.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

// Expects a path as absolute() returns it, with a leading slash and no trailing one: "/a/b" gives
// "/a", and "/a" gives "/".
std::string parent_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A null bytes_ means closed, which each operation checks first. Files open on the same string see
// each other's changes but keep their own positions.
class memory_file final : public file {
 public:
  memory_file(std::shared_ptr<std::string> bytes, bool writable, bool append)
      : bytes_(std::move(bytes)), writable_(writable), append_(append) {}
  long read(void* buf, size_t n) override {
    if (!bytes_) return -1;
    // A seek or a truncate can leave pos_ past the end; without this test the unsigned subtraction
    // below would wrap.
    if (pos_ >= bytes_->size()) return 0;
    size_t got = std::min(n, bytes_->size() - pos_);
    std::memcpy(buf, bytes_->data() + pos_, got);
    pos_ += got;
    return static_cast<long>(got);
  }
  status write(const void* buf, size_t n) override {
    if (!bytes_ || !writable_) return failure(failed::write, "", EBADF);
    // Moves to the current end before each write, so an earlier seek has no say in where appended
    // bytes land.
    if (append_) pos_ = bytes_->size();
    // Writing past the end fills the gap with zeros: with 3 bytes and pos_ at 5, writing 2 grows
    // the string to 7, and bytes 3 and 4 are zero.
    if (bytes_->size() < pos_ + n) bytes_->resize(pos_ + n, '\0');
    if (n) std::memcpy(bytes_->data() + pos_, buf, n);
    pos_ += n;
    return {};
  }
  status seek(int64_t offset, seek_from whence) override {
    if (!bytes_) return failure(failed::seek, "", EBADF);
    int64_t base = whence == seek_from::start     ? 0
                   : whence == seek_from::current ? static_cast<int64_t>(pos_)
                                                  : static_cast<int64_t>(bytes_->size());
    // A position past the end is allowed, one before the start is not; a refused seek leaves pos_
    // where it was.
    if (base + offset < 0) return failure(failed::seek, "", EINVAL);
    pos_ = static_cast<size_t>(base + offset);
    return {};
  }
  int64_t tell() override { return bytes_ ? static_cast<int64_t>(pos_) : -1; }
  int64_t size() override { return bytes_ ? static_cast<int64_t>(bytes_->size()) : -1; }
  status truncate(int64_t len) override {
    if (!bytes_ || !writable_) return failure(failed::truncate, "", EBADF);
    if (len < 0) return failure(failed::truncate, "", EINVAL);
    // Grows with zeros as well as shrinks; pos_ stays put and may end up past the end.
    bytes_->resize(static_cast<size_t>(len), '\0');
    return {};
  }
  status close() override {
    // Noted before the reset, so that a second close() is reported as EBADF.
    bool was_open = bytes_ != nullptr;
    bytes_.reset();
    if (!was_open) return failure(failed::close, "", EBADF);
    return {};
  }

 private:
  std::shared_ptr<std::string> bytes_;
  bool writable_, append_;
  size_t pos_ = 0;
};

}  // namespace

std::unique_ptr<file> open_memory_file(std::shared_ptr<std::string> bytes, bool writable) {
  return std::make_unique<memory_file>(std::move(bytes), writable, false);
}

// Works on the text alone and never looks at nodes_. With cwd_ "/a/b", "../c/./d" becomes
// "/a/c/d"; a ".." at the root is ignored.
std::string memory_disk::absolute(const std::string& path) const {
  std::vector<std::string> parts = path.starts_with("/") ? std::vector<std::string>{} : split(cwd_);
  for (std::string& p : split(path)) {
    if (p == ".") continue;
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(std::move(p));
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

std::vector<std::string> memory_disk::children(const std::string& dir) const {
  std::vector<std::string> names;
  std::string prefix = dir == "/" ? "/" : dir + "/";
  // Keys that share a prefix are neighbours in the ordered map, so the walk can stop at the first
  // mismatch. The prefix ends in a slash, which keeps "/ab" out of the children of "/a"; deeper
  // entries are met but skipped.
  for (auto it = nodes_.lower_bound(prefix); it != nodes_.end(); ++it) {
    if (!it->first.starts_with(prefix)) break;
    std::string rest = it->first.substr(prefix.size());
    if (!rest.empty() && rest.find('/') == std::string::npos) names.push_back(rest);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Walks down part by part and returns the stored spelling: if "/Tech/A.MSG" exists, "/tech/a.msg"
// finds it under that key. An exact name wins over one differing in case, so two such names can
// both be reached.
std::optional<std::string> memory_disk::find(const std::string& path) const {
  std::string at = "/";
  for (const std::string& part : split(absolute(path))) {
    auto dir = nodes_.find(at);
    // Also stops a path that goes through a file, as in "/a.txt/b".
    if (dir == nodes_.end() || !dir->second.directory) return std::nullopt;
    if (nodes_.count(join(at, part))) {
      at = join(at, part);
      continue;
    }
    std::optional<std::string> match;
    for (const std::string& name : children(at))
      if (equal_ignoring_case(name, part)) {
        match = name;
        break;
      }
    if (!match) return std::nullopt;
    at = join(at, *match);
  }
  return at;
}

// Gives the key for an entry to be created: the parent in its stored spelling, the last name as
// the caller wrote it. With "/tech" present, "/TECH/New" gives "/tech/New". Nothing is returned
// when the name exists in any case, or the parent is missing or is a file.
std::optional<std::string> memory_disk::new_entry(const std::string& path) const {
  std::string abs = absolute(path);
  if (abs == "/" || find(abs)) return std::nullopt;
  std::optional<std::string> parent = find(parent_of(abs));
  if (!parent || !nodes_.at(*parent).directory) return std::nullopt;
  return join(*parent, name_of(abs));
}

void memory_disk::put(const std::string& path, std::string_view bytes) {
  std::string at;
  std::vector<std::string> parts = split(absolute(path));
  // Makes the missing parents, leaving out the last part; i + 1 avoids the wrap that size() - 1
  // would suffer on an empty list.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    at += "/" + parts[i];
    if (!find(at)) (void)make_directory(at);
  }
  auto f = open(path, open_mode::create_replace);
  if (f) (void)f->write(bytes.data(), bytes.size());
}

std::optional<std::string> memory_disk::get(const std::string& path) {
  std::optional<std::string> at = find(path);
  if (!at || nodes_[*at].directory) return std::nullopt;
  return *nodes_[*at].bytes;
}

// Keys are relative to `dir`: with "/tech", the file "/tech/1.MSG" appears as "1.MSG". Directories
// are left out, and a missing `dir` gives an empty map.
std::map<std::string, std::string> memory_disk::files(const std::string& dir) {
  std::map<std::string, std::string> out;
  std::optional<std::string> root = find(dir);
  if (!root) return out;
  std::string prefix = *root == "/" ? "/" : *root + "/";
  for (const auto& [path, n] : nodes_)
    if (!n.directory && path.starts_with(prefix)) out[path.substr(prefix.size())] = *n.bytes;
  return out;
}

std::unique_ptr<file> memory_disk::open(const std::string& path, open_mode mode) {
  std::optional<std::string> at = find(path);
  if (at && nodes_[*at].directory) return refused<std::unique_ptr<file>>(nullptr, EISDIR);
  bool writable = mode != open_mode::read;
  bool append = mode == open_mode::append;
  switch (mode) {
    case open_mode::read:
    case open_mode::read_write:
      if (!at) return refused<std::unique_ptr<file>>(nullptr, ENOENT);
      return std::make_unique<memory_file>(nodes_[*at].bytes, writable, false);
    case open_mode::create_new:
      if (at) return refused<std::unique_ptr<file>>(nullptr, EEXIST);
      break;
    case open_mode::create_replace:
    case open_mode::append:
      if (at) {
        // Empties the shared string in place, so files already open on it see it emptied too.
        if (mode == open_mode::create_replace) nodes_[*at].bytes->clear();
        return std::make_unique<memory_file>(nodes_[*at].bytes, true, append);
      }
      break;
  }
  // Nothing exists at the path by now, so a failure here means that the parent is missing or is no
  // directory.
  std::optional<std::string> target = new_entry(path);
  if (!target) return refused<std::unique_ptr<file>>(nullptr, ENOENT);
  node& n = nodes_[*target];
  n.bytes = std::make_shared<std::string>();
  return std::make_unique<memory_file>(n.bytes, true, append);
}

status memory_disk::remove(const std::string& path) {
  std::optional<std::string> at = find(path);
  if (!at) return failed_with(failed::remove, path, ENOENT);
  if (nodes_[*at].directory) return failed_with(failed::remove, path, EISDIR);
  // Files still open hold their own share of the bytes and go on working.
  nodes_.erase(*at);
  return {};
}

status memory_disk::rename(const std::string& from, const std::string& to) {
  std::optional<std::string> src = find(from);
  std::optional<std::string> dst = new_entry(to);
  if (!src || *src == "/") return failed_with(failed::rename, from, ENOENT);
  // An existing target is never overwritten; replace() is the call for that.
  if (!dst) return failed_with(failed::rename, from, find(to) ? EEXIST : ENOENT);
  // A directory takes everything below it along.
  std::string prefix = *src + "/";
  // Entries are taken out first and put back after the loop, so the walk cannot meet its own new
  // keys. Moving "/a" to "/b" turns "/a/x" into "/b" plus "/x".
  std::vector<std::pair<std::string, node>> moved;
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == *src || it->first.starts_with(prefix)) {
      moved.emplace_back(*dst + it->first.substr(src->size()), std::move(it->second));
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [path, n] : moved) nodes_[path] = std::move(n);
  return {};
}

status memory_disk::replace(const std::string& from, const std::string& to) {
  std::optional<std::string> src = find(from);
  if (!src) return failed_with(failed::rename, from, ENOENT);
  if (nodes_[*src].directory) return failed_with(failed::rename, from, EISDIR);
  std::optional<std::string> dst = find(to);
  if (dst && nodes_[*dst].directory) return failed_with(failed::rename, from, EISDIR);
  // Both names lead to the same file; going on would erase the source as the target.
  if (dst == src) return {};
  // rename() refuses an existing target, so it has to go first. Its stored spelling is kept:
  // replacing "/OUT" where "/out" exists leaves "/out".
  if (dst) nodes_.erase(*dst);
  return rename(from, dst ? *dst : to);
}

int64_t memory_disk::file_size(const std::string& path) {
  std::optional<std::string> at = find(path);
  if (!at || nodes_[*at].directory) return -1;
  return static_cast<int64_t>(nodes_[*at].bytes->size());
}

bool memory_disk::is_directory(const std::string& path) {
  std::optional<std::string> at = find(path);
  return at && nodes_[*at].directory;
}

status memory_disk::make_directory(const std::string& path) {
  std::optional<std::string> target = new_entry(path);
  if (!target) return failed_with(failed::make_directory, path, find(path) ? EEXIST : ENOENT);
  nodes_[*target] = node{true, nullptr};
  return {};
}

status memory_disk::remove_directory(const std::string& path) {
  std::optional<std::string> at = find(path);
  if (!at || *at == "/") return failed_with(failed::remove_directory, path, at ? EBUSY : ENOENT);
  if (!nodes_[*at].directory) return failed_with(failed::remove_directory, path, ENOTDIR);
  if (!children(*at).empty()) return failed_with(failed::remove_directory, path, ENOTEMPTY);
  nodes_.erase(*at);
  // Steps up to the parent when the current directory itself is removed, so relative paths still
  // start from a directory that exists.
  if (absolute(cwd_) == *at) cwd_ = parent_of(*at);
  return {};
}

std::vector<dir_entry> memory_disk::list(const std::string& pattern_path, uint8_t filter,
                                         bool want_size) {
  std::vector<dir_entry> out;
  size_t slash = pattern_path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : pattern_path.substr(0, slash);
  if (dir.empty()) dir = "/";
  std::string pattern = slash == std::string::npos ? pattern_path : pattern_path.substr(slash + 1);
  std::optional<std::string> at = find(dir);
  if (!at || !nodes_[*at].directory) return out;
  for (const std::string& name : children(*at)) {
    // Names with a leading dot are never listed, whatever the pattern.
    if (name.starts_with(".") || !wildcard_match(pattern, name)) continue;
    const node& n = nodes_[join(*at, name)];
    if (n.directory && !(filter & ATTR_DIRECTORY)) continue;
    dir_entry e;
    e.name = name;
    e.attribute = n.directory ? ATTR_DIRECTORY : 0;
    if (want_size && !n.directory) e.size = static_cast<uint32_t>(n.bytes->size());
    out.push_back(std::move(e));
  }
  return out;
}

// Returns the stored spelling of an existing path and hands a missing one back unchanged.
std::string memory_disk::resolve(const std::string& path) {
  std::optional<std::string> at = find(path);
  if (!at) return path;
  if (path.starts_with("/")) return *at;
  // A relative path stays relative to the current directory.
  std::string base = cwd_ == "/" ? "/" : cwd_ + "/";
  // With cwd_ "/tech", "a.msg" can become "A.MSG"; a path that leads outside the current directory
  // comes back absolute.
  return at->starts_with(base) ? at->substr(base.size()) : *at;
}

status memory_disk::change_directory(const std::string& path) {
  std::optional<std::string> at = find(path);
  if (!at) return failed_with(failed::change_directory, path, ENOENT);
  if (!nodes_[*at].directory) return failed_with(failed::change_directory, path, ENOTDIR);
  // Keeps the key that find() returned, so cwd_ is absolute and in the stored spelling, as the
  // prefix test in resolve() needs.
  cwd_ = *at;
  return {};
}

}  // namespace zv
