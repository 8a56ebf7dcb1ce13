// A JAM message base behind the message_base interface.
//
// Message N is the index record N - BaseMsgNum of `base.jdx`; a record of two
// JAM_NO_CRC words is a number without a message. `open` presents a message as the
// bytes of a Fido stored message (see jam_message.h) and takes back what was written
// through the handle when it is closed:
//   - a new message: its text is appended to .jdt, then its header to .jhr, then its
//     index record is written (the index grows to its number), then ActiveMsgs and
//     ModCounter in the base header;
//   - a changed one: when only fixed header fields changed (attributes, reply links)
//     its header is rewritten in place; otherwise the new text (if it changed) and the
//     new header are appended, the index record is pointed at them, and the old header
//     gets DELETED and TxtLen 0.
// So a run stopped at any write leaves a base in which every message is whole, once:
// what was appended and not yet indexed is never seen; ActiveMsgs and ModCounter may then
// lag behind what a run that held the lock added (readers count the index, not them).
//
// A missing base is created on first write, all four files (`.jlr` empty), `.jhr`
// last and whole (written as `base.zjh`, then renamed), so that a base whose `.jhr`
// exists has the other three and its base header.
//
// The high water mark lives in `base.zhw` beside the base (two little-endian 32-bit
// words, one per mark slot), the duplicate ring in `base.zdp`; a scratch file for
// message N is `base.N.SUFFIX`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgstore/jam_format.h"
#include "msgstore/jam_message.h"
#include "msgstore/message_base.h"

namespace zv {

// The duplicate ring of the JAM base `base` (its name without extension): `base.zdp`.
std::string jam_ring_file(std::string_view base);
// Its high water marks: `base.zhw`.
std::string jam_mark_file(std::string_view base);

class jam_base : public message_base {
 public:
  // `where` as the areas file gives it ("!/srv/ftn/jam/tech"), `base` the path without
  // extension ("/srv/ftn/jam/tech"); `now` (Unix seconds) dates a new base and what is
  // written (DateProcessed).
  jam_base(disk& fs, std::string_view where, std::string_view base, uint32_t now = 0);
  ~jam_base() override;
  jam_base(const jam_base&) = delete;
  jam_base& operator=(const jam_base&) = delete;

  disk& fs() override { return fs_; }
  const std::string& where() const override { return where_; }
  std::string message_name(int number) const override;
  std::string number_text(int number, int width = 0) const override;
  std::vector<int16_t> numbers() override;
  // The highest number is that of the index's last record, deleted or not: a JAM base
  // never gives a number twice, so the next new message is numbered after it.
  number_range range() override;
  int first_number() override;
  std::vector<dir_entry> entries(bool ordered, bool want_size) override;
  std::unique_ptr<file> open(int number, open_mode mode) override;
  std::unique_ptr<file> create_free(int& number) override;
  bool exists(int number) override;
  int64_t size(int number) override;
  bool remove(int number) override;
  bool remove_entry(const dir_entry& e) override;
  bool renumber(int from, int to) override;
  bool chains_answers() const override { return true; }
  // ReplyNext, written in place in the fixed header (nothing when it is so already).
  bool set_next_answer(int number, int next) override;
  std::string scratch_path(int number, std::string_view suffix) const override;
  bool replace_from(const std::string& path, int number) override;
  bool take_file(const std::string& path, int& number) override;
  int read_mark(int slot) override;
  status store_mark(int slot, int mark, const local_time& start) override;
  std::unique_ptr<mark_access> open_mark() override;
  std::string dup_ring_path() const override;
  // The first byte of .jhr, locked as the readers lock it, waiting up to 10 seconds
  // (as crashmail does) for one that holds it. While it is held the base keeps its
  // files open and what it read of them (no one else writes the base meanwhile), every
  // operation goes through the one locked handle of .jhr (closing another descriptor
  // of the file would end the lock), and ActiveMsgs and ModCounter are written once,
  // when the lock is given up. A base that does not exist yet is locked as soon as
  // this base creates it.
  std::unique_ptr<base_lock> lock() override;

  using message_base::create_free;

  // Stores the Fido bytes as message `number` (new: `is_new`), as described above.
  // For the handles `open` gives out.
  bool commit(int number, std::string_view bytes, bool is_new);
  // The stored header of message `number` (with what the Fido bytes cannot show: the
  // JAM-only bits, ReplyNext, the dates of receipt and processing); nothing when there is
  // none.
  std::optional<jam_message_header> stored_header(int number);
  // Sets ReplyNext (the next answer to the same message) of message `number`, in place.
  bool set_reply_next(int number, uint32_t next);
  // The path of one of the base's files.
  std::string path(jam_file which) const { return jam_file_path(base_, which); }
  std::string mark_path() const { return jam_mark_file(base_); }

 private:
  // A message as stored: its index record and header.
  struct stored {
    jam_index_record record;
    jam_message_header header;
  };
  struct files;
  class session;
  friend class jam_lock;

  // Reads `n` bytes at `offset` of one of the base's files.
  bool read_at(files& f, jam_file which, int64_t offset, void* buf, size_t n);
  // Writes them there (past the end: appends), keeping what is known of the file.
  bool write_at(files& f, jam_file which, int64_t offset, const void* buf, size_t n);
  // One of the base's files, opened for reading (or writing) on first use.
  file* handle(files& f, jam_file which, bool for_writing);
  int64_t file_size(files& f, jam_file which);
  const jam_base_header* base_header(files& f);
  // The stored message `number`; nothing when there is none (errno ENOENT) or the base
  // cannot be read.
  std::optional<stored> find(files& f, int number);
  bool exists(files& f, int number);
  std::optional<std::string> read_text(files& f, const jam_message_header& h);
  // Presents message `number` as Fido bytes.
  std::optional<std::string> present(files& f, int number);
  std::unique_ptr<file> open_new(files& f, int number);
  // Creates the four files when the base does not exist yet (and takes the lock asked
  // for before it existed).
  bool ensure_created();
  // Writes index record `slot` (growing the index with empty records to it).
  bool write_index(files& f, uint64_t slot, const jam_index_record& r);
  // Appends header bytes to .jhr; their offset, or -1.
  int64_t append_header(files& f, const std::string& bytes);
  // Marks the stored header DELETED (and, `drop_text`, without a text of its own).
  void mark_deleted(files& f, const stored& old, bool drop_text);
  // Adds `delta` to ActiveMsgs and bumps ModCounter (written when the files close).
  void count_change(files& f, int delta);
  // Writes the counts that changed and closes the files: whether every write reached
  // the disk.
  bool close_files(files& f);
  // Locks the first byte of the existing .jhr and keeps the files from then on.
  bool take_lock();
  // Ends the lock: what it kept is written and its files are closed.
  void release();

  bool refuse(int error) {
    fs_.set_last_error(error);
    return false;
  }

  disk& fs_;
  std::string where_;
  std::string base_;
  uint32_t now_;
  // While the lock is held: the files every operation uses, .jhr the locked handle.
  std::unique_ptr<files> held_;
  bool lock_wanted_ = false;  // asked for before the base existed
  bool pack_looked_for_ = false;  // a stopped pack's leftovers dealt with in this run
};

}  // namespace zv
