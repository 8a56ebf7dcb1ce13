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
// what was appended and not yet indexed is never seen; ActiveMsgs may then be one off
// (readers count the index, not it).
//
// A missing base is created on first write, all four files (`.jlr` empty), `.jhr`
// last, so that a base whose `.jhr` exists has the other three.
//
// The high water mark lives in `base.zhw` beside the base (two little-endian 32-bit
// words, one per mark slot), the duplicate ring in `base.zdp`; a scratch file for
// message N is `base.N.SUFFIX`.
#pragma once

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

class jam_base final : public message_base {
 public:
  // `where` as the areas file gives it ("!/srv/ftn/jam/tech"), `base` the path without
  // extension ("/srv/ftn/jam/tech"); `now` (Unix seconds) dates a new base and what is
  // written (DateProcessed).
  jam_base(disk& fs, std::string_view where, std::string_view base, uint32_t now = 0)
      : fs_(fs), where_(where), base_(base), now_(now) {}

  disk& fs() override { return fs_; }
  const std::string& where() const override { return where_; }
  std::string message_name(int number) const override;
  std::vector<int16_t> numbers() override;
  number_range range() override;
  std::vector<dir_entry> entries(bool ordered, bool want_size) override;
  std::unique_ptr<file> open(int number, open_mode mode) override;
  std::unique_ptr<file> create_free(int& number) override;
  bool exists(int number) override;
  int64_t size(int number) override;
  bool remove(int number) override;
  bool remove_entry(const dir_entry& e) override;
  bool renumber(int from, int to) override;
  std::string scratch_path(int number, std::string_view suffix) const override;
  bool replace_from(const std::string& path, int number) override;
  bool take_file(const std::string& path, int& number) override;
  int read_mark(int slot) override;
  status store_mark(int slot, int mark, const local_time& start) override;
  std::unique_ptr<mark_access> open_mark() override;
  std::string dup_ring_path() const override;
  // The first byte of .jhr, locked as the readers lock it, waiting up to 10 seconds
  // (as crashmail does) for one that holds it. While it is held every operation goes
  // through the one locked handle of .jhr: closing another descriptor of the file would
  // end the lock. A base that does not exist yet has nothing to lock: granted at once.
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
  std::string mark_path() const { return base_ + ".zhw"; }

 private:
  // A message as stored: its index record and header.
  struct stored {
    jam_index_record record;
    jam_message_header header;
  };
  std::optional<jam_base_header> read_base_header();
  // The stored message `number`; nothing when there is none (errno ENOENT) or the base
  // cannot be read.
  std::optional<stored> find(int number);
  std::optional<std::string> read_text(const jam_message_header& h);
  // Presents message `number` as Fido bytes.
  std::optional<std::string> present(int number);
  // Creates the four files when the base does not exist yet.
  bool ensure_created();
  // Writes index record `slot` (growing the index with empty records to it).
  bool write_index(uint64_t slot, const jam_index_record& r);
  // Adds `delta` to ActiveMsgs and bumps ModCounter.
  bool count_change(int delta);
  // .jhr for one operation: the locked handle while the lock is held, else its own.
  struct header_file {
    std::unique_ptr<file> own;
    file* f = nullptr;
    file* operator->() const { return f; }
    file& operator*() const { return *f; }
    explicit operator bool() const { return f != nullptr; }
    // Closes its own handle (reporting whether the writes reached the disk); the
    // locked one stays open.
    bool finish() { return !own || own->close(); }
  };
  header_file open_header(open_mode mode);
  friend class jam_lock;

  bool refuse(int error) {
    fs_.set_last_error(error);
    return false;
  }

  disk& fs_;
  std::string where_;
  std::string base_;
  uint32_t now_;
  std::unique_ptr<file> locked_;  // .jhr while the lock is held
};

}  // namespace zv
