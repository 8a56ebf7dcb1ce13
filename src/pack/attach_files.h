// The files a file-attach netmail sends, checked against the directories the sysop
// allows (-ATTACHDIR= in the areas file). A subject is outside input when the message
// came from the network: no name in it may reach a file outside those directories.
#pragma once

#include <string>
#include <vector>

#include "platform/disk.h"
#include "platform/system.h"

namespace zv {

struct attach_check {
  std::vector<std::string> paths;    // absolute, as on disk: what the FLO file lists
  std::vector<std::string> missing;  // allowed, but no such file
  std::string refused;               // the first name refused
  // Why: outside every allowed directory (regular), or inside but a symbolic link,
  // FIFO or device (its type).
  entry_type refused_as = entry_type::regular;
  bool ok() const { return refused.empty(); }
};

// "/a/b/../c/./d" -> "/a/c/d"; a relative path is taken from `cwd`.
std::string absolute_normal_path(const std::string& cwd, const std::string& path);

// Checks every name (DOS or POSIX form, drive letters as `drives` maps them; relative to
// the current directory). A name is allowed when the file lies inside one of
// `allowed_dirs`, both taken as they are on disk with every symbolic link resolved (a
// link inside the directory to a directory outside leads outside), and the file itself is
// no symbolic link, FIFO or device; without any allowed directory no file is.
attach_check check_attached_files(disk& fs, const drive_map& drives,
                                  const std::vector<std::string>& names,
                                  const std::vector<std::string>& allowed_dirs);

}  // namespace zv
