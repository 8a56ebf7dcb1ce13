// Helpers for the libFuzzer targets (*_fuzz.cc): a scratch directory on the real disk
// that the readers under test open their files from, and quick file set-up in it.
// The readers go through the `disk` interface, so the input is laid down as files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/disk.h"

namespace zv::fuzz {

// Creates (once per process) a scratch directory under $TMPDIR, makes it the current
// directory and returns its path. Console output of the code under test goes to
// /dev/null. The directory is removed when the process ends normally.
inline const std::string& scratch_dir() {
  static const std::string dir = [] {
    const char* base = std::getenv("TMPDIR");
    std::string templ = std::string(base && *base ? base : "/tmp") + "/zvfuzz.XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    if (chdir(templ.c_str()) != 0) std::abort();
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    static std::string keep = templ;
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(keep, ec);
    });
    return templ;
  }();
  return dir;
}

// Writes `data` as the whole file `path` (created or replaced).
inline void put_file(const std::string& path, std::string_view data) {
  auto f = system_disk().open(path, open_mode::create_replace);
  if (!f || !f->write(data.data(), data.size()) || !f->close()) std::abort();
}

// Removes a directory tree and creates it again empty.
inline void fresh_directory(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  std::filesystem::create_directories(path, ec);
  if (ec) std::abort();
}

// A SYSTEMn.BBS record of 206 bytes whose message path (offset 4) names `dir`, with the
// trailing separator that the record's path carries.
inline std::string system_record(const std::string& dir) {
  std::string rec(206, '\0');
  std::string path = dir + "/";
  rec.replace(4, path.size(), path);
  return rec;
}

}  // namespace zv::fuzz
