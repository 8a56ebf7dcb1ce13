#include "msgstore/jam_base.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/bytes.h"
#include "ftn/message_text.h"
#include "msgstore/jam_pack.h"

namespace zv {

namespace {

// Where a field lies in a message header, for the writes that change just it.
constexpr uint32_t HEADER_REPLY_NEXT_AT = 32;
constexpr uint32_t HEADER_ATTRIBUTE_AT = 52;
constexpr uint32_t HEADER_TEXT_LENGTH_AT = 64;
// ActiveMsgs and ModCounter in the base header.
constexpr uint32_t BASE_MOD_COUNTER_AT = 8;

// The JAM bits that stand for a Fido bit; the others are kept when a message is changed.
const uint32_t FIDO_MAPPED_BITS = jam_attributes(0xFFFF);

// The bytes of a message as the handle shows them, handed back to the base on close.
class jam_message_file final : public file {
 public:
  jam_message_file(jam_base& base, int number, std::string bytes, bool writable, bool is_new)
      : base_(base), number_(number), bytes_(std::move(bytes)), writable_(writable), is_new_(is_new) {}
  ~jam_message_file() override { (void)close(); }

  long read(void* buf, size_t n) override {
    if (closed_) return -1;
    size_t left = pos_ < bytes_.size() ? bytes_.size() - pos_ : 0;
    size_t k = std::min(n, left);
    std::memcpy(buf, bytes_.data() + pos_, k);
    pos_ += k;
    return static_cast<long>(k);
  }
  status write(const void* buf, size_t n) override {
    if (closed_ || !writable_) return failure(failed::write, "", EBADF);
    // As a message read from a packet.
    if (pos_ + n > DEFAULT_MESSAGE_LIMIT) return failure(failed::write, "", EFBIG);
    if (bytes_.size() < pos_ + n) bytes_.resize(pos_ + n, '\0');
    std::memcpy(bytes_.data() + pos_, buf, n);
    pos_ += n;
    dirty_ = true;
    return {};
  }
  status seek(int64_t offset, seek_from whence) override {
    int64_t from = whence == seek_from::start ? 0
                   : whence == seek_from::current ? static_cast<int64_t>(pos_)
                                                  : static_cast<int64_t>(bytes_.size());
    if (closed_ || from + offset < 0) return failure(failed::seek, "", EINVAL);
    pos_ = static_cast<size_t>(from + offset);
    return {};
  }
  int64_t tell() override { return closed_ ? -1 : static_cast<int64_t>(pos_); }
  int64_t size() override { return static_cast<int64_t>(bytes_.size()); }
  status truncate(int64_t len) override {
    if (closed_ || !writable_ || len < 0 || static_cast<size_t>(len) > DEFAULT_MESSAGE_LIMIT)
      return failure(failed::truncate, "", EINVAL);
    bytes_.resize(static_cast<size_t>(len), '\0');
    dirty_ = true;
    return {};
  }
  // The message goes into the base now; its failure's reason is the base disk's.
  status close() override {
    if (!closed_) {
      closed_ = true;
      if (writable_ && (dirty_ || is_new_)) ok_ = base_.commit(number_, bytes_, is_new_);
    }
    if (ok_) return {};
    return failure(failed::close, base_.where(), base_.fs().last_error());
  }

 private:
  jam_base& base_;
  int number_;
  std::string bytes_;
  size_t pos_ = 0;
  bool writable_, is_new_;
  bool dirty_ = false, closed_ = false, ok_ = true;
};

std::string_view receiver_of(const jam_message_header& h) {
  const jam_subfield_record* r = find_subfield(h, jam_subfield::receiver);
  return r ? std::string_view(r->data) : std::string_view();
}

}  // namespace

// The files of the base as operations use them: for one operation, or while the lock
// is held for all of them. Indexed by jam_file (header, text, index).
struct jam_base::files {
  static constexpr size_t KINDS = 3;
  std::unique_ptr<file> open[KINDS];
  bool writable[KINDS] = {};
  int64_t size[KINDS] = {-1, -1, -1};  // as last seen; -1 not yet asked
  // Bytes read ahead, for the sequential reads of a scan (only while held: then no one
  // else changes them).
  struct window {
    std::vector<uint8_t> bytes;
    int64_t at = 0;
  } ahead[KINDS];
  std::optional<jam_base_header> header;
  bool counts_changed = false;
  bool held = false;
};

namespace {
constexpr size_t kind_of(jam_file which) { return static_cast<size_t>(which); }
// How much a held base reads ahead of a read in each file.
constexpr size_t READ_AHEAD = size_t{64} << 10;
}  // namespace

// The files of one public operation: the held set while the lock is held, else a set of
// its own that is closed when the operation ends.
class jam_base::session {
 public:
  explicit session(jam_base& base) : base_(base) {
    if (!base.held_) own_ = std::make_unique<files>();
  }
  ~session() { finish(); }
  session(const session&) = delete;
  session& operator=(const session&) = delete;
  files& operator*() const { return own_ ? *own_ : *base_.held_; }
  // Ends an operation's own files (writing its counts): whether every write reached the
  // disk. A held set stays open.
  bool finish() {
    if (!own_) return true;
    bool ok = base_.close_files(*own_);
    own_.reset();
    return ok;
  }

 private:
  jam_base& base_;
  std::unique_ptr<files> own_;
};

jam_base::jam_base(disk& fs, std::string_view where, std::string_view base, uint32_t now)
    : fs_(fs), where_(where), base_(base), now_(now) {}

// A base given up while its lock is held (a lock handle outliving its base would be a
// caller's slip) closes the files the lock kept, and so ends the lock.
jam_base::~jam_base() {
  if (held_) close_files(*held_);
}

std::string jam_base::message_name(int number) const {
  return where_ + " #" + std::to_string(number);
}

std::string jam_base::number_text(int number, int) const { return "#" + std::to_string(number); }

file* jam_base::handle(files& f, jam_file which, bool for_writing) {
  size_t k = kind_of(which);
  if (f.open[k] && (f.writable[k] || !for_writing)) return f.open[k].get();
  // .jhr is never reopened while held: it was opened for writing to be locked. The
  // other files of a held base are opened for writing at once (a held base is mostly
  // written), so that the first write does not open them again.
  std::unique_ptr<file> opened;
  if (for_writing || f.held) opened = fs_.open(path(which), open_mode::read_write);
  bool writable = opened != nullptr;
  if (!opened && !for_writing) opened = fs_.open(path(which), open_mode::read);
  if (!opened) return nullptr;
  f.open[k] = std::move(opened);
  f.writable[k] = writable;
  return f.open[k].get();
}

int64_t jam_base::file_size(files& f, jam_file which) {
  size_t k = kind_of(which);
  if (f.size[k] >= 0) return f.size[k];
  file* h = handle(f, which, false);
  f.size[k] = h ? h->size() : -1;
  return f.size[k];
}

bool jam_base::read_at(files& f, jam_file which, int64_t offset, void* buf, size_t n) {
  if (n == 0) return true;
  file* h = handle(f, which, false);
  if (!h || offset < 0) return false;
  auto& w = f.ahead[kind_of(which)];
  auto in_window = [&] {
    return offset >= w.at && offset + static_cast<int64_t>(n) <= w.at + static_cast<int64_t>(w.bytes.size());
  };
  if (!f.held || n > READ_AHEAD / 2) return read_exact(*h, offset, buf, n);
  if (!in_window()) {
    int64_t end = file_size(f, which);
    if (end < offset + static_cast<int64_t>(n)) return read_exact(*h, offset, buf, n);
    w.bytes.resize(static_cast<size_t>(std::min<int64_t>(end - offset, READ_AHEAD)));
    w.at = offset;
    if (!read_exact(*h, offset, w.bytes.data(), w.bytes.size())) {
      w.bytes.clear();
      return false;
    }
  }
  std::memcpy(buf, w.bytes.data() + (offset - w.at), n);
  return true;
}

bool jam_base::write_at(files& f, jam_file which, int64_t offset, const void* buf, size_t n) {
  file* h = handle(f, which, true);
  if (!h) return false;
  size_t k = kind_of(which);
  auto& w = f.ahead[k];
  int64_t end = file_size(f, which);
  bool ok = h->write_at(offset, buf, n).ok();
  // What was read ahead follows what the file now holds (a failed write may have put
  // any part of its bytes there: then it is read again).
  int64_t from = std::max(offset, w.at);
  int64_t to = std::min(offset + static_cast<int64_t>(n), w.at + static_cast<int64_t>(w.bytes.size()));
  if (from < to) {
    if (ok)
      std::memcpy(w.bytes.data() + (from - w.at), static_cast<const uint8_t*>(buf) + (from - offset),
                  static_cast<size_t>(to - from));
    else
      w.bytes.clear();
  }
  // A failed write may have put part of its bytes there: the size is asked again.
  f.size[k] = !ok ? -1 : std::max<int64_t>(end, offset + static_cast<int64_t>(n));
  return ok;
}

const jam_base_header* jam_base::base_header(files& f) {
  if (f.header) return &*f.header;
  std::array<uint8_t, JAM_BASE_HEADER_SIZE> raw;
  jam_base_header h;
  // Read on its own, not through the read-ahead: a lock that only appends (IMPORT's, once
  // per packet) reads nothing else of .jhr, and a scan fills the window from the first
  // message header on.
  file* jhr = handle(f, jam_file::header, false);
  if (!jhr) return nullptr;
  if (!read_exact(*jhr, 0, raw.data(), raw.size())) {
    fs_.set_last_error(EIO);
    return nullptr;
  }
  if (decode_base_header(raw, h)) {
    fs_.set_last_error(EIO);
    return nullptr;
  }
  f.header = h;
  return &*f.header;
}

// Holds the lock of a base; ends it when it goes away.
class jam_lock final : public base_lock {
 public:
  explicit jam_lock(jam_base& base) : base_(base) {}
  ~jam_lock() override { base_.release(); }

 private:
  jam_base& base_;
};

std::unique_ptr<base_lock> jam_base::lock() {
  if (held_ || lock_wanted_) return nullptr;  // held already by this base
  // A pack that was stopped midway is completed (or undone) before the base is used.
  // Only a run of this program packs, and no other runs beside one that writes: once
  // looked for, no leftovers appear until this run ends (IMPORT locks every base once
  // per packet, and would otherwise look for them every time).
  if (!pack_looked_for_) {
    if (!finish_jam_pack(fs_, base_)) return nullptr;
    pack_looked_for_ = true;
  }
  if (!take_lock()) {
    if (fs_.last_error() != ENOENT || fs_.exists(path(jam_file::header))) return nullptr;
    lock_wanted_ = true;  // taken when this base creates it
  }
  return std::make_unique<jam_lock>(*this);
}

bool jam_base::take_lock() {
  // Opened straight away: a base that is not there yet fails it with ENOENT, and one that
  // is costs no look beforehand.
  auto f = fs_.open(path(jam_file::header), open_mode::read_write);
  if (!f || !f->lock_bytes(0, 1, JAM_LOCK_WAIT_MS)) return false;
  held_ = std::make_unique<files>();
  held_->held = true;
  held_->open[kind_of(jam_file::header)] = std::move(f);
  held_->writable[kind_of(jam_file::header)] = true;
  return true;
}

void jam_base::release() {
  lock_wanted_ = false;
  if (!held_) return;
  close_files(*held_);
  held_.reset();
}

bool jam_base::close_files(files& f) {
  bool ok = true;
  if (f.counts_changed && f.header) {
    uint8_t raw[8];
    put_u32(raw, f.header->mod_counter);
    put_u32(raw + 4, f.header->active_msgs);
    // Tidying up for other tools: a failure here loses nothing.
    write_at(f, jam_file::header, BASE_MOD_COUNTER_AT, raw, sizeof raw);
    f.counts_changed = false;
  }
  // .jhr last: closing it ends a lock held on it.
  for (jam_file which : {jam_file::text, jam_file::index, jam_file::header}) {
    size_t k = kind_of(which);
    if (f.open[k] && !f.open[k]->close() && f.writable[k]) ok = false;
    f.open[k].reset();
  }
  return ok;
}

std::vector<int16_t> jam_base::numbers() {
  session s(*this);
  files& f = *s;
  std::vector<int16_t> out;
  const jam_base_header* bh = base_header(f);
  if (!bh) return out;
  int64_t count = file_size(f, jam_file::index) / static_cast<int64_t>(JAM_INDEX_RECORD_SIZE);
  // Numbers past the highest a message may have are never listed: not read either.
  count = std::min<int64_t>(count, MAX_MESSAGE_NUMBER + 1 - std::min<int64_t>(bh->base_msg_num, MAX_MESSAGE_NUMBER + 1));
  std::vector<uint8_t> raw(static_cast<size_t>(std::max<int64_t>(count, 0)) * JAM_INDEX_RECORD_SIZE);
  if (count <= 0 || !read_at(f, jam_file::index, 0, raw.data(), raw.size())) return out;
  for (int64_t i = 0; i < count; ++i) {
    int64_t n = static_cast<int64_t>(bh->base_msg_num) + i;
    if (n < 1) continue;
    if (!decode_index_record(raw.data() + i * JAM_INDEX_RECORD_SIZE).empty())
      out.push_back(static_cast<int16_t>(n));
  }
  return out;
}

number_range jam_base::range() {
  number_range r;
  for (int16_t n : numbers()) {
    r.highest = std::max<int>(r.highest, n);
    r.lowest = std::min<int>(r.lowest, n);
  }
  session s(*this);
  const jam_base_header* bh = base_header(*s);
  int64_t records = bh ? file_size(*s, jam_file::index) / static_cast<int64_t>(JAM_INDEX_RECORD_SIZE) : 0;
  if (bh && records > 0)
    r.highest = static_cast<int>(std::clamp<int64_t>(
        static_cast<int64_t>(bh->base_msg_num) + records - 1, r.highest, MAX_MESSAGE_NUMBER));
  return r;
}

int jam_base::first_number() {
  int saved = fs_.last_error();
  session s(*this);
  const jam_base_header* bh = base_header(*s);
  fs_.set_last_error(saved);
  if (!bh) return 1;
  return static_cast<int>(std::clamp<uint32_t>(bh->base_msg_num, 1, MAX_MESSAGE_NUMBER + 1));
}

std::vector<dir_entry> jam_base::entries(bool, bool want_size) {
  std::vector<dir_entry> out;
  for (int16_t n : numbers()) {
    int64_t s = want_size ? size(n) : 0;
    out.push_back({std::to_string(n), ATTR_NORMAL, static_cast<uint32_t>(s < 0 ? 0 : s)});
  }
  return out;  // numbers ascend; their decimal names then need no order of their own
}

std::optional<jam_base::stored> jam_base::find(files& f, int number) {
  const jam_base_header* bh = base_header(f);
  if (!bh) return std::nullopt;
  if (number < 1 || static_cast<uint32_t>(number) < bh->base_msg_num) {
    fs_.set_last_error(ENOENT);
    return std::nullopt;
  }
  uint64_t slot = static_cast<uint32_t>(number) - bh->base_msg_num;
  uint8_t raw[JAM_INDEX_RECORD_SIZE];
  int64_t jdx_size = file_size(f, jam_file::index);
  if (jdx_size < 0) return std::nullopt;
  if (static_cast<int64_t>((slot + 1) * JAM_INDEX_RECORD_SIZE) > jdx_size ||
      !read_at(f, jam_file::index, static_cast<int64_t>(slot * JAM_INDEX_RECORD_SIZE), raw, sizeof raw)) {
    fs_.set_last_error(ENOENT);
    return std::nullopt;
  }
  stored s{decode_index_record(raw), {}};
  if (s.record.empty()) {
    fs_.set_last_error(ENOENT);
    return std::nullopt;
  }
  auto read = [&](int64_t at, void* buf, size_t n) { return read_at(f, jam_file::header, at, buf, n); };
  if (read_message_header_by(read, file_size(f, jam_file::header), s.record.header_offset, s.header)) {
    fs_.set_last_error(EIO);
    return std::nullopt;
  }
  return s;
}

bool jam_base::exists(files& f, int number) {
  int saved = fs_.last_error();
  bool found = find(f, number).has_value();
  fs_.set_last_error(saved);
  return found;
}

std::optional<std::string> jam_base::read_text(files& f, const jam_message_header& h) {
  std::string text;
  if (h.text_length == 0) return text;
  int64_t end = file_size(f, jam_file::text);
  if (end < 0) return std::nullopt;
  if (static_cast<int64_t>(h.text_offset) + h.text_length > end || h.text_length > DEFAULT_MESSAGE_LIMIT) {
    fs_.set_last_error(EIO);
    return std::nullopt;
  }
  text.resize(h.text_length);
  if (!read_at(f, jam_file::text, h.text_offset, text.data(), text.size())) return std::nullopt;
  return text;
}

std::optional<std::string> jam_base::present(files& f, int number) {
  std::optional<stored> s = find(f, number);
  if (!s) return std::nullopt;
  std::optional<std::string> text = read_text(f, s->header);
  if (!text) return std::nullopt;
  return fido_from_jam(s->header, *text);
}

std::unique_ptr<file> jam_base::open_new(files& f, int number) {
  if (number < 1 || number > MAX_MESSAGE_NUMBER || exists(f, number)) {
    fs_.set_last_error(EEXIST);
    return nullptr;
  }
  const jam_base_header* bh = base_header(f);
  if (bh && static_cast<uint32_t>(number) < bh->base_msg_num) {
    fs_.set_last_error(EEXIST);  // below the base's first number: never to be used
    return nullptr;
  }
  return std::make_unique<jam_message_file>(*this, number, std::string(), true, true);
}

std::unique_ptr<file> jam_base::open(int number, open_mode mode) {
  session s(*this);
  if (mode == open_mode::create_new) return open_new(*s, number);
  std::optional<std::string> bytes = present(*s, number);
  if (!bytes) return nullptr;
  return std::make_unique<jam_message_file>(*this, number, std::move(*bytes),
                                            mode != open_mode::read, false);
}

std::unique_ptr<file> jam_base::create_free(int& number) {
  // A JAM base numbers new messages upward: never into the slot of a deleted one.
  // The number after the index's last slot, without reading the index.
  session s(*this);
  files& f = *s;
  const jam_base_header* bh = base_header(f);
  int64_t slots = bh ? file_size(f, jam_file::index) : -1;
  if (bh && slots > 0) {
    int64_t next = static_cast<int64_t>(bh->base_msg_num) + slots / static_cast<int64_t>(JAM_INDEX_RECORD_SIZE);
    if (number < next) number = static_cast<int>(std::min<int64_t>(next, MAX_MESSAGE_NUMBER + 1));
  }
  if (number > MAX_MESSAGE_NUMBER) {
    fs_.set_last_error(ENOSPC);
    return nullptr;
  }
  return open_new(f, number);
}

bool jam_base::exists(int number) {
  session s(*this);
  return exists(*s, number);
}

int64_t jam_base::size(int number) {
  session s(*this);
  std::optional<std::string> bytes = present(*s, number);
  return bytes ? static_cast<int64_t>(bytes->size()) : -1;
}

bool jam_base::ensure_created() {
  if (held_) return true;  // a held base exists
  if (!fs_.exists(path(jam_file::header))) {
    for (jam_file f : {jam_file::text, jam_file::index, jam_file::lastread}) {
      if (fs_.exists(path(f))) continue;
      auto made = fs_.open(path(f), open_mode::create_new);
      if (!made || !made->close()) return false;
    }
    // The base header is written whole beside the base and then renamed into place:
    // a run stopped while writing it leaves no .jhr that is not a base.
    jam_base_header h;
    h.date_created = now_;
    h.mod_counter = 1;
    auto raw = encode_base_header(h);
    const std::string scratch = base_ + ".zjh";
    auto jhr = fs_.open(scratch, open_mode::create_replace);
    bool written = jhr && jhr->write(raw.data(), raw.size()) && jhr->close();
    jhr.reset();
    if (!written || !fs_.rename(scratch, path(jam_file::header))) {
      int error = fs_.last_error();
      (void)fs_.remove(scratch);
      fs_.set_last_error(error);
      // Another writer may have made the base meanwhile: then it is there to use.
      if (!written || !fs_.exists(path(jam_file::header))) return false;
    }
  }
  // The lock asked for before the base existed; the handle given out then ends it.
  return !lock_wanted_ || take_lock();
}

bool jam_base::write_index(files& f, uint64_t slot, const jam_index_record& r) {
  int64_t have = file_size(f, jam_file::index);
  if (have < 0) return false;
  have /= static_cast<int64_t>(JAM_INDEX_RECORD_SIZE);
  std::string bytes;
  int64_t at = static_cast<int64_t>(slot * JAM_INDEX_RECORD_SIZE);
  if (static_cast<int64_t>(slot) > have) {
    // The empty slots up to it and the record itself in one write.
    at = have * static_cast<int64_t>(JAM_INDEX_RECORD_SIZE);
    uint8_t empty[JAM_INDEX_RECORD_SIZE];
    encode_index_record(jam_index_record{}, empty);
    for (int64_t i = have; i < static_cast<int64_t>(slot); ++i)
      bytes.append(reinterpret_cast<const char*>(empty), sizeof empty);
  }
  uint8_t rec[JAM_INDEX_RECORD_SIZE];
  encode_index_record(r, rec);
  bytes.append(reinterpret_cast<const char*>(rec), sizeof rec);
  return write_at(f, jam_file::index, at, bytes.data(), bytes.size());
}

void jam_base::count_change(files& f, int delta) {
  if (!base_header(f)) return;
  jam_base_header& h = *f.header;
  int64_t active = static_cast<int64_t>(h.active_msgs) + delta;
  h.active_msgs = active < 0 ? 0 : static_cast<uint32_t>(active);
  ++h.mod_counter;
  f.counts_changed = true;
}

int64_t jam_base::append_header(files& f, const std::string& bytes) {
  int64_t at = file_size(f, jam_file::header);
  if (at < 0) return -1;
  if (at + static_cast<int64_t>(bytes.size()) > 0xFFFFFFFFll) {
    fs_.set_last_error(EFBIG);
    return -1;
  }
  return write_at(f, jam_file::header, at, bytes.data(), bytes.size()) ? at : -1;
}

void jam_base::mark_deleted(files& f, const stored& old, bool drop_text) {
  // Attribute, Attribute2, Offset and TxtLen in one write (TxtLen 0 when the text is no
  // longer its own), or the attribute alone.
  uint8_t raw[16];
  put_u32(raw, old.header.attribute | JAM_DELETED);
  put_u32(raw + 4, old.header.attribute2);
  put_u32(raw + 8, old.header.text_offset);
  put_u32(raw + 12, 0);
  static_assert(HEADER_TEXT_LENGTH_AT == HEADER_ATTRIBUTE_AT + 12);
  write_at(f, jam_file::header, old.record.header_offset + HEADER_ATTRIBUTE_AT, raw, drop_text ? 16 : 4);
}

bool jam_base::commit(int number, std::string_view bytes, bool is_new) {
  if (!ensure_created()) return false;
  session s(*this);
  files& f = *s;
  const jam_base_header* bh = base_header(f);
  if (!bh) return false;
  const uint32_t base_msg_num = bh->base_msg_num;
  jam_message m = jam_from_fido(
      std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), now_);
  m.header.message_number = static_cast<uint32_t>(number);
  std::optional<stored> old;
  if (is_new && exists(f, number)) return refuse(EEXIST);  // taken meanwhile
  if (!is_new) {
    old = find(f, number);
    if (!old) return false;
    const jam_message_header& o = old->header;
    // What the Fido bytes cannot say is kept from the stored header.
    m.header.attribute = (o.attribute & ~FIDO_MAPPED_BITS) | (m.header.attribute & FIDO_MAPPED_BITS);
    if (!(o.attribute & JAM_TYPEECHO)) m.header.attribute &= ~JAM_TYPEECHO;
    m.header.date_received = o.date_received;
    m.header.date_processed = o.date_processed;
    m.header.password_crc = o.password_crc;
    m.header.attribute2 = o.attribute2;
    m.header.reply_next = o.reply_next;
    if (m.header.reply_to == 0 && o.reply_to > MAX_MESSAGE_NUMBER) m.header.reply_to = o.reply_to;
    if (m.header.reply_1st == 0 && o.reply_1st > MAX_MESSAGE_NUMBER) m.header.reply_1st = o.reply_1st;
    if (m.header.date_written == 0) m.header.date_written = o.date_written;
  }

  bool same_text = false;
  if (old) {
    std::optional<std::string> old_text = read_text(f, old->header);
    if (!old_text) return false;
    same_text = *old_text == m.text;
    if (same_text) {
      m.header.text_offset = old->header.text_offset;
      m.header.text_length = old->header.text_length;
      std::string a, b;
      jam_message_header o = old->header;
      append_message_header(o, a);
      append_message_header(m.header, b);
      if (a.size() == b.size() &&
          a.compare(JAM_MSG_HEADER_SIZE, std::string::npos, b, JAM_MSG_HEADER_SIZE) == 0) {
        // Only fixed fields changed: the header is rewritten where it stands.
        if (!write_at(f, jam_file::header, old->record.header_offset, b.data(), JAM_MSG_HEADER_SIZE))
          return false;
        count_change(f, 0);
        return s.finish();
      }
    }
  }
  if (!same_text) {
    int64_t end = file_size(f, jam_file::text);
    if (end < 0) return false;
    if (end + static_cast<int64_t>(m.text.size()) > 0xFFFFFFFFll) return refuse(EFBIG);
    m.header.text_offset = static_cast<uint32_t>(end);
    m.header.text_length = static_cast<uint32_t>(m.text.size());
    if (!m.text.empty() && !write_at(f, jam_file::text, end, m.text.data(), m.text.size())) return false;
  }
  std::string hbytes;
  append_message_header(m.header, hbytes);
  int64_t at = append_header(f, hbytes);
  if (at < 0) return false;
  jam_index_record rec{jam_crc(receiver_of(m.header)), static_cast<uint32_t>(at)};
  if (!write_index(f, static_cast<uint32_t>(number) - base_msg_num, rec)) return false;
  // The message is stored: the index names it. What follows tidies up for other tools
  // and is done again by the next change when it fails.
  if (old) mark_deleted(f, *old, true);
  count_change(f, is_new ? 1 : 0);
  s.finish();
  return true;
}

std::optional<jam_message_header> jam_base::stored_header(int number) {
  session s(*this);
  std::optional<stored> st = find(*s, number);
  if (!st) return std::nullopt;
  return std::move(st->header);
}

bool jam_base::set_reply_next(int number, uint32_t next) {
  session s(*this);
  files& f = *s;
  std::optional<stored> st = find(f, number);
  if (!st) return false;
  st->header.reply_next = next;
  std::string bytes;
  append_message_header(st->header, bytes);
  if (!write_at(f, jam_file::header, st->record.header_offset, bytes.data(), JAM_MSG_HEADER_SIZE))
    return false;
  count_change(f, 0);
  return s.finish();
}

bool jam_base::remove(int number) {
  session s(*this);
  files& f = *s;
  std::optional<stored> st = find(f, number);
  const jam_base_header* bh = base_header(f);
  if (!st || !bh) return false;
  // The index slot first: from then on the message is gone for every reader; the
  // header's DELETED bit follows for the tools that look at headers.
  if (!write_index(f, static_cast<uint32_t>(number) - bh->base_msg_num, jam_index_record{}))
    return false;
  mark_deleted(f, *st, false);
  count_change(f, -1);
  return true;
}

bool jam_base::set_next_answer(int number, int next) {
  session s(*this);
  files& f = *s;
  std::optional<stored> m = find(f, number);
  if (!m || next < 0) return false;
  if (m->header.reply_next == static_cast<uint32_t>(next)) return s.finish();
  uint8_t raw[4];
  put_u32(raw, static_cast<uint32_t>(next));
  if (!write_at(f, jam_file::header, m->record.header_offset + HEADER_REPLY_NEXT_AT, raw, sizeof raw))
    return false;
  count_change(f, 0);
  return s.finish();
}

bool jam_base::remove_entry(const dir_entry& e) {
  int n = 0;
  for (char c : e.name) {
    if (c < '0' || c > '9' || n > MAX_MESSAGE_NUMBER) break;
    n = n * 10 + (c - '0');
  }
  return remove(n);
}

bool jam_base::renumber(int from, int to) {
  session s(*this);
  files& f = *s;
  if (to < 1 || to > MAX_MESSAGE_NUMBER || exists(f, to)) return refuse(EEXIST);
  std::optional<stored> st = find(f, from);
  const jam_base_header* bh = base_header(f);
  if (!st || !bh) return false;
  const uint32_t base_msg_num = bh->base_msg_num;
  if (static_cast<uint32_t>(to) < base_msg_num) return refuse(EEXIST);
  // A copy of the header under its new number is appended and indexed before the old
  // slot is emptied: a run stopped between the two leaves the message readable under
  // both numbers, never under none, and every index record names a header of its own
  // number.
  jam_message_header moved = st->header;
  moved.message_number = static_cast<uint32_t>(to);
  std::string bytes;
  append_message_header(moved, bytes);
  int64_t at = append_header(f, bytes);
  if (at < 0) return false;
  jam_index_record rec{st->record.user_crc, static_cast<uint32_t>(at)};
  if (!write_index(f, static_cast<uint32_t>(to) - base_msg_num, rec) ||
      !write_index(f, static_cast<uint32_t>(from) - base_msg_num, jam_index_record{}))
    return false;
  // The old header: deleted, its text now the new one's.
  mark_deleted(f, *st, true);
  count_change(f, 0);
  return true;
}

std::string jam_base::scratch_path(int number, std::string_view suffix) const {
  std::string p = base_ + "." + std::to_string(number) + ".";
  p += suffix;
  return p;
}

namespace {
// The whole of a scratch file, at most a message's limit.
std::optional<std::string> read_scratch(disk& fs, const std::string& path) {
  auto f = fs.open(path, open_mode::read);
  if (!f) return std::nullopt;
  int64_t n = f->size();
  if (n < 0 || n > static_cast<int64_t>(DEFAULT_MESSAGE_LIMIT)) {
    fs.set_last_error(EFBIG);
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0 && !read_exact(*f, 0, bytes.data(), bytes.size())) return std::nullopt;
  return bytes;
}
}  // namespace

bool jam_base::replace_from(const std::string& scratch, int number) {
  std::optional<std::string> bytes = read_scratch(fs_, scratch);
  if (!bytes || !commit(number, *bytes, !exists(number))) return false;
  (void)fs_.remove(scratch);
  return true;
}

bool jam_base::take_file(const std::string& scratch, int& number) {
  std::optional<std::string> bytes = read_scratch(fs_, scratch);
  if (!bytes) return false;
  auto f = create_free(number);
  if (!f || !f->write(bytes->data(), bytes->size()) || !f->close()) return false;
  (void)fs_.remove(scratch);
  return true;
}

// ---- the high water mark ----

namespace {

class jam_mark final : public mark_access {
 public:
  explicit jam_mark(jam_base& base) : base_(base) {
    auto f = base.fs().open(base.mark_path(), open_mode::read);
    uint8_t raw[8] = {};
    if (f && read_exact(*f, 0, raw, sizeof raw)) {
      marks_[0] = get_i32(raw);
      marks_[1] = get_i32(raw + 4);
    }
  }
  int mark(int slot) const override { return marks_[slot == MARK_IN_NEXT_REPLY ? 1 : 0]; }
  status store(int slot, int mark, const local_time&) override {
    marks_[slot == MARK_IN_NEXT_REPLY ? 1 : 0] = mark;
    uint8_t raw[8];
    put_i32(raw, marks_[0]);
    put_i32(raw + 4, marks_[1]);
    disk& fs = base_.fs();
    // Written over in place, never cut first: a failed write leaves the old mark.
    auto f = fs.open(base_.mark_path(), open_mode::read_write);
    if (!f) f = fs.open(base_.mark_path(), open_mode::create_new);
    if (!f || !f->write_at(0, raw, sizeof raw) || !f->close())
      return failure(failed::write, base_.mark_path(), fs.last_error());
    return {};
  }

 private:
  jam_base& base_;
  int marks_[2] = {0, 0};
};

}  // namespace

int jam_base::read_mark(int slot) { return jam_mark(*this).mark(slot); }

status jam_base::store_mark(int slot, int mark, const local_time& start) {
  return jam_mark(*this).store(slot, mark, start);
}

std::unique_ptr<mark_access> jam_base::open_mark() { return std::make_unique<jam_mark>(*this); }

std::string jam_ring_file(std::string_view base) { return std::string(base) + ".zdp"; }

std::string jam_mark_file(std::string_view base) { return std::string(base) + ".zhw"; }

std::string jam_base::dup_ring_path() const { return jam_ring_file(base_); }

}  // namespace zv
