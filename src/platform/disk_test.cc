#include "platform/disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>

#include "platform/system.h"
#include "testing/fault_disk.h"
#include "testing/memory_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::scratch_dir;
using testing_support::write_file;

TEST(WildcardMatch, DosRules) {
  struct row {
    const char* pattern;
    const char* name;
    bool match;
  };
  const row rows[] = {
      {"*.MSG", "12.msg", true},
      {"*.MSG", "12.MSG", true},
      {"*.MSG", "12.MSGX", false},
      {"*.PKT", "a.b.pkt", true},
      {"*.SU?", "0064000A.su1", true},
      {"*.SU?", "x.su", false},
      {"0064000a.*", "0064000A.MO1", true},
      {"*.MSG", "MSG", false},
      {"?.MSG", "12.MSG", false},
      {"*", "ANYTHING.TXT", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(wildcard_match(r.pattern, r.name), r.match) << r.pattern << " " << r.name;
}

TEST(SystemDisk, ResolvesEveryComponentWithoutRegardToCase) {
  scratch_dir tmp;
  disk& fs = system_disk();
  ASSERT_TRUE(fs.make_directory(tmp / "Msgs"));
  ASSERT_TRUE(fs.make_directory(tmp / "Msgs/Tech"));
  write_file(tmp / "Msgs/Tech/1.msg", "hello");
  EXPECT_TRUE(fs.is_directory(tmp / "MSGS/TECH"));
  EXPECT_EQ(fs.file_size(tmp / "MSGS/TECH/1.MSG"), 5);
  EXPECT_EQ(fs.resolve(tmp / "msgs/tech/1.MSG"), tmp / "Msgs/Tech/1.msg");
  // A parent there as written, only the leaf in another case; and doubled slashes.
  EXPECT_EQ(fs.resolve(tmp / "Msgs/Tech/1.MSG"), tmp / "Msgs/Tech/1.msg");
  EXPECT_EQ(fs.resolve(tmp / "Msgs//Tech/1.MSG"), tmp / "Msgs/Tech/1.msg");
  EXPECT_FALSE(fs.exists(tmp / "Msgs/Tech/2.MSG"));
  EXPECT_FALSE(fs.is_directory(tmp / "MSGS/TECH/1.MSG"));
  EXPECT_FALSE(fs.exists(tmp / "MSGS/NOPE/1.MSG"));
}

// Of the names that fold alike, the upper-case form (which the directory's cached names
// leave out) is found first, and a new name is refused beside any of them.
TEST(SystemDisk, UpperFormAndOtherVariantsOfOneName) {
  struct row {
    std::vector<const char*> stored;
    const char* asked;
    const char* resolved;  // "" when nothing is there
  };
  const row rows[] = {
      {{"abc.txt", "ABC.TXT", "Abc.Txt"}, "abc.TXT", "ABC.TXT"},
      {{"abc.txt", "Abc.Txt"}, "ABC.TXT", "Abc.Txt"},
      {{"abc.txt"}, "ABC.TXT", "abc.txt"},
      {{"ABC.TXT"}, "abc.txt", "ABC.TXT"},
      {{"ABD.TXT"}, "abc.txt", ""},
  };
  for (const row& r : rows) {
    scratch_dir tmp;
    disk& fs = system_disk();
    for (const char* n : r.stored) write_file(tmp / n, n);
    std::string want = *r.resolved ? tmp / r.resolved : tmp / r.asked;
    EXPECT_EQ(fs.resolve(tmp / r.asked), want) << r.asked;
    // Where nothing is there the first create succeeds, and refuses the others.
    bool there = *r.resolved != '\0';
    for (const char* variant : {"abc.txt", "ABC.TXT", "aBc.TxT"}) {
      EXPECT_EQ(fs.open(tmp / variant, open_mode::create_new) == nullptr, there)
          << r.asked << " " << variant;
      there = true;
    }
    if (*r.resolved) {
      EXPECT_TRUE(fs.remove(tmp / r.asked));
      EXPECT_FALSE(testing_support::file_exists(want)) << r.asked;
    }
  }
}

TEST(SystemDisk, CreateAndRenameRefuseAnyCaseVariant) {
  scratch_dir tmp;
  disk& fs = system_disk();
  write_file(tmp / "12.msg", "old");
  EXPECT_EQ(fs.open(tmp / "12.MSG", open_mode::create_new), nullptr);
  EXPECT_EQ(testing_support::read_file(tmp / "12.msg"), "old");
  write_file(tmp / "13.MSG", "x");
  EXPECT_FALSE(fs.rename(tmp / "13.MSG", tmp / "12.MSG"));
  EXPECT_TRUE(fs.rename(tmp / "13.msg", tmp / "14.MSG"));
  EXPECT_TRUE(testing_support::file_exists(tmp / "14.MSG"));
  // The cache follows our own changes: the renamed-away name is free again.
  auto f = fs.open(tmp / "13.MSG", open_mode::create_new);
  ASSERT_NE(f, nullptr);
  f.reset();
  // ... and notices files made behind its back.
  write_file(tmp / "Outside.Txt", "y");
  EXPECT_EQ(fs.open(tmp / "OUTSIDE.TXT", open_mode::create_new), nullptr);
  EXPECT_TRUE(fs.remove(tmp / "outside.txt"));
  EXPECT_FALSE(fs.exists(tmp / "Outside.Txt"));
}

// New files are made through a handle on the directory that was checked for case
// variants: a directory removed and made again behind the program's back (here in
// another case) is found by its path once more, one renamed keeps its files coming.
TEST(SystemDisk, CreatesFollowADirectoryMadeAgainBehindItsBack) {
  scratch_dir tmp;
  disk& fs = system_disk();
  ASSERT_EQ(::mkdir((tmp / "area").c_str(), 0777), 0);
  auto f = fs.open(tmp / "AREA/1.MSG", open_mode::create_new);
  ASSERT_NE(f, nullptr);
  f.reset();
  ASSERT_EQ(::unlink((tmp / "area/1.MSG").c_str()), 0);
  ASSERT_EQ(::rmdir((tmp / "area").c_str()), 0);
  ASSERT_EQ(::mkdir((tmp / "Area").c_str(), 0777), 0);
  write_file(tmp / "Area/2.msg", "theirs");
  EXPECT_EQ(fs.open(tmp / "AREA/2.MSG", open_mode::create_new), nullptr);
  f = fs.open(tmp / "AREA/3.MSG", open_mode::create_new);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->write("ours"));
  f.reset();
  EXPECT_EQ(testing_support::read_file(tmp / "Area/3.MSG"), "ours");
  EXPECT_EQ(testing_support::read_file(tmp / "Area/2.msg"), "theirs");
  // Renamed to another case: still the same directory.
  ASSERT_EQ(::rename((tmp / "Area").c_str(), (tmp / "AREA").c_str()), 0);
  f = fs.open(tmp / "area/4.MSG", open_mode::create_new);
  ASSERT_NE(f, nullptr);
  f.reset();
  EXPECT_TRUE(testing_support::file_exists(tmp / "AREA/4.MSG"));
}

TEST(SystemDisk, ListsByPatternFilterAndSize) {
  scratch_dir tmp;
  disk& fs = system_disk();
  write_file(tmp / "2.MSG", "ab");
  write_file(tmp / "10.msg", "abcd");
  write_file(tmp / ".hidden.msg", "");
  write_file(tmp / "note.txt", "");
  ASSERT_TRUE(fs.make_directory(tmp / "sub.msg"));
  auto files = fs.list(tmp / "*.MSG", ATTR_NORMAL, true);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].name, "10.msg");
  EXPECT_EQ(files[0].size, 4u);
  EXPECT_EQ(files[1].name, "2.MSG");
  auto all = fs.list(tmp / "*.MSG", ATTR_DIRECTORY);
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[2].attribute, ATTR_DIRECTORY);
  EXPECT_TRUE(fs.list(tmp / "missing/*.MSG", ATTR_NORMAL).empty());
}

// A listing of files holds regular files only: a FIFO would hang the reader, a link
// would read a file from elsewhere. A link to a directory counts as the directory.
TEST(SystemDisk, ListsOnlyRegularFilesUnlessAskedForTheRest) {
  scratch_dir tmp;
  disk& fs = system_disk();
  write_file(tmp / "A.PKT", "x");
  write_file(tmp / "elsewhere", "secret");
  ASSERT_EQ(::mkfifo((tmp / "B.PKT").c_str(), 0600), 0);
  ASSERT_EQ(::symlink((tmp / "elsewhere").c_str(), (tmp / "C.PKT").c_str()), 0);
  ASSERT_EQ(::symlink("/nowhere", (tmp / "D.PKT").c_str()), 0);
  ASSERT_TRUE(fs.make_directory(tmp / "dir"));
  ASSERT_EQ(::symlink((tmp / "dir").c_str(), (tmp / "E.PKT").c_str()), 0);
  for (bool want_size : {false, true}) {
    auto files = fs.list(tmp / "*.PKT", ATTR_NORMAL, want_size);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].name, "A.PKT");
  }
  auto all = fs.list(tmp / "*.PKT", ATTR_DIRECTORY | ATTR_SPECIAL);
  ASSERT_EQ(all.size(), 5u);
  const uint8_t kinds[] = {ATTR_NORMAL, ATTR_SPECIAL, ATTR_SPECIAL, ATTR_SPECIAL, ATTR_DIRECTORY};
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].attribute, kinds[i]) << all[i].name;
  EXPECT_EQ(fs.list(tmp / "*.PKT", ATTR_DIRECTORY).size(), 2u);

  // Only an empty directory is removed.
  write_file(tmp / "dir/x", "");
  EXPECT_FALSE(fs.remove_directory(tmp / "DIR"));
  ASSERT_TRUE(fs.remove(tmp / "dir/x"));
  EXPECT_TRUE(fs.remove_directory(tmp / "DIR"));
  EXPECT_FALSE(fs.is_directory(tmp / "dir"));
}

TEST(SystemDisk, WriteAtLeavesThePositionAndReplaceKeepsTheStoredName) {
  scratch_dir tmp;
  fault_disk faulty(system_disk());
  disk* disks[] = {&system_disk(), &faulty};
  for (disk* fs : disks) {
    write_file(tmp / "Pkt", "abcdef");
    auto f = fs->open(tmp / "pkt", open_mode::read_write);
    ASSERT_NE(f, nullptr);
    ASSERT_TRUE(f->seek(1, seek_from::start));
    EXPECT_TRUE(f->write_at(4, "XYZ", 3));
    EXPECT_EQ(f->tell(), 1);
    EXPECT_TRUE(f->write("Q"));
    f.reset();
    EXPECT_EQ(testing_support::read_file(tmp / "Pkt"), "aQcdXYZ");
  }
  EXPECT_EQ(faulty.writes, 2);  // write_at goes through the budget like a write
  faulty.space_left = 2;
  auto f = faulty.open(tmp / "Pkt", open_mode::read_write);
  EXPECT_FALSE(f->write_at(0, "123", 3));
  f.reset();

  // A temporary copy replaces a message stored under another case in one step.
  write_file(tmp / "7.msg", "old");
  write_file(tmp / "7.ZV$", "new");
  EXPECT_TRUE(system_disk().replace(tmp / "7.ZV$", tmp / "7.MSG"));
  EXPECT_EQ(testing_support::read_file(tmp / "7.msg"), "new");
  EXPECT_FALSE(testing_support::file_exists(tmp / "7.ZV$"));
  EXPECT_EQ(system_disk().list(tmp / "7.*", ATTR_NORMAL).size(), 1u);
}

// A failure's reason is its own: an operation that succeeds clears the one before, and
// the next failure records what went wrong with it.
TEST(SystemDisk, LastErrorIsTheReasonOfTheLastFailure) {
  scratch_dir tmp;
  disk& fs = system_disk();
  EXPECT_EQ(fs.open(tmp / "missing", open_mode::read), nullptr);
  EXPECT_EQ(fs.last_error(), ENOENT);
  EXPECT_TRUE(fs.make_directory(tmp / "made"));
  EXPECT_EQ(fs.last_error(), 0);
  EXPECT_FALSE(fs.make_directory(tmp / "made"));
  EXPECT_EQ(fs.last_error(), EEXIST);
  EXPECT_NE(fs.open(tmp / "new", open_mode::create_new), nullptr);
  EXPECT_EQ(fs.last_error(), 0);
  EXPECT_FALSE(fs.rename(tmp / "new", tmp / "made"));
  EXPECT_EQ(fs.last_error(), EEXIST);
  EXPECT_TRUE(fs.remove(tmp / "new"));
  EXPECT_EQ(disk_error_text(fs), "unknown reason");
}

// A change of the disk that fails says what failed, on which path, and why, on the real
// disk and on the test disks alike.
TEST(DiskChanges, EachFailureCarriesWhatPathAndReason) {
  scratch_dir tmp;
  memory_disk mem;
  fault_disk faults(mem);
  struct place {
    const char* name;
    disk& fs;
    std::string root;
  } places[] = {
      {"real", system_disk(), tmp.path()}, {"memory", mem, "/m"}, {"faults", faults, "/f"}};
  for (const place& p : places) {
    disk& fs = p.fs;
    const std::string at = p.root;
    if (p.root != tmp.path()) {
      ASSERT_TRUE(fs.make_directory(at)) << p.name;
    }
    ASSERT_TRUE(fs.make_directory(at + "/dir")) << p.name;
    auto f = fs.open(at + "/dir/file", open_mode::create_new);
    ASSERT_NE(f, nullptr) << p.name;
    f.reset();
    struct row {
      const char* what;
      std::function<status()> op;
      failed kind;
      std::string path;
      int error;
    } rows[] = {
        {"remove a missing file", [&] { return fs.remove(at + "/none"); }, failed::remove,
         at + "/none", ENOENT},
        {"rename onto a taken name", [&] { return fs.rename(at + "/dir/file", at + "/dir"); },
         failed::rename, at + "/dir/file", EEXIST},
        {"replace from a missing file", [&] { return fs.replace(at + "/none", at + "/dir/file"); },
         failed::rename, at + "/none", ENOENT},
        {"make a directory that is there", [&] { return fs.make_directory(at + "/dir"); },
         failed::make_directory, at + "/dir", EEXIST},
        {"remove a directory that holds a file", [&] { return fs.remove_directory(at + "/dir"); },
         failed::remove_directory, at + "/dir", ENOTEMPTY},
        {"enter a missing directory", [&] { return fs.change_directory(at + "/none"); },
         failed::change_directory, at + "/none", ENOENT},
    };
    for (const row& r : rows) {
      fs.set_last_error(0);
      status got = r.op();
      ASSERT_FALSE(got) << p.name << ": " << r.what;
      EXPECT_EQ(got.error().what, r.kind) << p.name << ": " << r.what;
      EXPECT_EQ(got.error().path, r.path) << p.name << ": " << r.what;
      EXPECT_EQ(got.error().error, r.error) << p.name << ": " << r.what;
      EXPECT_EQ(fs.last_error(), r.error) << p.name << ": " << r.what;
    }
  }
  // An injected failure says the same.
  faults.fail_remove_at = 1;
  status refused = faults.remove("/f/dir/file");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().what, failed::remove);
  EXPECT_EQ(refused.error().path, "/f/dir/file");
  EXPECT_EQ(refused.error().error, EIO);
}

// A change of an open file that fails says so alike: what, the file's path, the errno.
TEST(DiskChanges, EachFileFailureCarriesWhatPathAndReason) {
  scratch_dir tmp;
  disk& fs = system_disk();
  const std::string path = tmp / "file";
  testing_support::write_file(path, "some bytes");
  auto reading = fs.open(path, open_mode::read);
  ASSERT_NE(reading, nullptr);
  struct row {
    const char* what;
    std::function<status()> op;
    failed kind;
    int error;
  } rows[] = {
      {"write to a file opened for reading", [&] { return reading->write("x"); }, failed::write,
       EBADF},
      {"write at a place of it", [&] { return reading->write_at(2, "x", 1); }, failed::write,
       EBADF},
      {"seek before its start", [&] { return reading->seek(-5, seek_from::start); }, failed::seek,
       EINVAL},
      {"cut it", [&] { return reading->truncate(1); }, failed::truncate, EINVAL},
  };
  for (const row& r : rows) {
    status got = r.op();
    ASSERT_FALSE(got) << r.what;
    EXPECT_EQ(got.error().what, r.kind) << r.what;
    EXPECT_EQ(got.error().path, path) << r.what;
    EXPECT_EQ(got.error().error, r.error) << r.what;
    EXPECT_EQ(fs.last_error(), r.error) << r.what;
  }
  EXPECT_TRUE(reading->close());
  EXPECT_TRUE(reading->close());  // a second close has nothing left to lose
  // A full disk and an injected close, on the test disk.
  fault_disk faults(fs);
  faults.space_left = 2;
  auto writing = faults.open(path, open_mode::read_write);
  ASSERT_NE(writing, nullptr);
  status full = writing->write("more than two");
  ASSERT_FALSE(full);
  EXPECT_EQ(full.error().what, failed::write);
  EXPECT_EQ(full.error().path, path);
  EXPECT_EQ(full.error().error, ENOSPC);
  faults.fail_op_at = faults.ops + 1;
  status closed = writing->close();
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error().what, failed::close);
  EXPECT_EQ(closed.error().error, EIO);
}

TEST(FaultDisk, FailsOnCue) {
  scratch_dir tmp;
  fault_disk fs(system_disk());
  fs.fail_write_at = 2;
  auto f = fs.open(tmp / "a", open_mode::create_new);
  ASSERT_NE(f, nullptr);
  EXPECT_TRUE(f->write("x"));
  EXPECT_FALSE(f->write("y"));
  fs.fail_create_at = 2;
  EXPECT_EQ(fs.open(tmp / "b", open_mode::create_new), nullptr);
}

TEST(NativePath, SeparatorsAndDriveLetters) {
  drive_map none;
  EXPECT_EQ(native_path("MSGS\\TECH\\", none), "MSGS/TECH/");
  EXPECT_EQ(strip_trailing_separator("MSGS/TECH/"), "MSGS/TECH");
  EXPECT_EQ(join_path("", "1.MSG"), "1.MSG");
  EXPECT_EQ(join_path("a/", "1.MSG"), "a/1.MSG");
  EXPECT_EQ(last_component("a/b/12.MSG"), "12.MSG");
  EXPECT_EQ(last_component("12.MSG"), "12.MSG");
  EXPECT_EQ(native_path("Q:\\MSGS", none), "Q:/MSGS");
  drive_map q;
  q.roots['Q' - 'A'] = "/srv/bbs/";
  EXPECT_EQ(native_path("q:\\MSGS\\TECH", q), "/srv/bbs/MSGS/TECH");
  EXPECT_EQ(native_path("E:\\MSGS", q), "E:/MSGS");
  q.roots['E' - 'A'] = "";  // set but empty: the letter goes, the rest stays
  EXPECT_EQ(native_path("E:\\MSGS", q), "/MSGS");
}

// The map is read from the environment once, at the entry.
TEST(NativePath, DriveMapFromTheEnvironment) {
  ::setenv("ZV_DRIVE_Q", "/srv/bbs", 1);
  ::setenv("ZV_DRIVE_A", "", 1);
  drive_map m = drive_map::from_environment();
  ::unsetenv("ZV_DRIVE_Q");
  ::unsetenv("ZV_DRIVE_A");
  EXPECT_EQ(m.roots['Q' - 'A'], "/srv/bbs");
  EXPECT_EQ(m.roots['A' - 'A'], "");
  EXPECT_FALSE(m.roots['Z' - 'A'].has_value());
  EXPECT_EQ(native_path("q:\\MSGS", m), "/srv/bbs/MSGS");
}

// Each way a run can end, told apart, with the text a console line ends in.
TEST(RunProgram, EachEndIsToldApart) {
  scratch_dir tmp;
  testing_support::write_file(tmp / "not-executable", "#!/bin/sh\nexit 0\n");
  struct row {
    std::vector<std::string> argv;
    int timeout;
    program_end end;
    int number;  // the exit code, the signal or the errno
    const char* text;
  } rows[] = {
      {{"true"}, 10, program_end::exited, 0, "exited with code 0"},
      {{"false"}, 10, program_end::exited, 1, "exited with code 1"},
      {{"sh", "-c", "exit 3"}, 10, program_end::exited, 3, "exited with code 3"},
      {{"sh", "-c", "kill -9 $$"}, 10, program_end::signaled, 9,
       "was ended by a signal (9, Killed)"},
      {{"sleep", "5"}, 1, program_end::timed_out, 0, "ran longer than 1 seconds and was stopped"},
      {{"no-such-program-zv"}, 10, program_end::not_started, ENOENT,
       "could not be started: No such file or directory"},
      {{tmp / "not-executable"}, 10, program_end::not_started, EACCES,
       "could not be started: Permission denied"},
  };
  for (const row& r : rows) {
    run_result got = system_processes().run(r.argv, r.timeout);
    EXPECT_EQ(got.end, r.end) << r.argv.front();
    int number = r.end == program_end::exited     ? got.exit_code
                 : r.end == program_end::signaled ? got.signal
                                                  : got.error;
    if (r.end != program_end::timed_out) {
      EXPECT_EQ(number, r.number) << r.argv.front();
    }
    EXPECT_EQ(program_end_text(got, r.timeout), r.text) << r.argv.front();
    EXPECT_EQ(got.ok(), r.end == program_end::exited && r.number == 0) << r.argv.front();
  }
}

TEST(RunProgram, StandardInputAndDirectory) {
  // Standard input is /dev/null: a program that waits for input ends at once.
  EXPECT_TRUE(system_processes().run({"cat"}, 5).ok());
  // It runs in the directory given; one it cannot enter keeps it from starting.
  scratch_dir tmp;
  EXPECT_TRUE(system_processes().run({"sh", "-c", "echo x >here"}, 10, tmp.path()).ok());
  EXPECT_TRUE(testing_support::file_exists(tmp / "here"));
  EXPECT_FALSE(system_processes().run({"true"}, 10, tmp / "missing").started());
}

// What the program prints (archive member names from the network) reaches our output
// and error line by line, its control characters made harmless; a partial last line too.
TEST(RunProgram, OutputPassesWithoutControlCharacters) {
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(system_processes()
                  .run({"sh", "-c",
                        "printf 'Extracting file: a\\033[2J.pkt\\n'; printf 'warn\\007\\n' >&2; "
                        "printf 'M\\303\\274ller'"},
                       10)
                  .ok());
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(out, "Extracting file: a?[2J.pkt\nM\xC3\xBCller");
  EXPECT_EQ(err, "warn?\n");
}

}  // namespace
}  // namespace zv

namespace zv {
namespace {

// What others may leave where mail files lie: open_plain takes only a regular file,
// never reading through a link, and no open waits for a FIFO's other end.
TEST(SystemDisk, OpenPlainTakesOnlyARegularFileAndNoOpenWaits) {
  scratch_dir tmp;
  disk& fs = system_disk();
  write_file(tmp / "target", "secret");
  write_file(tmp / "plain", "plain");
  ASSERT_EQ(::symlink((tmp / "target").c_str(), (tmp / "link").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "none").c_str(), (tmp / "dangling").c_str()), 0);
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  ASSERT_TRUE(fs.make_directory(tmp / "dir"));
  struct row {
    const char* name;
    entry_type type;
    bool plain;
  } rows[] = {
      {"plain", entry_type::regular, true},     {"PLAIN", entry_type::regular, true},
      {"link", entry_type::symlink, false},     {"dangling", entry_type::symlink, false},
      {"fifo", entry_type::special, false},     {"dir", entry_type::directory, false},
      {"missing", entry_type::missing, false},
  };
  for (const row& r : rows) {
    EXPECT_EQ(fs.type_of(tmp / r.name), r.type) << r.name;
    for (open_mode m : {open_mode::read, open_mode::read_write})
      EXPECT_EQ(fs.open_plain(tmp / r.name, m) != nullptr, r.plain) << r.name;
  }
  EXPECT_EQ(fs.open_plain(tmp / "link", open_mode::append), nullptr);
  EXPECT_EQ(::access((tmp / "none").c_str(), F_OK), -1);  // the missing target not made
  // A FIFO without a writer opens at once and reads as empty; without a reader it is
  // refused for writing instead of waiting.
  auto f = fs.open(tmp / "fifo", open_mode::read);
  ASSERT_NE(f, nullptr);
  char c;
  EXPECT_EQ(f->read(&c, 1), 0);
  f.reset();
  EXPECT_EQ(fs.open(tmp / "fifo", open_mode::append), nullptr);
  EXPECT_EQ(fs.real_path(tmp / "link"), fs.real_path(tmp / "target"));
  EXPECT_EQ(fs.real_path(tmp / "dangling"), "");
}

TEST(FileLock, AHeldByteWaitsTheTimeGivenThenFails) {
  testing_support::scratch_dir dir;
  std::string path = dir.path() + "/x.jhr";
  testing_support::write_file(path, "JAM");
  auto f = system_disk().open(path, open_mode::read_write);
  ASSERT_TRUE(f && f->lock_bytes(0, 1, 0));
  pid_t child = fork();
  if (child == 0) {
    auto g = system_disk().open(path, open_mode::read_write);
    auto start = std::chrono::steady_clock::now();
    bool got = g && g->lock_bytes(0, 1, 200);
    auto waited = std::chrono::steady_clock::now() - start;
    bool another_byte = g && g->lock_bytes(1, 1, 0);  // only the first byte is held
    _exit(!got && system_disk().last_error() == EAGAIN && waited >= std::chrono::milliseconds(200) &&
                  another_byte
              ? 0
              : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace zv
