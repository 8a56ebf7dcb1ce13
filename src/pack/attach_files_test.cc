#include "pack/attach_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
  for (const row& r : rows) {
    attach_check c = check_attached_files(fs, drive_map{}, {r.name}, allowed);
    EXPECT_EQ(c.ok(), r.ok) << r.name;
    if (!r.ok) continue;
    EXPECT_EQ(c.paths.size(), r.found ? 1u : 0u) << r.name;
    EXPECT_EQ(c.missing.size(), r.found ? 0u : 1u) << r.name;
  }
  attach_check c = check_attached_files(fs, drive_map{}, {d / "files/sub/b.zip"}, allowed);
  ASSERT_EQ(c.paths.size(), 1u);
  EXPECT_EQ(c.paths[0], d / "FILES/sub/b.zip");
  EXPECT_FALSE(
      check_attached_files(fs, drive_map{}, {d / "FILES/a.zip"}, {}).ok());  // none allowed
  // One refused name refuses the message, whatever comes before it.
  EXPECT_EQ(
      check_attached_files(fs, drive_map{}, {d / "FILES/a.zip", "/etc/passwd"}, allowed).refused,
      "/etc/passwd");
}

// Links are judged by where they lead: a file reached through a link to a directory
// outside is outside, a link or FIFO in the directory is no file to send, and an allowed
// directory named through a link is the directory it leads to.
TEST(CheckAttachedFiles, LinksAndSpecialFilesAreJudgedByWhatTheyAre) {
  scratch_dir d;
  make_dirs(d / "FILES");
  make_dirs(d / "OUTSIDE");
  write_file(d / "FILES/a.zip", "a");
  write_file(d / "OUTSIDE/secret", "s");
  ASSERT_EQ(::symlink((d / "OUTSIDE/secret").c_str(), (d / "FILES/passwd").c_str()), 0);
  ASSERT_EQ(::symlink((d / "OUTSIDE").c_str(), (d / "FILES/out").c_str()), 0);
  ASSERT_EQ(::symlink((d / "FILES").c_str(), (d / "LINKED").c_str()), 0);
  ASSERT_EQ(::mkfifo((d / "FILES/fifo").c_str(), 0600), 0);
  disk& fs = system_disk();
  struct row {
    std::string allowed, name;
    bool ok;
    entry_type refused_as;
  } rows[] = {
      {d / "FILES", d / "FILES/a.zip", true, entry_type::regular},
      {d / "FILES", d / "FILES/passwd", false, entry_type::symlink},
      {d / "FILES", d / "FILES/out/secret", false, entry_type::regular},  // outside
      {d / "FILES", d / "FILES/fifo", false, entry_type::special},
      {d / "LINKED", d / "FILES/a.zip", true, entry_type::regular},
      {d / "LINKED", d / "LINKED/a.zip", true, entry_type::regular},
      {d / "OUTSIDE", d / "FILES/out/secret", true, entry_type::regular},
  };
  for (const row& r : rows) {
    attach_check c = check_attached_files(fs, drive_map{}, {r.name}, {r.allowed});
    EXPECT_EQ(c.ok(), r.ok) << r.allowed << " " << r.name;
    if (r.ok)
      EXPECT_EQ(c.paths.size(), 1u) << r.name;
    else
      EXPECT_EQ(c.refused_as, r.refused_as) << r.name;
  }
}

}  // namespace
}  // namespace zv
