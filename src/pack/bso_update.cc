#include "pack/bso_update.h"

#include "platform/text_reader.h"

namespace zv {
namespace {

constexpr size_t COPY_CHUNK = 64 * 1024;

// Copies the first `n` bytes of `in` to `out`.
bool copy_bytes(file& in, file& out, int64_t n) {
  std::string buf(COPY_CHUNK, '\0');
  while (n > 0) {
    size_t want = n < static_cast<int64_t>(buf.size()) ? static_cast<size_t>(n) : buf.size();
    long got = in.read(buf.data(), want);
    // Zero means the input ended before `n` bytes came. That counts as a failure just like a read
    // error, since a partial copy must not go on to replace the packet.
    if (got <= 0) return false;
    if (!out.write(buf.data(), static_cast<size_t>(got))) return false;
    n -= got;
  }
  return true;
}

}  // namespace

packet_update::packet_update(disk& fs, std::string packet_path, std::string temp_path)
    : fs_(fs), packet_path_(std::move(packet_path)), temp_path_(std::move(temp_path)) {}

packet_update::~packet_update() {
  if (!done_) abandon();
}

void packet_update::abandon() {
  if (out_) {
    (void)out_->close();
    out_.reset();
    (void)fs_.remove(temp_path_);
  }
}

packet_start packet_update::start(std::span<const uint8_t, PKT_HEADER_SIZE> new_header) {
  // A temporary file of an earlier, killed run holds nothing that is not still waiting
  // in the netmail directory.
  if (fs_.exists(temp_path_)) (void)fs_.remove(temp_path_);
  std::unique_ptr<file> waiting = fs_.open_plain(packet_path_, open_mode::read);
  if (!waiting) {
    // Only a packet that is not there is started anew: one that cannot be read now
    // would be replaced, and its mail lost.
    entry_type there = fs_.type_of(packet_path_);
    if (there == entry_type::regular) return packet_start::failed;
    if (there != entry_type::missing) return packet_start::not_a_file;
  }
  int64_t keep = 0;
  if (waiting) {
    int64_t size = waiting->size();
    char end[2] = {1, 1};
    if (size < static_cast<int64_t>(PKT_HEADER_SIZE + 2) ||
        !waiting->seek(size - 2, seek_from::start) || waiting->read(end, 2) != 2 || end[0] != 0 ||
        end[1] != 0)
      return packet_start::damaged;
    keep = size - 2;
    if (!waiting->seek(0, seek_from::start)) return packet_start::failed;
  }
  out_ = fs_.open(temp_path_, open_mode::create_new);
  if (!out_) return packet_start::failed;
  bool ok = waiting ? copy_bytes(*waiting, *out_, keep)
                    : out_->write(new_header.data(), new_header.size()).ok();
  if (!ok) {
    abandon();
    return packet_start::failed;
  }
  return packet_start::ok;
}

bool packet_update::append(std::string_view bytes) {
  if (!out_) return false;
  if (out_->write(bytes)) return true;
  abandon();
  return false;
}

bool packet_update::finish() {
  if (!out_) return false;
  bool ok = out_->write(PACKET_TERMINATOR, sizeof PACKET_TERMINATOR).ok();
  ok = out_->close() && ok;
  out_.reset();
  if (!ok || !fs_.replace(temp_path_, packet_path_)) {
    (void)fs_.remove(temp_path_);
    return false;
  }
  done_ = true;
  return true;
}

bool add_flow_lines(disk& fs, const std::string& flow_path, const std::string& temp_path,
                    const std::vector<std::string>& lines) {
  std::string old;
  // A FLO file that is a link or a FIFO is not read through (its target's lines would
  // become files to send): the lines wait.
  if (fs.type_of(flow_path) != entry_type::missing && !read_whole_plain_file(fs, flow_path, old))
    return false;
  std::vector<std::string> have;
  text_reader reader(old);
  std::string line;
  while (reader.next_line(line, old.size() + 1)) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    have.push_back(line);
  }
  std::string text = old;
  if (!text.empty() && text.back() != '\n') text += "\r\n";
  bool added = false;
  for (const std::string& l : lines) {
    bool present = false;
    for (const std::string& h : have) present = present || h == l;
    if (present) continue;
    text += l + "\r\n";
    have.push_back(l);
    added = true;
  }
  if (!added) return true;
  if (fs.exists(temp_path)) (void)fs.remove(temp_path);
  std::unique_ptr<file> out = fs.open(temp_path, open_mode::create_new);
  if (!out) return false;
  bool ok = out->write(text).ok();
  ok = out->close() && ok;
  if (!ok || !fs.replace(temp_path, flow_path)) {
    (void)fs.remove(temp_path);
    return false;
  }
  return true;
}

}  // namespace zv
