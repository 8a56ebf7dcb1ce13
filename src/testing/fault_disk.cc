/*
 * Passes file and disk calls on to an inner disk, but makes chosen ones fail with a set error.
 * Each guarded call first goes through allow_op, which numbers it, and some then meet a second
 * limit of their own kind, such as writes, creates or free space. Files opened here are wrapped so
 * that their calls count on the same disk-wide counters. A refused call does not reach the inner
 * disk, except that close still closes the file.
 */
#include "testing/fault_disk.h"

namespace zv {
namespace {

// Keeps a reference to the disk that opened it, so it must be destroyed before that disk.
class fault_file final : public file {
 public:
  fault_file(std::unique_ptr<file> inner, fault_disk& owner, std::string path)
      : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {
    // Counts live objects, not open handles: a file that was closed but not yet destroyed still
    // counts towards open_limit.
    ++owner_.files_open;
  }
  ~fault_file() override { --owner_.files_open; }
  fault_file(const fault_file&) = delete;
  fault_file& operator=(const fault_file&) = delete;
  long read(void* buf, size_t n) override {
    return owner_.allow_op("read", path_) ? owner_.passed_on(inner_->read(buf, n)) : -1;
  }
  status write(const void* buf, size_t n) override {
    // allow_op comes first, so a write it refuses neither adds to `writes` nor uses up space. The
    // error is read back from the owner because it may be EIO or ENOSPC.
    if (!owner_.allow_op("write", path_) || !owner_.allow_write(n))
      return owner_.failed_with(failed::write, path_, owner_.last_error());
    return owner_.passed_on(inner_->write(buf, n));
  }
  status seek(int64_t offset, seek_from whence) override {
    if (!owner_.allow_op("seek", path_)) return owner_.failed_with(failed::seek, path_, EIO);
    return owner_.passed_on(inner_->seek(offset, whence));
  }
  // tell and size take no operation number; giving them one would shift the calls that a given
  // fail_op_at hits.
  int64_t tell() override { return owner_.passed_on(inner_->tell()); }
  int64_t size() override { return owner_.passed_on(inner_->size()); }
  status truncate(int64_t len) override {
    if (!owner_.allow_op("truncate", path_))
      return owner_.failed_with(failed::truncate, path_, EIO);
    return owner_.passed_on(inner_->truncate(len));
  }
  // The file is closed whatever is injected.
  status close() override {
    bool allowed = owner_.allow_op("close", path_);
    // Runs even when the close is refused, so the inner handle is not left open; a real failure
    // here takes precedence over the injected one.
    status closed = owner_.passed_on(inner_->close());
    if (!closed) return closed;
    if (!allowed) return owner_.failed_with(failed::close, path_, EIO);
    return {};
  }

 private:
  std::unique_ptr<file> inner_;
  fault_disk& owner_;
  std::string path_;
};

}  // namespace

bool fault_disk::injected(int error) {
  set_last_error(error);
  return false;
}

// With fail_op_at 3, the third operation fails and the fourth works again, unless killed_at_fail
// is set, when all from the third on fail. Only the third is recorded in failed_op.
bool fault_disk::allow_op(std::string_view what, std::string_view path) {
  ++ops;
  if (ops != fail_op_at && !(killed_at_fail && fail_op_at != 0 && ops > fail_op_at)) return true;
  if (ops == fail_op_at) failed_op = std::string(what) + " " + std::string(path);
  return injected(EIO);
}

bool fault_disk::allow_write(size_t n) {
  ++writes;
  if (fail_write_at != 0 && writes >= fail_write_at) return injected(ENOSPC);
  if (space_left >= 0) {
    // With 100 bytes left, a write of 60 leaves 40; a second of 60 fails whole and sets the space
    // to 0, so even one more byte is refused. A negative space_left means no limit.
    if (static_cast<int64_t>(n) > space_left) {
      space_left = 0;
      return injected(ENOSPC);
    }
    space_left -= static_cast<int64_t>(n);
  }
  return true;
}

std::unique_ptr<file> fault_disk::open(const std::string& path, open_mode mode) {
  if (!allow_op(mode == open_mode::read ? "open" : "open for writing", path)) return nullptr;
  // Comes before the create count, so an open refused here does not add to `creates`.
  if (open_limit != 0 && files_open >= open_limit) {
    injected(EMFILE);
    return nullptr;
  }
  if (mode != open_mode::read && mode != open_mode::read_write) {  // a create
    ++creates;
    if (fail_create_at != 0 && creates >= fail_create_at) {
      injected(EIO);
      return nullptr;
    }
  }
  auto f = inner_.open(path, mode);
  if (!f) {
    passed_on(false);
    return nullptr;
  }
  return std::make_unique<fault_file>(std::move(f), *this, path);
}

status fault_disk::remove(const std::string& path) {
  if (!allow_op("remove", path)) return failed_with(failed::remove, path, EIO);
  ++removes;
  if (fail_remove_at != 0 && removes >= fail_remove_at)
    return failed_with(failed::remove, path, EIO);
  return passed_on(inner_.remove(path));
}

status fault_disk::rename(const std::string& from, const std::string& to) {
  if (!allow_op("rename", from)) return failed_with(failed::rename, from, EIO);
  ++renames;
  if (fail_rename_at != 0 && renames >= fail_rename_at)
    return failed_with(failed::rename, from, EIO);
  return passed_on(inner_.rename(from, to));
}

status fault_disk::replace(const std::string& from, const std::string& to) {
  if (!allow_op("replace", to)) return failed_with(failed::rename, from, EIO);
  // Shares its counter with rename: with fail_rename_at 2, a rename followed by a replace makes
  // the replace fail, and every later one of either kind.
  ++renames;
  if (fail_rename_at != 0 && renames >= fail_rename_at)
    return failed_with(failed::rename, from, EIO);
  return passed_on(inner_.replace(from, to));
}

}  // namespace zv
