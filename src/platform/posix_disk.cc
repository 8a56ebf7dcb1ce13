// The real disk: POSIX calls with case-insensitive name resolution.
//
// A directory is resolved to its on-disk spelling once per run and kept, so that an
// operation on a path in the wrong case costs what it costs on the exact path: the leaf
// is tried as given inside the resolved directory first. A directory that has gone
// since (renamed behind the program's back) is resolved once more before an operation
// fails.
//
// Resolving a leaf that does not match exactly needs the directory's names. They are
// kept per directory in a cache keyed by the folded (lower-cased) name, so that no
// operation scans a directory per file: the cache is rebuilt only when the directory's
// modification time shows that someone else changed it; the program's own creates,
// renames and deletes update the cache in place. For new files that time is read, and
// the file made, through a handle kept open on the directory (no walk of the path), for
// as many directories as a quarter of the descriptor limit; a directory removed behind
// the program's back shows no links through its handle and is looked up by its path
// once more.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <iterator>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/ascii.h"
#include "platform/disk.h"
#include "platform/stop_signal.h"
#include "platform/system.h"

namespace zv {
namespace {

std::string fold(std::string_view s) { return lower_copy(s); }

// A name without lower-case letters: the form the program gives every name it makes.
// Of the names a directory holds that fold alike, this form is the first in byte order.
bool upper_form(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::string upper_of(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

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

// The errno of the call that has just failed, or `fallback` when it set none.
int reason(int fallback) { return errno != 0 ? errno : fallback; }

class posix_file final : public file {
 public:
  // Failures are recorded in `owner`, whose messages then can say why.
  posix_file(int fd, disk& owner, std::string path)
      : fd_(fd), owner_(owner), path_(std::move(path)) {}
  ~posix_file() override { (void)close(); }
  posix_file(const posix_file&) = delete;
  posix_file& operator=(const posix_file&) = delete;

  long read(void* buf, size_t n) override {
    size_t done = 0;
    auto* p = static_cast<char*>(buf);
    while (done < n) {
      ssize_t r = ::read(fd_, p + done, n - done);
      if (r < 0) {
        if (errno == EINTR) continue;
        // Files are opened without waiting (see open_flags); a FIFO or terminal read
        // through `open` is waited for here, and a stop signal ends the wait.
        if (errno == EAGAIN && wait_readable_unless_stopped(fd_)) continue;
        if (errno == EAGAIN) errno = EINTR;
        return done > 0 ? static_cast<long>(done) : failed(-1L);
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    return static_cast<long>(done);
  }
  status write(const void* buf, size_t n) override {
    if (write_all(buf, n, [this](const char* p, size_t k, size_t) {
          ssize_t r;
          while ((r = ::write(fd_, p, k)) < 0 && errno == EAGAIN)
            if (!wait_writable_unless_stopped(fd_)) {
              errno = EINTR;
              return r;
            }
          return r;
        }))
      return {};
    return failed_op(zv::failed::write);
  }
  status write_at(int64_t offset, const void* buf, size_t n) override {
    if (write_all(buf, n, [this, offset](const char* p, size_t k, size_t done) {
          return ::pwrite(fd_, p, k, static_cast<off_t>(offset + static_cast<int64_t>(done)));
        }))
      return {};
    return failed_op(zv::failed::write);
  }
  status seek(int64_t offset, seek_from whence) override {
    int w = whence == seek_from::start     ? SEEK_SET
            : whence == seek_from::current ? SEEK_CUR
                                           : SEEK_END;
    if (::lseek(fd_, static_cast<off_t>(offset), w) >= 0) return {};
    return failed_op(zv::failed::seek);
  }
  int64_t tell() override {
    int64_t at = ::lseek(fd_, 0, SEEK_CUR);
    return at >= 0 ? at : failed(int64_t{-1});
  }
  int64_t size() override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return failed(int64_t{-1});
    return st.st_size;
  }
  status truncate(int64_t len) override {
    if (::ftruncate(fd_, static_cast<off_t>(len)) == 0) return {};
    return failed_op(zv::failed::truncate);
  }
  bool lock_bytes(int64_t start, int64_t length, int wait_ms) override {
    constexpr int POLL_MS = 50;
    for (int waited = 0;; waited += POLL_MS) {
      struct flock fl = {};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = static_cast<off_t>(start);
      fl.l_len = static_cast<off_t>(length);
      if (::fcntl(fd_, F_SETLK, &fl) == 0) return true;
      if ((errno != EAGAIN && errno != EACCES) || waited >= wait_ms) {
        if (errno == EACCES) errno = EAGAIN;
        return failed(false);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(POLL_MS));
    }
  }
  status close() override {
    if (fd_ < 0) return {};
    int r = ::close(fd_);
    fd_ = -1;
    if (r == 0) return {};
    return failed_op(zv::failed::close);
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
        if (errno == EINTR && stop_signal() == 0) continue;
        return false;
      }
      if (r == 0) {
        errno = ENOSPC;  // a write that takes nothing: the disk is full
        return false;
      }
      done += static_cast<size_t>(r);
    }
    return true;
  }

  // Records why the call that has just failed failed; hands back `result`.
  template <class T>
  T failed(T result) {
    owner_.set_last_error(reason(EIO));
    return result;
  }
  // The same for an operation that says what failed.
  failure failed_op(zv::failed what) { return owner_.failed_with(what, path_, reason(EIO)); }

  int fd_;
  disk& owner_;
  std::string path_;
};

struct dir_names {
  struct timespec mtime {};
  ino_t ino = 0;
  dev_t dev = 0;
  // folded name -> the names stored in that directory that fold to it, in byte order;
  // only names with lower-case letters are kept (an upper-form name is looked for by a
  // status call), so that a directory of message files costs next to no memory.
  std::unordered_map<std::string, std::vector<std::string>> by_fold;
};

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// "a//b/" as "a/b": the form directories are kept under once resolved.
std::string tidy_dir(std::string_view dir) {
  std::string out;
  out.reserve(dir.size());
  for (char c : dir)
    if (c != '/' || out.empty() || out.back() != '/') out += c;
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool missing(int err) { return err == ENOENT || err == ENOTDIR; }

// Whether directory path `p` is `dir` or lies below it.
bool below_or_at(const std::string& p, const std::string& dir) {
  return p.compare(0, dir.size(), dir) == 0 && (p.size() == dir.size() || p[dir.size()] == '/');
}

// An open handle on a directory, used only to read its status.
class dir_handle {
 public:
  explicit dir_handle(int fd) : fd_(fd) {}
  ~dir_handle() {
    if (fd_ >= 0) ::close(fd_);
  }
  dir_handle(dir_handle&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  dir_handle& operator=(dir_handle&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  dir_handle(const dir_handle&) = delete;
  dir_handle& operator=(const dir_handle&) = delete;
  // The directory's status; false when it cannot be read or the directory has been
  // removed (no links left), so that the caller looks at the path instead.
  bool status(struct stat& st) const { return ::fstat(fd_, &st) == 0 && st.st_nlink > 0; }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Handles are kept for a quarter of the descriptors the process may open, at most 4096
// directories; the rest are looked at by their paths.
size_t dir_handle_limit() { return std::min<size_t>(descriptor_limit() / 4, 4096); }

class posix_disk final : public disk {
 public:
  std::unique_ptr<file> open(const std::string& path, open_mode mode) override {
    return open_with(path, mode, 0);
  }

  std::unique_ptr<file> open_plain(const std::string& path, open_mode mode) override {
    return open_with(path, mode, O_NOFOLLOW);
  }

  // Every open is made with O_NONBLOCK, so that it never waits (for a FIFO's other end,
  // a device, a lease); on a regular file the flag changes nothing, and posix_file waits
  // for a FIFO or terminal that was opened all the same. `extra` O_NOFOLLOW: open_plain,
  // which takes nothing but a regular file.
  std::unique_ptr<file> open_with(const std::string& path, open_mode mode, int extra) {
    start_operation();
    errno = 0;
    int fd = -1;
    extra |= O_NONBLOCK;
    switch (mode) {
      case open_mode::read:
      case open_mode::read_write: {
        int flags = (mode == open_mode::read ? O_RDONLY : O_RDWR) | O_CLOEXEC | extra;
        on_existing(path,
                    [&](const std::string& p) { return (fd = ::open(p.c_str(), flags)) >= 0; });
        break;
      }
      case open_mode::create_new:
        // Made through the handle of the directory that was checked, so that the file
        // lands where no case variant of its name was seen. A directory removed behind
        // our back is looked up by its path once more.
        for (int round = 0; round < 2; ++round) {
          new_file_target nf;
          auto t = new_name_target(path, &nf);
          if (!t) break;
          const int flags = O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | extra;
          fd = nf.dir_fd >= 0 ? ::openat(nf.dir_fd, nf.leaf.c_str(), flags, 0666)
                              : ::open(t->c_str(), flags, 0666);
          if (fd >= 0) {
            note_added(*t);
            break;
          }
          if (nf.dir_fd < 0 || !missing(errno)) break;
          handles_.erase(nf.real_dir);
          names_.erase(nf.real_dir);
          std::string parent, leaf;
          split_leaf(path, parent, leaf);
          forget_dir(parent);
        }
        break;
      case open_mode::create_replace:
      case open_mode::append: {
        // The existing file in any case variant is reused; only when there is none is
        // a file created under the name as given.
        int flags =
            (mode == open_mode::create_replace ? (O_RDWR | O_TRUNC) : (O_WRONLY | O_APPEND)) |
            O_CLOEXEC | extra;
        if (on_existing(path,
                        [&](const std::string& p) { return (fd = ::open(p.c_str(), flags)) >= 0; }))
          break;
        if (!missing(errno)) break;
        if (auto t = new_name_target(path)) {
          fd = ::open(t->c_str(), flags | O_CREAT, 0666);
          if (fd >= 0) note_added(*t);
        }
        break;
      }
    }
    if (fd < 0) return failed(file_ptr());
    if (extra & O_NOFOLLOW) {
      struct stat st {};
      if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        int err = S_ISDIR(st.st_mode) ? EISDIR : ENODEV;
        ::close(fd);
        errno = err;
        return failed(file_ptr());
      }
    }
    return std::make_unique<posix_file>(fd, *this, path);
  }

  entry_type type_of(const std::string& path) override {
    struct stat st;
    if (!on_existing(path, [&](const std::string& p) { return ::lstat(p.c_str(), &st) == 0; }))
      return entry_type::missing;
    return S_ISREG(st.st_mode)   ? entry_type::regular
           : S_ISDIR(st.st_mode) ? entry_type::directory
           : S_ISLNK(st.st_mode) ? entry_type::symlink
                                 : entry_type::special;
  }

  std::string real_path(const std::string& path) override {
    std::string used;
    char buf[PATH_MAX];
    if (!on_existing(
            path, [&](const std::string& p) { return ::realpath(p.c_str(), buf) != nullptr; },
            &used))
      return {};
    return buf;
  }

  status remove_directory(const std::string& path) override {
    start_operation();
    errno = 0;
    std::string used;
    if (!on_existing(
            path, [](const std::string& p) { return ::rmdir(p.c_str()) == 0; }, &used))
      return failed_op(zv::failed::remove_directory, path);
    moved(used, "");
    names_.erase(used);
    handles_.erase(used);
    return {};
  }

  status remove(const std::string& path) override {
    start_operation();
    errno = 0;
    std::string used;
    if (!on_existing(
            path, [](const std::string& p) { return ::unlink(p.c_str()) == 0; }, &used))
      return failed_op(zv::failed::remove, path);
    note_removed(used);
    return {};
  }

  status rename(const std::string& from, const std::string& to) override {
    start_operation();
    errno = 0;
    auto dst = new_name_target(to);
    if (!dst) return failed_op(zv::failed::rename, from);
    std::string src;
    bool ok = on_existing(
        from,
        [&](const std::string& p) {
          if (::renameat2(AT_FDCWD, p.c_str(), AT_FDCWD, dst->c_str(), RENAME_NOREPLACE) == 0)
            return true;
          if (errno != EINVAL) return false;
          // File systems without RENAME_NOREPLACE: link refuses an existing target too.
          if (::link(p.c_str(), dst->c_str()) != 0) return false;
          if (::unlink(p.c_str()) != 0) {
            int err = errno;
            ::unlink(dst->c_str());
            errno = err;
            return false;
          }
          return true;
        },
        &src);
    if (!ok) return failed_op(zv::failed::rename, from);
    moved(src, *dst);
    return {};
  }

  status replace(const std::string& from, const std::string& to) override {
    start_operation();
    errno = 0;
    auto dst = existing_or_new_target(to);
    if (!dst) return failed_op(zv::failed::rename, from);
    std::string src;
    if (!on_existing(
            from, [&](const std::string& p) { return ::rename(p.c_str(), dst->c_str()) == 0; },
            &src))
      return failed_op(zv::failed::rename, from);
    moved(src, *dst);
    return {};
  }

  status copy_mode(const std::string& from, const std::string& to) override {
    start_operation();
    struct stat st;
    errno = 0;
    if (!on_existing(from, [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; }))
      return failed_op(zv::failed::open, from);
    mode_t bits = st.st_mode & 07777;
    if (!on_existing(to, [&](const std::string& p) { return ::chmod(p.c_str(), bits) == 0; }))
      return failed_op(zv::failed::write, to);
    return {};
  }

  int64_t file_size(const std::string& path) override {
    struct stat st;
    errno = 0;
    if (!on_existing(path, [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; }))
      return failed(int64_t{-1});
    return st.st_size;
  }

  bool exists(const std::string& path) override {
    struct stat st;
    return on_existing(path, [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; });
  }

  bool is_directory(const std::string& path) override {
    struct stat st;
    std::string used;
    if (!on_existing(
            path, [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; }, &used) ||
        !S_ISDIR(st.st_mode))
      return false;
    // Found now, so not resolved again when the program goes on to use it, by this
    // name or by the one it has on disk (what resolve() hands back).
    if (used != ".") {
      std::string real = tidy_dir(used);
      if (dirs_.find(path) == dirs_.end()) dirs_.emplace(path, real);
      dirs_.emplace(real, real);
    }
    return true;
  }

  status make_directory(const std::string& path) override {
    start_operation();
    errno = 0;
    auto t = new_name_target(path);
    if (!t) return failed_op(zv::failed::make_directory, path);
    if (::mkdir(t->c_str(), 0777) != 0) return failed_op(zv::failed::make_directory, path);
    note_added(*t);
    return {};
  }

  std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                              bool want_size) override {
    return list_entries(pattern_path, filter, want_size, true);
  }

  std::vector<dir_entry> list_unordered(const std::string& pattern_path, uint8_t filter) override {
    return list_entries(pattern_path, filter, false, false);
  }

  std::vector<dir_entry> list_entries(const std::string& pattern_path, uint8_t filter,
                                      bool want_size, bool sorted) {
    errno = 0;
    std::vector<dir_entry> out;
    std::string dir, pattern;
    split_leaf(pattern_path, dir, pattern);
    std::string real;
    if (!dir.empty()) {
      auto r = real_dir(dir);
      if (!r) return failed(out);
      real = *r;
    }
    std::string open_dir = real.empty() ? "." : real;
    struct stat dst;
    if (::stat(open_dir.c_str(), &dst) != 0 || !S_ISDIR(dst.st_mode)) {
      // A directory gone since it was resolved: resolved anew, listed once more.
      if (dir.empty() || !forget_dir(dir)) return failed(out);
      return list_entries(pattern_path, filter, want_size, sorted);
    }
    DIR* d = ::opendir(open_dir.c_str());
    if (!d) return failed(out);
    int dfd = ::dirfd(d);
    dir_names fresh;
    fresh.mtime = dst.st_mtim;
    fresh.ino = dst.st_ino;
    fresh.dev = dst.st_dev;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!upper_form(name)) fresh.by_fold[fold(name)].emplace_back(name);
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
    drop_stale_handle(real, fresh);
    names_[real] = std::move(fresh);
    if (sorted)
      std::sort(out.begin(), out.end(),
                [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
    return out;
  }

  std::string resolve(const std::string& path) override {
    // A directory resolved before is taken as it was found.
    auto known = dirs_.find(path);
    if (known != dirs_.end()) return known->second.empty() ? path : known->second;
    std::string used;
    struct stat st;
    if (!on_existing(
            path, [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; }, &used))
      return path;
    return used;
  }

  std::string current_directory() override {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return ".";
    return buf;
  }

  status change_directory(const std::string& path) override {
    start_operation();
    errno = 0;
    std::string used;
    if (!on_existing(
            path, [](const std::string& p) { return ::chdir(p.c_str()) == 0; }, &used))
      return failed_op(zv::failed::change_directory, path);
    // Relative keys now mean other directories.
    names_.clear();
    handles_.clear();
    dirs_.clear();
    return {};
  }

  int access_error(const std::string& path, bool for_writing) override {
    errno = 0;
    std::string used;
    struct stat st;
    if (!on_existing(
            path, [&](const std::string& p) { return ::stat(p.c_str(), &st) == 0; }, &used))
      return reason(ENOENT);
    int want = R_OK;
    if (for_writing) want |= W_OK;
    if (S_ISDIR(st.st_mode)) want |= X_OK;
    return ::access(used.c_str(), want) == 0 ? 0 : reason(EACCES);
  }

 private:
  using file_ptr = std::unique_ptr<file>;

  // An operation that can fail begins with no reason: one that succeeds leaves none, and
  // one that fails records its own, never one left from an earlier call.
  void start_operation() {
    errno = 0;
    set_last_error(0);
  }

  // Records why the operation failed (the errno of the call that failed, else
  // `fallback`) and hands back `result`.
  template <class T>
  T failed(T result, int fallback = ENOENT) {
    set_last_error(reason(fallback));
    return result;
  }
  // The same for an operation that says what failed: `what` of `path`.
  failure failed_op(zv::failed what, const std::string& path, int fallback = ENOENT) {
    return failed_with(what, path, reason(fallback));
  }

  static bool stat_ok(const std::string& p, struct stat& st) {
    return ::stat(p.empty() ? "." : p.c_str(), &st) == 0;
  }

  // The on-disk spelling of a directory named by the program, resolved once and then
  // taken from dirs_: a directory there as written is itself, any other is walked
  // component by component, each matched without regard to case ("" is the current
  // directory). Nothing when some component is missing.
  std::optional<std::string> real_dir(const std::string& dir) {
    if (dir.empty()) return std::string();
    auto it = dirs_.find(dir);
    if (it != dirs_.end()) return it->second;
    std::string tidy = tidy_dir(dir);
    std::optional<std::string> real;
    struct stat st;
    if (tidy == "/" || (::stat(tidy.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
      real = tidy;
    } else {
      std::string parent, leaf;
      split_leaf(tidy, parent, leaf);
      if (leaf == "." || leaf == "..") {
        if (auto p = real_dir(parent)) real = join_path(*p, leaf);
      } else if (auto p = real_dir(parent)) {
        if (auto m = match_in(*p, leaf)) real = join_path(*p, *m);
      }
    }
    if (real) dirs_.emplace(dir, *real);
    return real;
  }

  // Forgets every resolved directory (after one of them was found gone or changed);
  // false when there was nothing to forget about `dir`, so resolving again cannot help.
  bool forget_dir(const std::string& dir) {
    if (dirs_.find(dir) == dirs_.end()) return false;
    dirs_.clear();
    return true;
  }

  // Runs `attempt` on the existing entry the path names: first on the leaf as given
  // inside the parent's on-disk spelling (what an exact path costs), and when nothing
  // has that name, on the directory's entry that matches the leaf ignoring case. When
  // the parent itself is gone (changed behind our back), it is resolved once more
  // before the operation fails. `attempt` returns true on success and leaves errno
  // otherwise; `used` receives the path it succeeded on.
  template <class Attempt>
  bool on_existing(const std::string& path, Attempt attempt, std::string* used = nullptr) {
    if (path.empty()) {
      errno = ENOENT;
      return false;
    }
    std::string parent, leaf;
    split_leaf(path, parent, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") {
      // "/", "a/" or "a/..": a directory named whole.
      auto r = real_dir(path);
      if (!r) {
        errno = ENOENT;
        return false;
      }
      std::string p = r->empty() ? std::string(".") : *r;
      if (!attempt(p)) return false;
      if (used) *used = p;
      return true;
    }
    for (int round = 0; round < 2; ++round) {
      auto rp = real_dir(parent);
      if (!rp) {
        errno = ENOENT;
        return false;
      }
      std::string exact = join_path(*rp, leaf);
      if (attempt(exact)) {
        if (used) *used = exact;
        return true;
      }
      int err = errno;
      if (!missing(err)) return false;
      // The upper form first: it comes first in byte order.
      std::string up = upper_of(leaf);
      if (up != leaf) {
        std::string upper_path = join_path(*rp, up);
        if (attempt(upper_path)) {
          if (used) *used = upper_path;
          return true;
        }
        if (!missing(errno)) return false;
      }
      dir_names* names = names_of(*rp);
      if (!names) {
        if (round == 0 && forget_dir(parent)) continue;
        errno = err;
        return false;
      }
      auto f = names->by_fold.find(fold(leaf));
      if (f == names->by_fold.end() || f->second.empty() || f->second.front() == leaf) {
        errno = err;
        return false;
      }
      std::string other = join_path(*rp, f->second.front());
      if (!attempt(other)) return false;
      if (used) *used = other;
      return true;
    }
    return false;
  }

  // The names of a resolved directory, rebuilt when it changed behind our back.
  dir_names* names_of(const std::string& real, bool through_handle = false) {
    auto it = names_.find(real);
    struct stat st;
    if (through_handle && it != names_.end() && held_status(real, st) &&
        it->second.ino == st.st_ino && it->second.dev == st.st_dev &&
        same_time(it->second.mtime, st.st_mtim))
      return &it->second;
    if (!stat_ok(real, st) || !S_ISDIR(st.st_mode)) {
      names_.erase(real);
      handles_.erase(real);
      return nullptr;
    }
    if (it != names_.end() && it->second.ino == st.st_ino && it->second.dev == st.st_dev &&
        same_time(it->second.mtime, st.st_mtim))
      return &it->second;
    DIR* d = ::opendir(real.empty() ? "." : real.c_str());
    if (!d) return nullptr;
    dir_names fresh;
    fresh.mtime = st.st_mtim;
    fresh.ino = st.st_ino;
    fresh.dev = st.st_dev;
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name = e->d_name;
      if (name == "." || name == "..") continue;
      if (!upper_form(name)) fresh.by_fold[fold(name)].emplace_back(name);
    }
    ::closedir(d);
    for (auto& [k, v] : fresh.by_fold) std::sort(v.begin(), v.end());
    drop_stale_handle(real, fresh);
    return &(names_[real] = std::move(fresh));
  }

  // The status of a directory read through its handle; false without one or when the
  // handle shows the directory gone.
  bool held_status(const std::string& real, struct stat& st) const {
    auto h = handles_.find(real);
    return h != handles_.end() && h->second.status(st);
  }

  // Opens the handle that the directory's new files are made through and its status
  // read by, when it has none and fewer than the limit are open. It is opened at the
  // first create, after the names were read: should the directory have been replaced
  // in between, the handle shows another directory than the names and is not trusted.
  void hold(const std::string& real) {
    if (handles_.size() >= max_handles_ || handles_.count(real)) return;
    int fd = ::open(real.empty() ? "." : real.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) handles_.emplace(real, dir_handle(fd));
  }

  // After the names were read anew: a handle on another directory than the one listed
  // (replaced behind the program's back) is dropped, to be opened again at the next
  // create.
  void drop_stale_handle(const std::string& real, const dir_names& fresh) {
    auto h = handles_.find(real);
    struct stat st;
    if (h != handles_.end() &&
        (!h->second.status(st) || st.st_ino != fresh.ino || st.st_dev != fresh.dev))
      handles_.erase(h);
  }

  // After a change of our own: the stored time follows, so the cache stays valid. (The
  // status call also makes the next change by someone else show a new time on file
  // systems that keep coarse times until one is read.)
  void mark_own_change(const std::string& real, dir_names& names) {
    struct stat st;
    if (held_status(real, st) || stat_ok(real, st)) names.mtime = st.st_mtim;
  }

  void note_added(const std::string& real_path) {
    std::string parent, leaf;
    split_leaf(real_path, parent, leaf);
    auto it = names_.find(parent);
    if (it == names_.end()) return;
    if (!upper_form(leaf)) {
      auto& v = it->second.by_fold[fold(leaf)];
      if (std::find(v.begin(), v.end(), leaf) == v.end())
        v.insert(std::upper_bound(v.begin(), v.end(), leaf), leaf);
    }
    mark_own_change(parent, it->second);
  }

  void note_removed(const std::string& real_path) {
    std::string parent, leaf;
    split_leaf(real_path, parent, leaf);
    auto it = names_.find(parent);
    if (it == names_.end()) return;
    auto f = it->second.by_fold.find(fold(leaf));
    if (f != it->second.by_fold.end()) {
      auto& v = f->second;
      v.erase(std::remove(v.begin(), v.end(), leaf), v.end());
      if (v.empty()) it->second.by_fold.erase(f);
    }
    mark_own_change(parent, it->second);
  }

  // After a rename (or with `to` empty, a removal) of our own: the names of both
  // directories, and every resolved directory at or below the old name (a renamed or
  // removed directory) forgotten.
  void moved(const std::string& from, const std::string& to) {
    note_removed(from);
    if (!to.empty()) note_added(to);
    for (auto it = handles_.begin(); it != handles_.end();)
      it = below_or_at(it->first, from) ? handles_.erase(it) : std::next(it);
    for (auto it = dirs_.begin(); it != dirs_.end();) {
      it = below_or_at(it->second, from) ? dirs_.erase(it) : std::next(it);
    }
  }

  // The stored name of `leaf` inside the resolved directory, exact match first.
  std::optional<std::string> match_in(const std::string& real, std::string_view leaf) {
    std::string exact = join_path(real, leaf);
    struct stat st;
    if (::lstat(exact.c_str(), &st) == 0) return std::string(leaf);
    std::string up = upper_of(leaf);
    if (up != leaf && ::lstat(join_path(real, up).c_str(), &st) == 0) return up;
    dir_names* names = names_of(real);
    if (!names) return std::nullopt;
    auto f = names->by_fold.find(fold(leaf));
    if (f == names->by_fold.end() || f->second.empty()) return std::nullopt;
    return f->second.front();
  }

  // The names of the directory a new entry named like the path's leaf goes into, and
  // the leaf; nothing when the directory is missing or `reject_existing` and some case
  // variant of the leaf is there.
  //
  // With `new_file` the caller creates a file there through the directory's handle:
  // the directory is checked through that handle, and `new_file` receives the handle
  // (-1 without one) and the leaf to create under it.
  struct new_file_target {
    int dir_fd = -1;
    std::string real_dir, leaf;
  };
  std::optional<std::string> target_in_parent(const std::string& path, bool reject_existing,
                                              new_file_target* new_file = nullptr) {
    std::string parent, leaf;
    split_leaf(path, parent, leaf);
    if (leaf.empty() || leaf == "." || leaf == "..") return std::nullopt;
    for (int round = 0; round < 2; ++round) {
      auto rp = real_dir(parent);
      if (!rp) return std::nullopt;
      // The directory's names (kept current by its modification time) show every case
      // variant of the leaf with lower-case letters; the upper form is looked for on
      // disk, and the leaf itself, when it is that form, is refused by the call that
      // makes the entry (which never replaces one).
      if (new_file) hold(*rp);
      dir_names* names = names_of(*rp, new_file != nullptr);
      if (!names) {
        if (round == 0 && forget_dir(parent)) continue;
        return std::nullopt;
      }
      auto f = names->by_fold.find(fold(leaf));
      bool other_case = f != names->by_fold.end() && !f->second.empty();
      std::string up = upper_of(leaf);
      struct stat st;
      bool upper_there = up != leaf && ::lstat(join_path(*rp, up).c_str(), &st) == 0;
      if (reject_existing) {
        if (other_case || upper_there) {
          errno = EEXIST;
          return std::nullopt;
        }
        if (new_file) {
          auto h = handles_.find(*rp);
          new_file->dir_fd = h != handles_.end() ? h->second.fd() : -1;
          new_file->real_dir = *rp;
          new_file->leaf = leaf;
        }
        return join_path(*rp, leaf);
      }
      // The existing entry: the exact name when it is there, else the first variant.
      if (::lstat(join_path(*rp, leaf).c_str(), &st) == 0) return join_path(*rp, leaf);
      if (upper_there) return join_path(*rp, up);
      if (other_case) return join_path(*rp, f->second.front());
      return join_path(*rp, leaf);
    }
    return std::nullopt;
  }

  // Where a new entry named like the path's leaf goes; nothing when the parent is
  // missing or any case variant of the leaf exists.
  std::optional<std::string> new_name_target(const std::string& path,
                                             new_file_target* new_file = nullptr) {
    return target_in_parent(path, true, new_file);
  }
  // The existing entry the path names (in any case variant), else where a new one goes.
  std::optional<std::string> existing_or_new_target(const std::string& path) {
    return target_in_parent(path, false);
  }

  std::unordered_map<std::string, std::string> dirs_;    // directory as named -> on disk
  std::unordered_map<std::string, dir_names> names_;     // directory on disk -> its names
  std::unordered_map<std::string, dir_handle> handles_;  // directory on disk -> its handle
  size_t max_handles_ = dir_handle_limit();
};

}  // namespace

std::string disk_error_text(const disk& d) { return error_text(d.last_error()); }

const char* entry_type_text(entry_type type) {
  switch (type) {
    case entry_type::missing: return "missing";
    case entry_type::regular: return "a file";
    case entry_type::directory: return "a directory";
    case entry_type::symlink: return "a symbolic link";
    case entry_type::special: return "a FIFO, socket or device";
  }
  return "not a file";
}

disk& system_disk() {
  static posix_disk d;
  return d;
}

}  // namespace zv
