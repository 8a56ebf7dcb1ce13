/*
 * Turns names into absolute paths and sorts them into found, missing and refused. Allowed
 * directories and names pass through the same normalising and the same fs.resolve call before they
 * are compared, so the prefix test works on like forms. Whether a file exists is asked after that
 * test, not before it.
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
      // A ".." at the root has nothing to drop: "/../x" gives "/x".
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

attach_check check_attached_files(disk& fs, const std::vector<std::string>& names,
                                  const std::vector<std::string>& allowed_dirs) {
  attach_check c;
  std::string cwd = fs.current_directory();
  std::vector<std::string> allowed;
  for (const std::string& d : allowed_dirs) {
    std::string dir = fs.resolve(absolute_normal_path(cwd, d));
    // The closing slash ends the prefix at a whole component; "/" already has one, and "//" would
    // match nothing.
    allowed.push_back(dir == "/" ? dir : dir + "/");
  }
  for (const std::string& name : names) {
    std::string path = fs.resolve(absolute_normal_path(cwd, native_path(name)));
    bool inside = false;
    for (const std::string& dir : allowed)
      if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0) inside = true;
    if (!inside) {
      c.refused = name;
      return c;
    }
    if (fs.exists(path) && !fs.is_directory(path))
      c.paths.push_back(path);
    else
      c.missing.push_back(name);
  }
  return c;
}

}  // namespace zv
