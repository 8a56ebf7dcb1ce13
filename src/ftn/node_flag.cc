/*
 * Raises, recognises and removes per-node busy flags. A flag's text carries its holder's process
 * id and the staleness test reads it back, so writer and test must agree on the format. Taking a
 * flag and sweeping the outbound tree both ask that test before deleting a raised flag; a text it
 * does not recognise is left in place.
 */
#include "ftn/node_flag.h"

#include <algorithm>
#include <charconv>
#include <iterator>

#include "ftn/bso_busy.h"
#include "ftn/bso_names.h"
#include "platform/system.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

constexpr std::string_view FLAG_TEMP = ".bs$";
// The closing space matters: from_chars skips no blanks, so the number must follow at once. Flags
// of a command with no entry here never count as stale.
constexpr std::string_view HOLDERS[] = {"zv PACK ", "zv EXPORT "};

}  // namespace

std::string node_flag_text(int pid, std::string_view command) {
  return "zv " + std::string(command) + " " + std::to_string(pid) + "\n";
}

bool is_stale_node_flag(std::string_view text) {
  auto holder = std::find_if(std::begin(HOLDERS), std::end(HOLDERS),
                             [&](std::string_view h) { return text.starts_with(h); });
  if (holder == std::end(HOLDERS)) return false;
  text.remove_prefix(holder->size());
  int pid = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), pid);
  // "zv PACK 123\n" leaves "123\n", whose number ends at the line feed. With "12x", a negative or
  // an overflowing number the flag is not stale.
  if (ec != std::errc() || pid <= 0 || (end != text.data() + text.size() && *end != '\n'))
    return false;
  // This process's own flag is one it could not remove earlier (in a command script).
  return pid == current_process_id() || !process_running(pid);
}

namespace {

void clear_stale_in(disk& fs, const std::string& dir) {
  for (const dir_entry& e :
       fs.list(join_path(dir, "*") + std::string(BSO_BUSY_EXTENSION), ATTR_NORMAL)) {
    std::string path = join_path(dir, e.name), text;
    if (read_whole_plain_file(fs, path, text) && is_stale_node_flag(text)) (void)fs.remove(path);
  }
}

}  // namespace

void clear_stale_node_flags(disk& fs, const std::string& outbound) {
  std::string base = strip_trailing_separator(outbound);
  size_t slash = base.rfind('/');
  // "/var/out" splits into "/var" and "out"; for "/out" the slash is kept as the parent, or the
  // root would be lost.
  std::string parent = slash == std::string::npos ? "" : base.substr(0, slash == 0 ? 1 : slash);
  std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  std::vector<std::string> zones{base};
  for (const dir_entry& e : fs.list(join_path(parent, name + ".*"), ATTR_DIRECTORY))
    if (e.attribute & ATTR_DIRECTORY) zones.push_back(join_path(parent, e.name));
  for (const std::string& z : zones) {
    clear_stale_in(fs, z);
    for (const dir_entry& e : fs.list(join_path(z, "*.pnt"), ATTR_DIRECTORY))
      if (e.attribute & ATTR_DIRECTORY) clear_stale_in(fs, join_path(z, e.name));
  }
}

node_flag::~node_flag() { release(); }

void node_flag::release() {
  if (fs_) (void)fs_->remove(path_);
  // Makes a second call, such as the destructor's, do nothing; it could otherwise delete a flag
  // raised by another program since.
  fs_ = nullptr;
}

flag_result node_flag::hold(disk& fs, const std::string& node_stem, std::string_view command) {
  if (auto raised = raised_busy_flag(fs, node_stem)) {
    std::string text;
    // A flag that is no plain file (a link, a FIFO) is never read through: busy.
    if (!read_whole_plain_file(fs, *raised, text) || !is_stale_node_flag(text) ||
        !fs.remove(*raised))
      return flag_result::busy;
    if (raised_busy_flag(fs, node_stem)) return flag_result::busy;
  }
  // The flag appears whole or not at all: written beside it, then renamed into place
  // (a rename that fails when binkd has created the flag meanwhile).
  std::string path = node_stem + std::string(BSO_BUSY_EXTENSION);
  std::string temp = node_stem + std::string(FLAG_TEMP);
  // A leftover temporary would make create_new fail.
  if (fs.exists(temp)) (void)fs.remove(temp);
  std::unique_ptr<file> f = fs.open(temp, open_mode::create_new);
  if (!f) return flag_result::failed;
  bool ok = f->write(node_flag_text(current_process_id(), command)).ok();
  // close() comes first so that it runs even after a failed write.
  ok = f->close() && ok;
  if (!ok || !fs.rename(temp, path)) {
    (void)fs.remove(temp);
    // Busy only when the text was written in full and a flag now stands at the path.
    return ok && fs.exists(path) ? flag_result::busy : flag_result::failed;
  }
  // The disk must outlive this object, whose destructor removes the flag through this pointer.
  fs_ = &fs;
  path_ = path;
  return flag_result::held;
}

}  // namespace zv
