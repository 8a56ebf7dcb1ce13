// The one interface through which the program touches files and directories.
//
// Every path handed to a `disk` is a POSIX-style path ('/' separators, drive letters
// already translated by native_path). The disk resolves every component without regard
// to case: an exact match wins, otherwise the first entry of the directory (in byte
// order) that equals the component ignoring case. Tests swap the real disk for a
// `fault_disk` that fails a create, a write or a rename on cue.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace zv {

// Attribute byte of a listed entry, and the filter bits of a listing. A listing always
// holds the regular files; ATTR_DIRECTORY adds the directories, ATTR_SPECIAL what is
// neither (a FIFO, a socket, a device, a symbolic link to anything but a directory).
constexpr uint8_t ATTR_NORMAL = 0x00;
constexpr uint8_t ATTR_DIRECTORY = 0x10;
constexpr uint8_t ATTR_SPECIAL = 0x80;

struct dir_entry {
  std::string name;       // name within the directory, case as stored
  uint8_t attribute = 0;  // ATTR_DIRECTORY, ATTR_SPECIAL, or 0 for a regular file
  uint32_t size = 0;      // size in bytes (0 for a directory)
};

enum class seek_from { start, current, end };

// An open file; closed when the object goes away.
class file {
 public:
  virtual ~file() = default;
  // Reads up to n bytes; returns the number read (0 at end of file), -1 on error.
  virtual long read(void* buf, size_t n) = 0;
  // The operations that change the file say why they failed (failed::write, seek,
  // truncate, close; the file's path; the errno, also left in its disk's last_error).
  // Writes all n bytes; fails when the write failed or was short (a full disk).
  virtual status write(const void* buf, size_t n) = 0;
  virtual status seek(int64_t offset, seek_from whence) = 0;
  virtual int64_t tell() = 0;
  virtual int64_t size() = 0;
  // Writes all n bytes at `offset`, leaving the file position where it was; fails as
  // write does. On POSIX one call where seek and write would be two.
  virtual status write_at(int64_t offset, const void* buf, size_t n) {
    int64_t here = tell();
    status put = here >= 0 ? seek(offset, seek_from::start) : status(failure(failed::seek));
    if (put) put = write(buf, n);
    status back = seek(here, seek_from::start);
    return put ? back : put;
  }
  // Cuts or extends the file to len bytes.
  virtual status truncate(int64_t len) = 0;
  // Closes the file now, reporting whether the last writes reached the disk.
  virtual status close() = 0;
  // Locks `length` bytes from `start` for writing as other programs see it (a POSIX
  // record lock, the way JAM readers lock a base's first byte), trying again until
  // `wait_ms` milliseconds have passed while another process holds them; false (EAGAIN
  // when held) when they could not be had. The lock goes when this file is closed, and
  // also, as POSIX record locks do, when the process closes any other descriptor of
  // the same file. A file without other processes (in memory) is always granted it.
  virtual bool lock_bytes(int64_t start, int64_t length, int wait_ms) {
    (void)start, (void)length, (void)wait_ms;
    return true;
  }

  status write(std::string_view s) { return write(s.data(), s.size()); }
};

// What a path names, the entry itself: a symbolic link is not followed.
enum class entry_type { missing, regular, directory, symlink, special };

// "a symbolic link", "a FIFO, socket or device", ...: for messages about an entry that
// is not the file a caller wanted.
const char* entry_type_text(entry_type type);

enum class open_mode {
  read,            // existing file, reading
  read_write,      // existing file, reading and writing at offset 0
  create_new,      // new file; fails when the name exists in any case variant
  create_replace,  // create or truncate (the existing name is reused, whatever its case)
  append,          // create when missing, writes go to the end
};

class disk {
 public:
  virtual ~disk() = default;

  // Opens a file; nullptr when it cannot be opened or created. The open itself never
  // waits: a FIFO without a writer, or one without a reader opened for writing, does not
  // hold the run.
  virtual std::unique_ptr<file> open(const std::string& path, open_mode mode) = 0;
  // Opens as `open` does, but only a regular file that is no symbolic link: anything
  // else at the path (a link, a FIFO, a device, a directory) is refused without being
  // read through, and type_of then says what it is. For files that others put in the
  // inbound and the outbound, whose content goes out or into the base.
  virtual std::unique_ptr<file> open_plain(const std::string& path, open_mode mode) {
    entry_type t = type_of(path);
    if (t != entry_type::regular && t != entry_type::missing) {
      set_last_error(ELOOP);
      return nullptr;
    }
    return open(path, mode);
  }
  // What the path names (resolved without regard to case like every path), the last
  // component not followed when it is a symbolic link.
  virtual entry_type type_of(const std::string& path) {
    return !exists(path)         ? entry_type::missing
           : is_directory(path) ? entry_type::directory
                                : entry_type::regular;
  }
  // The absolute path with every symbolic link, "." and ".." taken away (the file the
  // path reaches, as realpath gives it); "" when it does not exist. A disk without links
  // gives the resolved path.
  virtual std::string real_path(const std::string& path) {
    return exists(path) ? resolve(path) : std::string();
  }
  // The operations that change the disk say why they failed: what (failed::remove,
  // rename, make_directory, ...), the path, and the errno (also left in last_error).
  virtual status remove(const std::string& path) = 0;
  // Renames; fails when the target exists in any case variant.
  virtual status rename(const std::string& from, const std::string& to) = 0;
  // Renames `from` over `to`, replacing `to` when it exists (in one step on POSIX, so a
  // reader sees either the old or the new file, never neither). Used to replace a
  // stored message by a fully written temporary copy.
  virtual status replace(const std::string& from, const std::string& to) {
    if (exists(to))
      if (status gone = remove(to); !gone) return gone;
    return rename(from, to);
  }
  // Gives the file `to` the permission bits of the file `from`: a file written anew in
  // place of another (the areas file, which holds passwords) stays as readable as it was.
  // A disk without permission bits has nothing to copy.
  virtual status copy_mode([[maybe_unused]] const std::string& from,
                           [[maybe_unused]] const std::string& to) {
    return {};
  }
  // Size in bytes, -1 when the file does not exist.
  virtual int64_t file_size(const std::string& path) = 0;
  virtual bool exists(const std::string& path) = 0;
  virtual bool is_directory(const std::string& path) = 0;
  virtual status make_directory(const std::string& path) = 0;
  // Removes an empty directory; fails when it is not empty or cannot be removed.
  virtual status remove_directory(const std::string& path) = 0;
  // Lists "dir/pattern" where pattern is a DOS wildcard (`*`, `?`, base and extension
  // split at the last dot), matched without regard to case. filter ATTR_NORMAL lists
  // regular files only: a FIFO named like a packet is never opened (it would wait for a
  // writer), and a symbolic link to a file is not read through; ATTR_DIRECTORY and
  // ATTR_SPECIAL add the other entries (see above). Names beginning with '.' are never
  // listed. Entries come in byte order of their names. Sizes are filled only when
  // want_size is set (it costs a stat per entry).
  virtual std::vector<dir_entry> list(const std::string& pattern_path, uint8_t filter,
                                      bool want_size = false) = 0;
  // The same listing without sizes, in no particular order: for a caller that orders or
  // picks the entries itself, so that a large directory is not sorted whole for nothing.
  virtual std::vector<dir_entry> list_unordered(const std::string& pattern_path, uint8_t filter) {
    return list(pattern_path, filter, false);
  }
  // The path as it stands on disk, every component resolved; the input itself when
  // nothing resolves. Used where a path leaves the program (FLO lines, archiver words).
  virtual std::string resolve(const std::string& path) = 0;
  virtual std::string current_directory() = 0;
  virtual status change_directory(const std::string& path) = 0;
  // 0 when this user may read the existing `path` (with for_writing: also change it; a
  // directory: create and delete entries in it), otherwise the errno that says why not.
  // A disk without owners and modes only asks whether the path exists.
  virtual int access_error(const std::string& path, bool for_writing) {
    (void)for_writing;
    return exists(path) ? 0 : ENOENT;
  }

  // Why the last failed operation of this disk, or of a file it opened, failed: an errno
  // value (ENOENT, EACCES, ENOSPC ...); 0 while nothing has failed. On the real disk an
  // open, remove, rename, replace, or making, removing or entering a directory that
  // succeeds sets it back to 0, so that a reason shown is never one left from an earlier
  // failure. Messages show it with disk_error_text.
  int last_error() const { return last_error_; }
  // Records the reason of a failure: for implementations, and for wrappers that pass on
  // the reason their inner disk gave.
  void set_last_error(int error) { last_error_ = error; }
  // The failure `what` of `path` for reason `error`, recorded as the last error too: for
  // implementations.
  failure failed_with(failed what, const std::string& path, int error) {
    last_error_ = error;
    return failure(what, path, error);
  }

 private:
  int last_error_ = 0;
};

// The text of the disk's last failure: "No space left on device", "Permission denied".
std::string disk_error_text(const disk& d);

// The real disk of the machine.
disk& system_disk();

// DOS wildcard match without regard to case: `*` any run, `?` one character; the name
// and the pattern split at their last dot into base and extension, matched separately.
bool wildcard_match(std::string_view pattern, std::string_view name);
// The classic glob without regard to case and without the split at the dot (and the
// matcher of each half for wildcard_match): '*' any run, '?' exactly one character; one
// backtrack point, so never exponential whatever the pattern holds.
bool glob_match(std::string_view pattern, std::string_view s);

}  // namespace zv
