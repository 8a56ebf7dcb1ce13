#include "msgstore/jam_pack.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "msgstore/jam_base.h"
#include "msgstore/jam_format.h"

namespace zv {
namespace {

// A file's new copy, written whole before it is put in place.
std::string scratch_of(const std::string& path) { return path + ".zpk"; }
// The new .jhr under the name it has until the whole new set is written.
std::string unfinished_of(const std::string& path) { return scratch_of(path) + ".tmp"; }

// The files a pack replaces, in the order they are put in place: .jhr last.
struct pack_files {
  explicit pack_files(std::string_view base)
      : text(jam_file_path(base, jam_file::text)),
        index(jam_file_path(base, jam_file::index)),
        lastread(jam_file_path(base, jam_file::lastread)),
        mark(jam_mark_file(base)),
        header(jam_file_path(base, jam_file::header)) {}
  std::string text, index, lastread, mark, header;
};

// Old numbers to new ones: the kept messages' old numbers, ascending, numbered from
// `first` on.
struct renumbering {
  uint32_t first = 1;
  std::vector<uint32_t> old;

  // The new number of message n; 0 when it is gone.
  uint32_t exact(uint32_t n) const {
    auto it = std::lower_bound(old.begin(), old.end(), n);
    if (n == 0 || it == old.end() || *it != n) return 0;
    return first + static_cast<uint32_t>(it - old.begin());
  }
  // The new number of the last kept message at or below n (one below the first when
  // there is none); 0 stays 0.
  uint32_t nearest(uint32_t n) const {
    if (n == 0) return 0;
    auto it = std::upper_bound(old.begin(), old.end(), n);
    return first - 1 + static_cast<uint32_t>(it - old.begin());
  }
};

struct kept_message {
  jam_index_record record;
  jam_message_header header;
};

failure read_failure(const std::string& path, int error) { return failure(failed::read, path, error); }
failure write_failure(disk& fs, const std::string& path) {
  return failure(failed::write, path, fs.last_error());
}

// Reads all of a small file (the index, the last-read records, the marks).
result<std::string> read_whole(disk& fs, const std::string& path) {
  auto f = fs.open(path, open_mode::read);
  if (!f) return failure(failed::open, path, fs.last_error());
  int64_t n = f->size();
  if (n < 0) return read_failure(path, fs.last_error());
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0 && !read_exact(*f, 0, bytes.data(), bytes.size())) return read_failure(path, fs.last_error());
  return bytes;
}

status write_whole(disk& fs, const std::string& path, std::string_view bytes) {
  auto f = fs.open(path, open_mode::create_replace);
  if (!f || !f->write(bytes) || !f->close()) return write_failure(fs, path);
  return {};
}

// Copies the texts of the kept messages into a new .jdt, one after the other, and
// points their headers at their new places.
status copy_texts(disk& fs, const std::string& path, std::vector<kept_message>& kept) {
  auto from = fs.open(path, open_mode::read);
  if (!from) return failure(failed::open, path, fs.last_error());
  const int64_t size = from->size();
  auto to = fs.open(scratch_of(path), open_mode::create_replace);
  if (!to) return write_failure(fs, scratch_of(path));
  std::vector<uint8_t> chunk(size_t{1} << 20);
  uint64_t at = 0;
  for (kept_message& m : kept) {
    jam_message_header& h = m.header;
    if (h.text_length > 0 &&
        static_cast<int64_t>(h.text_offset) + static_cast<int64_t>(h.text_length) > size)
      return read_failure(path, EIO);  // changed since it was checked
    if (at + h.text_length > 0xFFFFFFFFull) return failure(failed::write, scratch_of(path), EFBIG);
    for (uint32_t done = 0; done < h.text_length;) {
      size_t n = std::min<size_t>(chunk.size(), h.text_length - done);
      if (!read_exact(*from, static_cast<int64_t>(h.text_offset) + done, chunk.data(), n))
        return read_failure(path, fs.last_error());
      if (!to->write(chunk.data(), n)) return write_failure(fs, scratch_of(path));
      done += static_cast<uint32_t>(n);
    }
    h.text_offset = h.text_length == 0 ? 0 : static_cast<uint32_t>(at);
    at += h.text_length;
  }
  if (!to->close()) return write_failure(fs, scratch_of(path));
  return {};
}

// The answers to each message, made anew from their ReplyTo (a chain through a message
// that is gone would end there): its Reply1st the lowest-numbered answer, each answer's
// ReplyNext the next one. `kept` is in number order.
void chain_answers(std::vector<kept_message>& kept) {
  const uint32_t first = kept.empty() ? 1 : kept.front().header.message_number;
  auto at = [&](uint32_t number) -> jam_message_header* {
    return number >= first && number - first < kept.size() ? &kept[number - first].header : nullptr;
  };
  for (kept_message& m : kept) m.header.reply_1st = m.header.reply_next = 0;
  std::vector<uint32_t> last(kept.size(), 0);  // per message: its answer met last
  for (kept_message& m : kept) {
    jam_message_header* parent = at(m.header.reply_to);
    if (!parent || parent == &m.header) continue;
    uint32_t& previous = last[m.header.reply_to - first];
    if (previous == 0)
      parent->reply_1st = m.header.message_number;
    else
      at(previous)->reply_next = m.header.message_number;
    previous = m.header.message_number;
  }
}

}  // namespace

result<jam_pack_done> pack_jam_base(disk& fs, std::string_view base, int wait_ms) {
  const pack_files files(base);
  auto jhr = fs.open(files.header, open_mode::read_write);
  if (!jhr) return failure(failed::open, files.header, fs.last_error());
  // Every read of .jhr goes through this handle: closing another one of the file would
  // end the lock.
  if (!jhr->lock_bytes(0, 1, wait_ms)) return failure(failed::open, files.header, fs.last_error());
  const int64_t jhr_size = jhr->size();
  std::array<uint8_t, JAM_BASE_HEADER_SIZE> raw;
  jam_base_header bh;
  if (!read_exact(*jhr, 0, raw.data(), raw.size()) || decode_base_header(raw, bh))
    return read_failure(files.header, EIO);

  result<std::string> index = read_whole(fs, files.index);
  if (!index) return index.error();
  jam_pack_done done;
  done.first = bh.base_msg_num;
  renumbering numbers;
  numbers.first = bh.base_msg_num;
  std::vector<kept_message> kept;
  uint64_t header_bytes = JAM_BASE_HEADER_SIZE, text_bytes = 0;
  const size_t records = index.value().size() / JAM_INDEX_RECORD_SIZE;
  for (size_t i = 0; i < records; ++i) {
    kept_message m{decode_index_record(reinterpret_cast<const uint8_t*>(index.value().data()) +
                                       i * JAM_INDEX_RECORD_SIZE),
                   {}};
    if (m.record.empty()) {
      ++done.dropped;
      continue;
    }
    if (read_message_header(*jhr, jhr_size, m.record.header_offset, m.header))
      return read_failure(files.header, EIO);
    if (m.header.attribute & JAM_DELETED) {
      ++done.dropped;
      continue;
    }
    header_bytes += JAM_MSG_HEADER_SIZE + subfield_length(m.header);
    text_bytes += m.header.text_length;
    numbers.old.push_back(bh.base_msg_num + static_cast<uint32_t>(i));
    kept.push_back(std::move(m));
  }
  done.kept = static_cast<uint32_t>(kept.size());
  // Nothing deleted and no byte of .jhr or .jdt unused: packed already.
  if (done.dropped == 0 && header_bytes == static_cast<uint64_t>(jhr_size) &&
      static_cast<int64_t>(text_bytes) == fs.file_size(files.text))
    return done;

  if (status copied = copy_texts(fs, files.text, kept); !copied) return copied.error();
  bh.active_msgs = done.kept;
  bh.mod_counter += 1;
  auto head = encode_base_header(bh);
  std::string headers(reinterpret_cast<const char*>(head.data()), head.size());
  std::string new_index;
  for (kept_message& m : kept) {
    m.header.message_number = numbers.exact(m.header.message_number);
    m.header.reply_to = numbers.exact(m.header.reply_to);
  }
  chain_answers(kept);
  for (kept_message& m : kept) {
    jam_message_header& h = m.header;
    if (headers.size() > 0xFFFFFFFFull) return failure(failed::write, scratch_of(files.header), EFBIG);
    uint8_t rec[JAM_INDEX_RECORD_SIZE];
    encode_index_record(jam_index_record{m.record.user_crc, static_cast<uint32_t>(headers.size())}, rec);
    new_index.append(reinterpret_cast<const char*>(rec), sizeof rec);
    append_message_header(h, headers);
  }

  // Every user's last-read pointers, and the marks, name the same messages as before.
  result<std::string> lastread = read_whole(fs, files.lastread);
  if (!lastread) return lastread.error();
  std::string& users = lastread.value();
  for (size_t at = 0; at + JAM_LASTREAD_RECORD_SIZE <= users.size(); at += JAM_LASTREAD_RECORD_SIZE) {
    auto* p = reinterpret_cast<uint8_t*>(users.data() + at);
    jam_lastread_record r = decode_lastread_record(p);
    if (r.empty()) continue;
    r.last_read = numbers.nearest(r.last_read);
    r.high_read = numbers.nearest(r.high_read);
    encode_lastread_record(r, p);
  }
  const bool has_mark = fs.exists(files.mark);
  std::string marks;
  if (has_mark) {
    result<std::string> got = read_whole(fs, files.mark);
    if (!got) return got.error();
    marks = got.value();
    for (size_t at = 0; at + 4 <= marks.size() && at < 8; at += 4) {
      auto* p = reinterpret_cast<uint8_t*>(marks.data() + at);
      int32_t mark = get_i32(p);
      if (mark > 0) put_i32(p, static_cast<int32_t>(numbers.nearest(static_cast<uint32_t>(mark))));
    }
  }

  for (auto [path, bytes] : {std::pair{&files.index, std::string_view(new_index)},
                             std::pair{&files.lastread, std::string_view(users)}})
    if (status written = write_whole(fs, scratch_of(*path), bytes); !written) return written.error();
  if (has_mark)
    if (status written = write_whole(fs, scratch_of(files.mark), marks); !written) return written.error();
  // The new .jhr: written whole, locked, and only then under the name that says the new
  // set is complete.
  const std::string unfinished = unfinished_of(files.header);
  if (status written = write_whole(fs, unfinished, headers); !written) return written.error();
  auto new_jhr = fs.open(unfinished, open_mode::read_write);
  if (!new_jhr || !new_jhr->lock_bytes(0, 1, 0) || !fs.replace(unfinished, scratch_of(files.header)))
    return write_failure(fs, scratch_of(files.header));
  if (!finish_jam_pack(fs, base)) return write_failure(fs, files.header);
  done.changed = true;
  return done;
}

bool finish_jam_pack(disk& fs, std::string_view base) {
  const pack_files files(base);
  const std::string* puts[] = {&files.text, &files.index, &files.lastread, &files.mark};
  if (!fs.exists(scratch_of(files.header))) {
    // Stopped before its new set was whole: the old base is the base. The new .jdt is
    // the first file a pack writes: without it there is nothing to take away.
    if (!fs.exists(scratch_of(files.text))) return true;
    for (const std::string* p : puts)
      if (fs.exists(scratch_of(*p))) (void)fs.remove(scratch_of(*p));
    if (fs.exists(unfinished_of(files.header))) (void)fs.remove(unfinished_of(files.header));
    return true;
  }
  for (const std::string* p : puts)
    if (fs.exists(scratch_of(*p)) && !fs.replace(scratch_of(*p), *p)) return false;
  return fs.replace(scratch_of(files.header), files.header).ok();
}

}  // namespace zv
