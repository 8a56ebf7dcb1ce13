// The real disk: POSIX calls with case-insensitive name resolution.
//
// Resolving a component that does not match exactly needs the directory's names. They
// are kept per directory in a cache keyed by the folded (lower-cased) name, so that no
// operation scans a directory per file: the cache is rebuilt only when the directory's
// modification time shows that someone else changed it; the program's own creates,
// renames and deletes update the cache in place.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <optional>
#include <unordered_map>

#include "base/ascii.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace zv {
namespace {

std::string fold(std::string_view s) { return lower_copy(s); }

// Splits "a/b/c" into parent "a/b" and leaf "c"; "/c" gives "/" and "c"; "c" gives "".
void split_leaf(const std::string& path, std::string& parent, std::string& leaf) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    parent.clear();
    leaf = path;
  } else if (slash == 0) {
    parent.assign(1, '/');
    leaf = path.substr(1);
  } else {
    parent = path.substr(0, slash);
    leaf = path.substr(slash + 1);
  }
}

class posix_file final : public file {
 public:
  explicit posix_file(int fd) : fd_(fd) {}
  ~posix_file() override { close(); }
  posix_file(const posix_file&) = delete;
  posix_file& operator=(const posix_file&) = delete;

  long read(void* buf, size_t n) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
      ssize_t r = ::read(fd_, p + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return done > 0 ? static_cast<long>(done) : -1;
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
  }
  bool write(const void* buf, size_t n) override {
    return write_all(buf, n,
                     [this](const char* p, size_t k, size_t) { return ::write(fd_, p, k); });
  }
  bool write_at(int64_t offset, const void* buf, size_t n) override {
    return write_all(buf, n, [this, offset](const char* p, size_t k, size_t done) {
      return ::pwrite(fd_, p, k, static_cast<off_t>(offset + static_cast<int64_t>(done)));
    });
  }
  bool seek(int64_t offset, seek_from whence) override {
    int w = whence == seek_from::start     ? SEEK_SET
            : whence == seek_from::current ? SEEK_CUR
                                           : SEEK_END;
    return ::lseek(fd_, static_cast<off_t>(offset), w) >= 0;
  }
  int64_t tell() override { return ::lseek(fd_, 0, SEEK_CUR); }
  int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return -1;
    return st.st_size;
  }
  bool truncate(int64_t len) override { return ::ftruncate(fd_, static_cast<off_t>(len)) == 0; }
  bool close() override {
    if (fd_ < 0) return true;
    int r = ::close(fd_);
    fd_ = -1;
    return r == 0;
  }

 private:
  // Writes all n bytes through put(data, count, bytes done so far), going on after
  // short writes and interruptions.
  template <class Put>
  static bool write_all(const void* buf, size_t n, Put put) {
    size_t done = 0;
    auto* p = static_cast<const char*>(buf);
    while (done < n) {
      ssize_t r = put(p + done, n - done, done);
      if (r < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (r == 0) return false;
      done += static_cast<size_t>(r);
    }
    return true;
  }

  int fd_;
};

struct dir_names {
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
  // folded name -> the names stored in that directory that fold to it, in byte order
  std::unordered_map<std::string, std::vector<std::string>> by_fold;
};

class posix_disk final : public disk {
 public:
  std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
    int flags = 0;
    std::string target;
    switch (mode) {
      case open_mode::read:
      case open_mode::read_write: {
        flags = mode == open_mode::read ? O_RDONLY : O_RDWR;
        // A path that names the file exactly opens at once; only a missing one is
        // resolved without regard to case.
        if (!path.empty()) {
          int fd = ::open(path.c_str(), flags | O_CLOEXEC);
          if (fd >= 0) return std::make_unique<posix_file>(fd);
          if (errno != ENOENT && errno != ENOTDIR) return nullptr;
        }
        auto r = resolve_existing(path);
        if (!r) return nullptr;
        target = *r;
        break;
      }
      case open_mode::create_new: {
        auto t = new_name_target(path);
        if (!t) return nullptr;
        target = *t;
        flags = O_RDWR | O_CREAT | O_EXCL;
        break;
      }
      case open_mode::create_replace:
      case open_mode::append: {
        if (auto r = resolve_existing(path)) {
          target = *r;
        } else if (auto t = new_name_target(path)) {
          target = *t;
        } else {
          return nullptr;
        }
        flags = mode == open_mode::create_replace ? (O_RDWR | O_CREAT | O_TRUNC)
                                                  : (O_WRONLY | O_CREAT | O_APPEND);
        break;
      }
    }
    int fd = ::open(target.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    if (flags & O_CREAT) note_added(target);
    return std::make_unique<posix_file>(fd);
  }

  bool remove_directory(const std::string& path) override {
    auto r = resolve_existing(path);
    if (!r || ::rmdir(r->c_str()) != 0) return false;
    note_removed(*r);
    cache_.erase(*r);
    return true;
  }

  bool remove(const std::string& path) override {
    auto r = resolve_existing(path);
    if (!r) return false;
    if (::unlink(r->c_str()) != 0) return false;
    note_removed(*r);
    return true;
  }

  bool rename(const std::string& from, const std::string& to) override {
    auto src = resolve_existing(from);
    if (!src) return false;
    auto dst = new_name_target(to);
    if (!dst) return false;
    int r = ::renameat2(AT_FDCWD, src->c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE);
    if (r != 0 && errno == EINVAL) {
      // File systems without RENAME_NOREPLACE: link refuses an existing target too.
      if (::link(src->c_str(), dst->c_str()) != 0) return false;
      if (::unlink(src->c_str()) != 0) {
        ::unlink(dst->c_str());
        return false;
      }
      r = 0;
    }
    if (r != 0) return false;
    note_removed(*src);
    note_added(*dst);
    return true;
  }

  bool replace(const std::string& from, const std::string& to) override {
    auto src = resolve_existing(from);
    if (!src) return false;
    auto dst = resolve_existing(to);
    if (!dst) dst = new_name_target(to);
    if (!dst) return false;
    if (::rename(src->c_str(), dst->c_str()) != 0) return false;
    note_removed(*src);
    note_added(*dst);
    return true;
  }

  int64_t file_size(const std::string& path) override {
    auto r = resolve_existing(path);
    struct stat st;
    if (!r || ::stat(r->c_str(), &st) != 0) return -1;
    return st.st_size;
  }

  bool exists(const std::string& path) override { return resolve_existing(path).has_value(); }

  bool is_directory(const std::string& path) override {
    auto r = resolve_existing(path);
    struct stat st;
    return r && ::stat(r->c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }

  bool make_directory(const std::string& path) override {
    auto t = new_name_target(path);
    if (!t) return false;
    if (::mkdir(t->c_str(), 0777) != 0) return false;
    note_added(*t);
    return true;
  }

  std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                              bool want_size) override {
    std::vector<dir_entry> out;
    std::string dir, pattern;
    split_leaf(pattern_path, dir, pattern);
    std::string real_dir = dir;
    if (!dir.empty()) {
      auto r = resolve_existing(dir);
      if (!r) return out;
      real_dir = *r;
    }
    std::string open_dir = real_dir.empty() ? "." : real_dir;
    struct stat dst;
    if (::stat(open_dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) return out;
    DIR* d = ::opendir(open_dir.c_str());
    if (!d) return out;
    int dfd = ::dirfd(d);
    dir_names fresh;
    fresh.mtime = dst.st_mtim;
    fresh.ino = dst.st_ino;
    fresh.dev = dst.st_dev;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      fresh.by_fold[fold(name)].emplace_back(name);
      if (name.front() == '.') continue;
      if (!wildcard_match(pattern, name)) continue;
      // Regular files and directories are told by the entry's type; a link is followed
      // only to see whether it leads to a directory.
      uint8_t kind = e->d_type == DT_DIR   ? ATTR_DIRECTORY
                     : e->d_type == DT_REG ? ATTR_NORMAL
                                           : ATTR_SPECIAL;
      bool need_stat = want_size || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK;
      uint32_t size = 0;
      if (need_stat) {
        struct stat st;
        if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
          struct stat target;
          bool to_dir = ::fstatat(dfd, e->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
          kind = to_dir ? ATTR_DIRECTORY : ATTR_SPECIAL;
        } else {
          kind = S_ISDIR(st.st_mode)   ? ATTR_DIRECTORY
                 : S_ISREG(st.st_mode) ? ATTR_NORMAL
                                       : ATTR_SPECIAL;
        }
        if (kind == ATTR_NORMAL)
          size = static_cast<uint32_t>(std::min<off_t>(st.st_size, UINT32_MAX));
      }
      if (kind != ATTR_NORMAL && !(filter & kind)) continue;
      bool is_dir = kind == ATTR_DIRECTORY;
      out.push_back({std::string(name), kind, is_dir ? 0 : size});
    }
    ::closedir(d);
    for (auto& [k, v] : fresh.by_fold) std::sort(v.begin(), v.end());
    cache_[real_dir] = std::move(fresh);
    std::sort(out.begin(), out.end(),
              [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
    return out;
  }

  std::string resolve(const std::string& path) override {
    auto r = resolve_existing(path);
    return r ? *r : path;
  }

  std::string current_directory() override {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return ".";
    return buf;
  }

  bool change_directory(const std::string& path) override {
    auto r = resolve_existing(path);
    if (!r || ::chdir(r->c_str()) != 0) return false;
    cache_.clear();  // relative keys now mean other directories
    return true;
  }

 private:
  static bool stat_ok(const std::string& p, struct stat& st) {
    return ::stat(p.empty() ? "." : p.c_str(), &st) == 0;
  }

  // The names of a resolved directory, rebuilt when it changed behind our back.
  dir_names* names_of(const std::string& real_dir) {
    struct stat st;
    if (!stat_ok(real_dir, st) || !S_ISDIR(st.st_mode)) return nullptr;
    auto it = cache_.find(real_dir);
    if (it != cache_.end() && it->second.ino == st.st_ino && it->second.dev == st.st_dev &&
        it->second.mtime.tv_sec == st.st_mtim.tv_sec &&
        it->second.mtime.tv_nsec == st.st_mtim.tv_nsec)
      return &it->second;
    DIR* d = ::opendir(real_dir.empty() ? "." : real_dir.c_str());
    if (!d) return nullptr;
    dir_names fresh;
    fresh.mtime = st.st_mtim;
    fresh.ino = st.st_ino;
    fresh.dev = st.st_dev;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      fresh.by_fold[fold(name)].emplace_back(name);
    }
    ::closedir(d);
    for (auto& [k, v] : fresh.by_fold) std::sort(v.begin(), v.end());
    return &(cache_[real_dir] = std::move(fresh));
  }

  // After a change of our own: refresh the stored time so the cache stays valid.
  void touch(const std::string& real_dir, dir_names& names) {
    struct stat st;
    if (stat_ok(real_dir, st)) names.mtime = st.st_mtim;
  }

  void note_added(const std::string& real_path) {
    std::string parent, leaf;
    split_leaf(real_path, parent, leaf);
    auto it = cache_.find(parent);
    if (it == cache_.end()) return;
    auto& v = it->second.by_fold[fold(leaf)];
    if (std::find(v.begin(), v.end(), leaf) == v.end()) {
      v.insert(std::upper_bound(v.begin(), v.end(), leaf), leaf);
    }
    touch(parent, it->second);
  }

  void note_removed(const std::string& real_path) {
    std::string parent, leaf;
    split_leaf(real_path, parent, leaf);
    auto it = cache_.find(parent);
    if (it == cache_.end()) return;
    auto f = it->second.by_fold.find(fold(leaf));
    if (f != it->second.by_fold.end()) {
      auto& v = f->second;
      v.erase(std::remove(v.begin(), v.end(), leaf), v.end());
      if (v.empty()) it->second.by_fold.erase(f);
    }
    touch(parent, it->second);
  }

  // The stored name of `leaf` inside the resolved directory, exact match first.
  std::optional<std::string> match_in(const std::string& real_dir, std::string_view leaf) {
    std::string exact = join_path(real_dir, leaf);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return std::string(leaf);
    if (leaf == "." || leaf == "..") return std::nullopt;
    dir_names* names = names_of(real_dir);
    if (!names) return std::nullopt;
    auto f = names->by_fold.find(fold(leaf));
    if (f == names->by_fold.end() || f->second.empty()) return std::nullopt;
    return f->second.front();
  }

  std::optional<std::string> resolve_existing(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return path;
    // Mostly only the leaf differs in case: a parent there as written (and without
    // doubled slashes, which the walk below collapses) needs just the leaf looked up.
    std::string parent, leaf;
    split_leaf(path, parent, leaf);
    if (!leaf.empty() && leaf != "." && leaf != ".." && parent.find("//") == std::string::npos &&
        stat_ok(parent, st)) {
      auto m = match_in(parent, leaf);
      if (!m) return std::nullopt;
      return join_path(parent, *m);
    }
    std::string base = path.front() == '/' ? "/" : "";
    size_t pos = 0;
    bool first = true;
    while (pos <= path.size()) {
      size_t slash = path.find('/', pos);
      if (slash == std::string::npos) slash = path.size();
      std::string_view comp(path.data() + pos, slash - pos);
      pos = slash + 1;
      if (comp.empty()) continue;
      if (comp == "." || comp == "..") {
        base = join_path(base, comp);
        first = false;
        continue;
      }
      auto m = match_in(base, comp);
      if (!m) return std::nullopt;
      base = join_path(base, *m);
      first = false;
    }
    if (first) return std::nullopt;
    return base;
  }

  // Where a new entry named like the path's leaf goes: the resolved parent and the leaf
  // as given. Nothing when the parent is missing or any case variant of the leaf exists.
  std::optional<std::string> new_name_target(const std::string& path) {
    std::string parent, leaf;
    split_leaf(path, parent, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
    // The directory's names (kept current by its modification time) show every case
    // variant of the leaf, the exact one included: one stat of the directory instead of
    // resolving the parent and testing the leaf separately. A parent that is not there
    // as written is resolved first.
    std::string real_parent = parent;
    dir_names* names = names_of(real_parent);
    if (!names && !parent.empty() && parent != "/") {
      auto r = resolve_existing(parent);
      if (!r) return std::nullopt;
      real_parent = *r;
      names = names_of(real_parent);
    }
    if (!names) return std::nullopt;
    auto f = names->by_fold.find(fold(leaf));
    if (f != names->by_fold.end() && !f->second.empty()) return std::nullopt;
    return join_path(real_parent, leaf);
  }

  std::unordered_map<std::string, dir_names> cache_;
};

}  // namespace

disk& system_disk() {
  static posix_disk d;
  return d;
}

}  // namespace zv
