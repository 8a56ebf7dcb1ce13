/*
 * Checks path normalising as plain string work, then the directory check against real files in a
 * scratch directory. The second test builds a small tree with a permitted directory, a sibling
 * whose name begins the same way and a file above both, and runs a table of names over it. Cases
 * that need the exact result, an empty permission list or several names follow the table.
 */
#include "pack/attach_files.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace zv {
namespace {

using namespace testing_support;

// In the third row three ".." remove FILES, bbs and srv in turn, so the path climbs out of `cwd`
// and ends as "/etc/passwd".
TEST(AbsoluteNormalPath, Table) {
  struct row {
    const char *cwd, *path, *want;
  } rows[] = {
      {"/srv/bbs", "FILES/a.zip", "/srv/bbs/FILES/a.zip"},
      {"/srv/bbs", "./FILES//a.zip", "/srv/bbs/FILES/a.zip"},
      {"/srv/bbs", "FILES/../../../etc/passwd", "/etc/passwd"},
      {"/srv/bbs", "/etc/../srv/x", "/srv/x"},
      {"/", "../..", "/"},
  };
  for (const row& r : rows) EXPECT_EQ(absolute_normal_path(r.cwd, r.path), r.want) << r.path;
}

TEST(CheckAttachedFiles, OnlyFilesInsideTheAllowedDirectories) {
  scratch_dir d;
  make_dirs(d / "FILES/sub");
  make_dirs(d / "FILESX");
  write_file(d / "FILES/a.zip", "a");
  write_file(d / "FILES/sub/b.zip", "b");
  write_file(d / "FILESX/c.zip", "c");
  write_file(d / "secret", "s");
  disk& fs = system_disk();
  std::vector<std::string> allowed{d / "FILES"};
  struct row {
    std::string name;
    bool ok;
    bool found;
  } rows[] = {
      {d / "FILES/a.zip", true, true},
      {d / "files/SUB/b.zip", true, true},  // found as on disk, whatever the case
      {d / "FILES\\sub\\b.zip", true, true},
      {d / "FILES/none.zip", true, false},
      {d / "FILES/../secret", false, false},
      {d / "FILESX/c.zip", false, false},  // a name that merely starts like the directory
      {d / "FILES", false, false},         // the directory itself is no file in it
      {"/etc/passwd", false, false},
  };
  // Each name gets its own call, because a refused one ends the check and would hide the rows
  // after it.
  for (const row& r : rows) {
    attach_check c = check_attached_files(fs, {r.name}, allowed);
    EXPECT_EQ(c.ok(), r.ok) << r.name;
    // A refused name goes into neither list, so the counts below apply to permitted names.
    if (!r.ok) continue;
    EXPECT_EQ(c.paths.size(), r.found ? 1u : 0u) << r.name;
    EXPECT_EQ(c.missing.size(), r.found ? 0u : 1u) << r.name;
  }
  attach_check c = check_attached_files(fs, {d / "files/sub/b.zip"}, allowed);
  ASSERT_EQ(c.paths.size(), 1u);
  EXPECT_EQ(c.paths[0], d / "FILES/sub/b.zip");
  EXPECT_FALSE(check_attached_files(fs, {d / "FILES/a.zip"}, {}).ok());  // none allowed
  // One refused name refuses the message, whatever comes before it.
  EXPECT_EQ(check_attached_files(fs, {d / "FILES/a.zip", "/etc/passwd"}, allowed).refused,
            "/etc/passwd");
}

}  // namespace
}  // namespace zv
