#include "convert/convert_area.h"

#include <algorithm>
#include <cerrno>
#include <map>

#include "ftn/message_text.h"
#include "msgstore/high_water.h"
#include "msgstore/jam_base.h"
#include "msgstore/jam_format.h"
#include "msgstore/jam_message.h"

namespace zv {
namespace {

convert_problem problem(convert_fault fault, std::string where, int error = 0,
                        std::string detail = {}) {
  return convert_problem{fault, std::move(where), error, std::move(detail)};
}

// The whole of a file of `fs` (a message's bytes, a ring); nothing when it cannot be
// read or is larger than `limit`, the reason then in fs.
std::optional<std::string> read_all(std::unique_ptr<file> f, disk& fs, size_t limit) {
  if (!f) return std::nullopt;
  int64_t n = f->size();
  if (n < 0) return std::nullopt;
  if (static_cast<uint64_t>(n) > limit) {
    fs.set_last_error(EFBIG);
    return std::nullopt;
  }
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0 && !read_exact(*f, 0, bytes.data(), bytes.size())) {
    if (fs.last_error() == 0) fs.set_last_error(EIO);
    return std::nullopt;
  }
  return bytes;
}

std::optional<std::string> read_message(message_base& base, int number) {
  return read_all(base.open(number, open_mode::read), base.fs(), DEFAULT_MESSAGE_LIMIT);
}

msg_header header_of(std::string_view bytes) {
  std::array<uint8_t, MSG_HEADER_SIZE> raw{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), raw.size()), raw.begin());
  msg_header h;
  decode_header(raw, h);
  return h;
}

// The message as the new base will hold it: its reply links moved by `shift`.
std::string moved(std::string bytes, int shift) {
  if (shift == 0 || bytes.size() < MSG_HEADER_SIZE) return bytes;
  msg_header h = header_of(bytes);
  auto move = [&](int16_t& link) {
    int to = link > 0 ? link + shift : 0;
    link = static_cast<int16_t>(to <= MAX_MESSAGE_NUMBER ? to : 0);
  };
  move(h.reply_to);
  move(h.next_reply);
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(bytes.data()),
                                                       MSG_HEADER_SIZE));
  return bytes;
}

// What the new base gives back for the message `bytes` of the old one: a JAM base the
// Fido bytes of its JAM shape, a *.MSG area the bytes themselves.
std::string expected_back(const convert_job& job, std::string bytes, int shift) {
  if (!job.jam_to) return moved(std::move(bytes), shift);
  jam_message m =
      jam_from_fido(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
  return fido_from_jam(m.header, m.text);
}

// Whether 1.MSG of a *.MSG area holds the mark (and so is no message).
bool is_marker(message_base& base) {
  msg_header h;
  long got = base.read_header(1, h);
  return got >= 0 && holds_mark(h, got);
}

// The numbers of a base that are messages (`jam`: it is a JAM base): 1.MSG of a *.MSG
// area is none when it holds the mark.
std::vector<int> message_numbers(message_base& base, bool jam) {
  std::vector<int> out;
  for (int16_t n : base.numbers())
    if (n != 1 || jam || !is_marker(base)) out.push_back(n);
  return out;
}

// The mark of `slot` as the new base is to hold it.
int moved_mark(int mark, int shift) { return mark > 0 ? mark + shift : mark; }

std::optional<std::string> read_ring(message_base& base) {
  disk& fs = base.fs();
  std::string path = base.dup_ring_path();
  if (!fs.exists(path)) return std::string();
  return read_all(fs.open(path, open_mode::read), fs, SIZE_MAX);
}

// The base header of a JAM base; nothing when it cannot be read.
std::optional<jam_base_header> read_jam_base_header(disk& fs, jam_base& base) {
  auto jhr = fs.open(base.path(jam_file::header), open_mode::read);
  std::array<uint8_t, JAM_BASE_HEADER_SIZE> raw;
  jam_base_header h;
  if (!jhr || !read_exact(*jhr, 0, raw.data(), raw.size()) || decode_base_header(raw, h))
    return std::nullopt;
  return h;
}

}  // namespace

std::vector<std::pair<int, int>> reply_next_links(std::span<const thread_link> messages) {
  std::map<int, const thread_link*> by_number;
  for (const thread_link& m : messages) by_number[m.number] = &m;
  std::map<int, std::vector<int>> answers;  // parent -> its answers, ascending
  for (const thread_link& m : messages)
    if (m.reply_to > 0 && m.reply_to != m.number && by_number.count(m.reply_to))
      answers[m.reply_to].push_back(m.number);
  std::vector<std::pair<int, int>> out;
  for (auto& [parent, list] : answers) {
    std::sort(list.begin(), list.end());
    int first = by_number[parent]->reply_1st;
    auto named = std::find(list.begin(), list.end(), first);
    if (named != list.end()) std::rotate(list.begin(), named, named + 1);
    for (size_t i = 0; i + 1 < list.size(); ++i) out.emplace_back(list[i], list[i + 1]);
  }
  std::sort(out.begin(), out.end());
  return out;
}

int number_shift(const convert_job& job) {
  return job.jam_from && !job.jam_to && job.from->exists(1) ? 1 : 0;
}

std::optional<convert_problem> check_jam_source(jam_base& from, int shift) {
  disk& fs = from.fs();
  if (!fs.exists(from.path(jam_file::header))) return std::nullopt;  // no messages yet
  std::string name = from.where().substr(1);
  if (std::optional<jam_damage> d = check_jam_base(fs, name)) {
    std::string detail = jam_fault_text(d->fault);
    if (d->offset >= 0) detail += " at offset " + std::to_string(d->offset);
    if (d->message != 0) detail += " (message " + std::to_string(d->message) + ")";
    return problem(convert_fault::damaged, d->path, d->error, detail);
  }
  // Sound: the header and the index read whole. Any message past the last number?
  std::optional<jam_base_header> h = read_jam_base_header(fs, from);
  if (!h) return problem(convert_fault::read, from.path(jam_file::header), fs.last_error());
  auto jdx = fs.open(from.path(jam_file::index), open_mode::read);
  if (!jdx) return problem(convert_fault::read, from.path(jam_file::index), fs.last_error());
  const int64_t last = MAX_MESSAGE_NUMBER - shift;
  int64_t slots = jdx->size() / static_cast<int64_t>(JAM_INDEX_RECORD_SIZE);
  int64_t first_over = std::max<int64_t>(0, last + 1 - static_cast<int64_t>(h->base_msg_num));
  for (int64_t slot = first_over; slot < slots; ++slot) {
    uint8_t rec[JAM_INDEX_RECORD_SIZE];
    if (!read_exact(*jdx, slot * static_cast<int64_t>(JAM_INDEX_RECORD_SIZE), rec, sizeof rec))
      return problem(convert_fault::read, from.path(jam_file::index), fs.last_error());
    if (!decode_index_record(rec).empty())
      return problem(convert_fault::too_high, from.where(), 0,
                     std::to_string(static_cast<int64_t>(h->base_msg_num) + slot));
  }
  return std::nullopt;
}

std::optional<convert_problem> copy_base(const convert_job& job, convert_copy& copy) {
  message_base& from = *job.from;
  message_base& to = *job.to;
  copy.shift = number_shift(job);
  for (int slot : {MARK_IN_REPLY_TO, MARK_IN_NEXT_REPLY})
    copy.marks[slot] = moved_mark(from.read_mark(slot), copy.shift);
  std::vector<thread_link> links;
  for (int n : message_numbers(from, job.jam_from)) {
    std::optional<std::string> bytes = read_message(from, n);
    if (!bytes) {
      int error = from.fs().last_error();
      return problem(error == EFBIG ? convert_fault::too_large : convert_fault::read,
                     from.message_name(n), error);
    }
    int number = n + copy.shift;
    std::string stored = moved(std::move(*bytes), copy.shift);
    // (A message shorter than a header becomes a whole header: a JAM base keeps no
    // less, and a *.MSG area gets it only from a JAM base, which gives whole ones.)
    msg_header h = header_of(stored);
    std::string_view text =
        std::string_view(stored).substr(std::min(stored.size(), MSG_HEADER_SIZE));
    if (!to.create(number, h, text))
      return problem(convert_fault::write, to.message_name(number), to.fs().last_error());
    copy.numbers.push_back(n);
    links.push_back({number, h.reply_to, h.next_reply});
  }
  for (int slot : {MARK_IN_REPLY_TO, MARK_IN_NEXT_REPLY})
    if (copy.marks[slot] != 0)
      if (status stored = to.store_mark(slot, copy.marks[slot], job.start); !stored)
        return problem(convert_fault::write, stored.error().path, stored.error().error);
  std::optional<std::string> ring = read_ring(from);
  if (!ring) return problem(convert_fault::read, from.dup_ring_path(), from.fs().last_error());
  if (!ring->empty()) {
    std::string path = to.dup_ring_path();
    std::unique_ptr<file> f = to.fs().open(path, open_mode::create_new);
    bool written = f && f->write(ring->data(), ring->size());
    written = f && f->close() && written;
    if (!written) return problem(convert_fault::write, path, to.fs().last_error());
    copy.ring = true;
  }
  if (job.jam_to)
    for (auto [number, next] : reply_next_links(links))
      if (!job.jam_to->set_reply_next(number, static_cast<uint32_t>(next)))
        return problem(convert_fault::write, to.message_name(number), to.fs().last_error());
  return std::nullopt;
}

std::optional<convert_problem> verify_copy(const convert_job& job, const convert_copy& copy) {
  message_base& from = *job.from;
  message_base& to = *job.to;
  // The old base as it is now: the messages copied, the marks and the ring read then.
  if (message_numbers(from, job.jam_from) != copy.numbers || number_shift(job) != copy.shift)
    return problem(convert_fault::changed, from.where());
  for (int slot : {MARK_IN_REPLY_TO, MARK_IN_NEXT_REPLY})
    if (moved_mark(from.read_mark(slot), copy.shift) != copy.marks[slot] ||
        to.read_mark(slot) != copy.marks[slot])
      return problem(convert_fault::differs, to.where(), 0, "high water mark");
  std::optional<std::string> old_ring = read_ring(from);
  std::optional<std::string> new_ring = read_ring(to);
  if (!old_ring || !new_ring || *old_ring != *new_ring)
    return problem(convert_fault::differs, to.dup_ring_path(), 0, "duplicate ring");

  // The new base: sound, these messages and no others, each as copied.
  if (job.jam_to && to.fs().exists(job.jam_to->path(jam_file::header))) {
    if (std::optional<jam_damage> d = check_jam_base(to.fs(), to.where().substr(1)))
      return problem(convert_fault::damaged, d->path, d->error, jam_fault_text(d->fault));
    // A base written in one go holds its count exactly.
    std::optional<jam_base_header> h = read_jam_base_header(to.fs(), *job.jam_to);
    if (!h || h->active_msgs != copy.numbers.size())
      return problem(convert_fault::differs, job.jam_to->path(jam_file::header), 0,
                     "count of messages");
  }
  std::vector<int> expected;
  for (int n : copy.numbers) expected.push_back(n + copy.shift);
  if (message_numbers(to, job.jam_to) != expected)
    return problem(convert_fault::differs, to.where(), 0, "message count");
  std::vector<thread_link> links;
  for (int n : copy.numbers) {
    int number = n + copy.shift;
    std::optional<std::string> old_bytes = read_message(from, n);
    if (!old_bytes)
      return problem(convert_fault::read, from.message_name(n), from.fs().last_error());
    std::optional<std::string> new_bytes = read_message(to, number);
    if (!new_bytes || *new_bytes != expected_back(job, std::move(*old_bytes), copy.shift))
      return problem(convert_fault::differs, to.message_name(number), 0, "message");
    msg_header h = header_of(*new_bytes);
    links.push_back({number, h.reply_to, h.next_reply});
  }
  if (job.jam_to) {
    std::map<int, int> next;
    for (auto [number, n] : reply_next_links(links)) next[number] = n;
    for (int n : copy.numbers) {
      std::optional<jam_message_header> h = job.jam_to->stored_header(n);
      if (!h || h->reply_next != static_cast<uint32_t>(next.count(n) ? next[n] : 0))
        return problem(convert_fault::differs, to.message_name(n), 0, "reply link");
    }
  }
  return std::nullopt;
}

std::optional<convert_problem> remove_base(message_base& base, jam_base* jam,
                                           std::span<const int> numbers) {
  disk& fs = base.fs();
  auto gone = [&](const std::string& path) { return !fs.exists(path) || fs.remove(path); };
  if (jam) {
    // The header file first: without it the rest is no base for any reader.
    for (jam_file f : {jam_file::header, jam_file::text, jam_file::index, jam_file::lastread})
      if (!gone(jam->path(f))) return problem(convert_fault::remove, jam->path(f), fs.last_error());
    for (const std::string& path : {jam->mark_path(), jam->dup_ring_path()})
      if (!gone(path)) return problem(convert_fault::remove, path, fs.last_error());
    return std::nullopt;
  }
  for (int n : numbers)
    if (!base.remove(n))
      return problem(convert_fault::remove, base.message_name(n), fs.last_error());
  if (base.exists(1) && is_marker(base) && !base.remove(1))  // the marker message
    return problem(convert_fault::remove, base.message_name(1), fs.last_error());
  if (!gone(base.dup_ring_path()))
    return problem(convert_fault::remove, base.dup_ring_path(), fs.last_error());
  return std::nullopt;
}

}  // namespace zv
