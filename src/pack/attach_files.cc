/*
 * Sorts a message's attached file names into those found on disk, those not found and the first
 * one refused. Allowed directories and names are both made absolute, freed of dots and turned into
 * real paths, and a plain prefix comparison then decides. That comparison holds only because both
 * sides have been through these steps.
 */
#include "pack/attach_files.h"

#include "platform/system.h"

namespace zv {

std::string absolute_normal_path(const std::string& cwd, const std::string& path) {
  std::string full = !path.empty() && path[0] == '/' ? path : join_path(cwd, path);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= full.size()) {
    size_t slash = full.find('/', i);
    if (slash == std::string::npos) slash = full.size();
    std::string part = full.substr(i, slash - i);
    if (part == "..") {
      // At the root there is nothing to drop, so "/.." stays "/". This works on the text alone,
      // before any link is resolved.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(std::move(part));
    }
    i = slash + 1;
  }
  std::string out;
  for (const std::string& p : parts) out += "/" + p;
  return out.empty() ? "/" : out;
}

namespace {

// The real path of an absolute normal path, resolved as far as it exists: the real path
// of its longest existing parent, with the rest as written.
std::string real_as_far_as_it_exists(disk& fs, const std::string& path) {
  std::string head = path, tail;
  while (head != "/") {
    std::string real = fs.real_path(head);
    // If /a/b exists and /a/b/c/d does not, tail has grown to "/c/d" here; its leading slash is
    // cut before joining.
    if (!real.empty()) return tail.empty() ? real : join_path(real, tail.substr(1));
    size_t slash = head.rfind('/');
    tail = head.substr(slash) + tail;
    head = slash == 0 ? "/" : head.substr(0, slash);
  }
  return path;
}

}  // namespace

attach_check check_attached_files(disk& fs, const drive_map& drives,
                                  const std::vector<std::string>& names,
                                  const std::vector<std::string>& allowed_dirs) {
  attach_check c;
  std::string cwd = fs.current_directory();
  std::vector<std::string> allowed;
  for (const std::string& d : allowed_dirs) {
    std::string dir = real_as_far_as_it_exists(fs, absolute_normal_path(cwd, d));
    // The closing slash keeps /x/FILES from matching /x/FILESX/c.zip; the root already ends in
    // one.
    allowed.push_back(dir == "/" ? dir : dir + "/");
  }
  for (const std::string& name : names) {
    std::string path = fs.resolve(absolute_normal_path(cwd, native_path(name, drives)));
    // The file's own name is not followed: its parent's real path and the name.
    size_t slash = path.rfind('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    std::string real = join_path(real_as_far_as_it_exists(fs, parent), path.substr(slash + 1));
    bool inside = false;
    for (const std::string& dir : allowed)
      if (real.size() > dir.size() && real.compare(0, dir.size(), dir) == 0) inside = true;
    entry_type type = fs.type_of(path);
    if (!inside || type == entry_type::symlink || type == entry_type::special) {
      // One refusal ends the check, and paths accepted before it stay in the result.
      c.refused = name;
      c.refused_as = inside ? type : entry_type::regular;
      return c;
    }
    // Whatever else gets this far counts as missing, listed by the name as given.
    if (type == entry_type::regular)
      c.paths.push_back(path);
    else
      c.missing.push_back(name);
  }
  return c;
}

}  // namespace zv
