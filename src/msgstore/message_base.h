// A message base: the one way the commands reach the messages of an area or of the
// netmail directory.
//
// A base holds numbered messages. Each message is a header (msg_header: names, subject,
// date, addresses, attributes, the reply links reply_to and next_reply) and a text in
// which the kludge lines (^A lines, SEEN-BY, PATH) stand where a packet carries them.
// Numbers are the numbers sysops and readers see; they need not name files. Every
// operation names a message by its number, and a command never builds the name of a
// stored file itself.
//
// A message is read and written as the bytes of a Fido stored message: the 190-byte
// header (see ftn/msg_header.h) followed by the text. `open` hands out a `file` over
// those bytes; a base whose messages are not kept that way (JAM) presents them so and
// takes back what is written through the handle when it is closed.
//
// Failures: operations return false, a negative count or nullptr, and leave the reason
// (an errno value) in `fs().last_error()`, as the disk does; a command prints it with
// disk_error_text(base.fs()); storing a mark returns a result that carries the file and
// the reason. No operation prints or ends the run.
//
// `*.MSG` directories (msg_dir_base, below) are the first implementation; the tests
// have one in memory (testing/memory_base.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "ftn/msg_header.h"
#include "msgstore/msg_dir.h"
#include "platform/disk.h"
#include "platform/system.h"

namespace zv {

// Which header field of a base's first message holds its high water mark: HIMARK's and
// EXPORT's -0 (reply_to, the default) and -1 (next_reply).
constexpr int MARK_IN_REPLY_TO = 0;
constexpr int MARK_IN_NEXT_REPLY = 1;

// The high water mark of a base read once and stored once through one handle (HIMARK
// reads the old mark and writes the new one in one positioned write).
class mark_access {
 public:
  virtual ~mark_access() = default;
  // The mark in `slot`: 0 in a base without a first message, 1 when that message is
  // too short to hold the slot.
  virtual int mark(int slot) const = 0;
  // Stores `mark` in `slot`, stamping the run's start; once per object. Fails
  // (failed::write) with the first message's file and the reason.
  virtual status store(int slot, int mark, const local_time& start) = 0;
};

// A base's lock, held until the object goes away.
class base_lock {
 public:
  virtual ~base_lock() = default;
};

class message_base {
 public:
  virtual ~message_base() = default;

  // ---- where ----
  // The disk the base lives on; every failure below leaves its reason there.
  virtual disk& fs() = 0;
  // The base as the areas file and the console name it (a *.MSG area's directory).
  virtual const std::string& where() const = 0;
  // One message as the console names it ("dir/12.MSG").
  virtual std::string message_name(int number) const = 0;
  // Message `number` as a console line names it after the area's tag ("TECH:12.MSG"):
  // "12.MSG" in a *.MSG directory (`width` digits at least, led by zeros), "#12" in a
  // JAM base, whose numbers name no files.
  virtual std::string number_text(int number, int width = 0) const;

  // ---- which messages ----
  // Every message number (1 to MAX_MESSAGE_NUMBER), ascending, each once. A base that
  // does not exist yet has none.
  virtual std::vector<int16_t> numbers() = 0;
  // The highest and the lowest number (see number_range), from one listing.
  virtual number_range range() = 0;
  // The number of an echomail area's first message: 2 in a *.MSG directory, whose
  // 1.MSG holds the high water mark; a JAM base's BaseMsgNum (1 for one not yet made),
  // its mark being kept beside it. A mark one below it sends every message, and new
  // messages are never numbered below it.
  virtual int first_number() = 0;
  // The stored messages as listed, in no order (`ordered`: in byte order of their
  // names), with their sizes when `want_size` is set. Each name starts with the
  // message's number in decimal; a caller that needs more than numbers() (RENUM's
  // null-message kill by size, MAINT's choice of the last names of a large area) reads
  // the numbers itself. Numbers beyond 16 bits may appear.
  virtual std::vector<dir_entry> entries(bool ordered, bool want_size) = 0;

  // ---- one message ----
  // Opens message `number` (open_mode::read or read_write: header and text as bytes,
  // position 0; create_new: a new, empty message, failing when the number is taken).
  // nullptr when it cannot be opened or created.
  virtual std::unique_ptr<file> open(int number, open_mode mode) = 0;
  // Creates a new empty message under `number` or, when another writer (the board, a
  // mailer) has taken that number, under the next free one, never replacing a message.
  // `number` is left at the number created, or at the last one tried: above
  // MAX_MESSAGE_NUMBER when none was free. nullptr when none could be created.
  virtual std::unique_ptr<file> create_free(int& number) = 0;
  // Whether message `number` exists (in any case of its name).
  virtual bool exists(int number) = 0;
  // The bytes message `number` holds (header and text); -1 when it does not exist.
  virtual int64_t size(int number) = 0;
  // Deletes message `number`.
  virtual bool remove(int number) = 0;
  // Deletes the stored message that entries() listed as `e` (by the name listed: the
  // 12ABC.MSG of a listing, not the 12.MSG beside it).
  virtual bool remove_entry(const dir_entry& e) = 0;
  // Whether the base keeps, beyond a message's reply_to and its first answer
  // (next_reply), the chain of the answers to one message, each naming the next
  // (JAM's ReplyNext). A *.MSG header has no room for it.
  virtual bool chains_answers() const { return false; }
  // Sets the answer to the same message that follows message `number` in that chain
  // (0: none). Only for a base that chains_answers().
  virtual bool set_next_answer(int number, int next);
  // Gives message `from` the number `to`; fails when `to` is taken. (*.MSG: the new
  // name is lower case when the old one was or the base gives lower-case names.)
  virtual bool renumber(int from, int to) = 0;
  // A file beside the base's messages, on its disk, for a message's new copy written
  // whole before replace_from or take_file puts it in place ("dir/12.AT$" for number 12
  // and suffix "AT$"); never the name of a message.
  virtual std::string scratch_path(int number, std::string_view suffix) const = 0;
  // Puts the whole file `path` (a scratch file) in place of message `number` in one
  // step: a reader sees the old message or the new one, never neither.
  virtual bool replace_from(const std::string& path, int number) = 0;
  // Moves the whole file `path` (a scratch file) in as a message under the first free
  // number from `number` on, as create_free chooses it, never replacing a message.
  virtual bool take_file(const std::string& path, int& number) = 0;

  // ---- the base as a whole ----
  // The high water mark (see mark_access). Reading it alone opens the first message
  // once; storing it alone reads and rewrites it (or creates the marker message).
  virtual int read_mark(int slot) = 0;
  virtual status store_mark(int slot, int mark, const local_time& start) = 0;
  virtual std::unique_ptr<mark_access> open_mark() = 0;
  // The file of the base's duplicate ring, beside its messages.
  virtual std::string dup_ring_path() const = 0;
  // Takes the base-wide lock that the other writers and readers of the base honour
  // (JAM's: the first byte of its header file), waiting a bounded time for one that
  // holds it; held until the handle goes away. nullptr when it could not be had (the
  // reason in fs()). A *.MSG directory has no lock of its own (zv's runs keep apart by
  // the system's run lock, and a board writing beside them takes the next free number):
  // its lock is granted at once, without touching the disk.
  virtual std::unique_ptr<base_lock> lock() = 0;

  // ---- built on the operations above, for every kind of base ----
  // Reads up to 190 bytes of the header of message `number` into h (the rest zero):
  // the bytes read, -1 when it cannot be opened or read.
  long read_header(int number, msg_header& h);
  // Writes h over the header of the existing message `number`, text untouched.
  bool rewrite_header(int number, const msg_header& h);
  // Writes header and text into the new open message `f` (from open(create_new) or
  // create_free) in one write, assembled in `buf`, and closes it; a message not written
  // whole is removed again, so no half message is ever left looking whole.
  write_status write_new(std::unique_ptr<file> f, int number, const msg_header& h,
                         std::span<const uint8_t> text, std::string& buf);
  // open(create_new) and write_new: a new message under exactly `number`.
  bool create(int number, const msg_header& h, std::span<const uint8_t> text);
  bool create(int number, const msg_header& h, std::string_view text);
  // create_free and write_new.
  bool create_free(int& number, const msg_header& h, std::string_view text);
};

// A *.MSG directory: message N is the file N.MSG of the directory, the mark lives in
// the header of 1.MSG and the duplicate ring is the directory's ZELVDUPS.DAT.
class msg_dir_base final : public message_base {
 public:
  // `dir` as the areas file gives it ("" for the current directory); the messages it
  // creates or renumbers get names spelt as `spelling` says, and existing ones are
  // found in any case.
  msg_dir_base(disk& fs, std::string_view dir, message_case spelling = message_case::upper)
      : fs_(fs), dir_(dir), spelling_(spelling) {}

  disk& fs() override { return fs_; }
  const std::string& where() const override { return dir_; }
  std::string message_name(int number) const override { return message_path(dir_, number); }
  std::vector<int16_t> numbers() override;
  number_range range() override;
  int first_number() override { return 2; }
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
  std::unique_ptr<base_lock> lock() override { return std::make_unique<base_lock>(); }

  using message_base::create_free;

 private:
  disk& fs_;
  std::string dir_;
  message_case spelling_;
};

// Opens the base an areas-file path (or the netmail directory) names: `!name` a JAM
// base (jam_base.h) whose writes are dated `now` (Unix seconds), any other path a *.MSG
// directory whose new message files are spelt as `spelling` says.
std::unique_ptr<message_base> open_message_base(disk& fs, std::string_view path,
                                                message_case spelling = message_case::upper,
                                                uint32_t now = 0);

// The file of the duplicate ring of the base `path` names (as open_message_base reads
// it): `name.zdp` beside a JAM base, ZELVDUPS.DAT in a *.MSG directory.
std::string dup_ring_file(std::string_view path);

}  // namespace zv
