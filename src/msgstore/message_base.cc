/*
 * Builds the whole-message operations out of the virtual calls each kind of base supplies,
 * implements those calls for a directory of *.MSG files, and picks the kind of base from a path. A
 * new message goes from an exclusive open, or a search for a free number, to write_new, which
 * removes it again if the write fails. The directory base keeps no listing or open file between
 * calls, only the disk, the directory and the spelling of new names.
 */
#include "msgstore/message_base.h"

#include <cerrno>
#include <cstdio>

#include "msgstore/dup_database.h"
#include "msgstore/high_water.h"
#include "msgstore/jam_base.h"

namespace zv {

// ---- the operations every base shares ----

bool message_base::set_next_answer(int, int) {
  // Sets a reason even though no disk call was made, so that a caller printing the last error does
  // not report an older one.
  fs().set_last_error(ENOTSUP);
  return false;
}

std::string message_base::number_text(int number, int width) const {
  char digits[16];
  // Width 4 turns 12 into "0012.MSG"; width 0 adds no zeros and gives "12.MSG".
  std::snprintf(digits, sizeof digits, "%0*d", width, number);
  return std::string(digits) + ".MSG";
}

long message_base::read_header(int number, msg_header& h) {
  return read_header_from(open(number, open_mode::read), h);
}

bool message_base::rewrite_header(int number, const msg_header& h) {
  return write_header_to(open(number, open_mode::read_write), h);
}

write_status message_base::write_new(std::unique_ptr<file> f, int number, const msg_header& h,
                                     std::span<const uint8_t> text, std::string& buf) {
  write_status status = write_whole_message(std::move(f), h, text, buf);
  // The caller must have created `number` itself, since a failed write deletes whatever stands
  // under it. The write's status is returned, not the outcome of the removal.
  if (status != write_status::written) remove(number);
  return status;
}

bool message_base::create(int number, const msg_header& h, std::span<const uint8_t> text) {
  auto f = open(number, open_mode::create_new);
  std::string buf;
  // When the number is taken, f is null and write_new is not reached, so its clean-up cannot
  // delete the message already there.
  return f && write_new(std::move(f), number, h, text, buf) == write_status::written;
}

bool message_base::create(int number, const msg_header& h, std::string_view text) {
  return create(number, h,
                std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

bool message_base::create_free(int& number, const msg_header& h, std::string_view text) {
  // This sets `number` to the one really created before write_new uses it: asked for 3 with 3
  // taken, it may become 4, and a failed write then removes 4, not 3.
  auto f = create_free(number);
  std::string buf;
  return f && write_new(std::move(f), number, h,
                        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()),
                                                 text.size()),
                        buf) == write_status::written;
}

// ---- *.MSG directories ----

std::vector<int16_t> msg_dir_base::numbers() { return list_message_numbers(fs_, dir_); }

number_range msg_dir_base::range() { return message_number_range(fs_, dir_); }

std::vector<dir_entry> msg_dir_base::entries(bool ordered, bool want_size) {
  std::string pattern = message_pattern(dir_);
  // Asking for sizes alone also goes through list; only a call that wants neither order nor sizes
  // takes the unordered listing.
  if (!ordered && !want_size) return fs_.list_unordered(pattern, ATTR_NORMAL);
  return fs_.list(pattern, ATTR_NORMAL, want_size);
}

std::unique_ptr<file> msg_dir_base::open(int number, open_mode mode) {
  // A new message is spelt as the base says; an existing one is found in any case.
  return fs_.open(message_path(dir_, number, mode == open_mode::create_new ? spelling_
                                                                            : message_case::upper),
                  mode);
}

std::unique_ptr<file> msg_dir_base::create_free(int& number) {
  return create_free_message_file(fs_, dir_, number, spelling_);
}

bool msg_dir_base::exists(int number) { return fs_.exists(message_path(dir_, number)); }

int64_t msg_dir_base::size(int number) { return fs_.file_size(message_path(dir_, number)); }

bool msg_dir_base::remove(int number) { return fs_.remove(message_path(dir_, number)).ok(); }

bool msg_dir_base::remove_entry(const dir_entry& e) {
  return fs_.remove(join_path(dir_, e.name)).ok();
}

bool msg_dir_base::renumber(int from, int to) {
  // A message keeps a lower-case name when it moves (RENUM of a directory reads no areas
  // file), and gets one in a base that gives lower-case names.
  std::string old = fs_.resolve(message_path(dir_, from));
  // The name as stored decides, hence the resolve above: in an upper-case base 3.msg moved to 4
  // becomes 4.msg, while 2.MSG moved to 7 becomes 7.MSG.
  message_case spelling = old.ends_with(".msg") ? message_case::lower : spelling_;
  return fs_.rename(old, message_path(dir_, to, spelling)).ok();
}

std::string msg_dir_base::scratch_path(int number, std::string_view suffix) const {
  std::string name = std::to_string(number);
  name += '.';
  name += suffix;
  return join_path(dir_, name);
}

bool msg_dir_base::replace_from(const std::string& path, int number) {
  // No spelling is passed, as the message exists already: a stored 3.msg is replaced under that
  // name and gets no 3.MSG beside it.
  return fs_.replace(path, message_path(dir_, number)).ok();
}

bool msg_dir_base::take_file(const std::string& path, int& number) {
  return rename_to_free_message(fs_, path, dir_, number, spelling_);
}

int msg_dir_base::read_mark(int slot) { return read_first_message_mark(*this, slot); }

status msg_dir_base::store_mark(int slot, int mark, const local_time& start) {
  return store_first_message_mark(*this, slot, mark, start);
}

std::unique_ptr<mark_access> msg_dir_base::open_mark() { return std::make_unique<mark_file>(*this); }

std::string msg_dir_base::dup_ring_path() const { return dup_ring_file(dir_); }

std::unique_ptr<message_base> open_message_base(disk& fs, std::string_view path,
                                                message_case spelling, uint32_t now) {
  // The base keeps the path with its `!` as its name for the console, and the rest as the path of
  // its files. `spelling` plays no part here, nor `now` in a directory.
  if (path.starts_with('!')) return std::make_unique<jam_base>(fs, path, path.substr(1), now);
  return std::make_unique<msg_dir_base>(fs, path, spelling);
}

std::string dup_ring_file(std::string_view path) {
  // Has to tell the two kinds apart by the same `!` as open_message_base, or the ring found from a
  // path would differ from the opened base's dup_ring_path.
  if (path.starts_with('!')) return jam_ring_file(path.substr(1));
  return join_path(std::string(path), DUP_FILE_NAME);
}

}  // namespace zv
