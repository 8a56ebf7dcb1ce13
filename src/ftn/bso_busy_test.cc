#include "ftn/bso_busy.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::make_dirs;
using testing_support::scratch_dir;
using testing_support::write_file;

TEST(BusyFlag, WhichFlagsMakeANodeBusy) {
  struct row {
    const char* flag_file;  // created in the scratch outbound, "" for none
    const char* stem;       // the node asked about
    const char* found;      // the flag reported, "" for a free node
  };
  const row rows[] = {
      {"", "OUT/00640002", ""},
      {"OUT/00640002.bsy", "OUT/00640002", "OUT/00640002.bsy"},
      {"OUT/00640002.csy", "OUT/00640002", "OUT/00640002.csy"},
      // Flags are found without regard to case, as every name is.
      {"OUT/00640002.BSY", "OUT/00640002", "OUT/00640002.bsy"},
      // Another node's flag, and a flag of the node's point, leave the node free.
      {"OUT/00640003.bsy", "OUT/00640002", ""},
      {"OUT/00640002.pnt/00000005.bsy", "OUT/00640002", ""},
      {"OUT/00640002.pnt/00000005.bsy", "OUT/00640002.pnt/00000005",
       "OUT/00640002.pnt/00000005.bsy"},
      // A file of the node with another extension is no flag.
      {"OUT/00640002.flo", "OUT/00640002", ""},
  };
  for (const row& r : rows) {
    scratch_dir dir;
    make_dirs(dir / "OUT/00640002.pnt");
    if (*r.flag_file) write_file(dir / r.flag_file, "1234\n");
    std::optional<std::string> got = raised_busy_flag(system_disk(), dir / r.stem);
    SCOPED_TRACE(std::string(r.flag_file) + " asked for " + r.stem);
    if (*r.found) {
      ASSERT_TRUE(got.has_value());
      EXPECT_TRUE(system_disk().exists(*got));
      EXPECT_EQ(system_disk().resolve(*got), system_disk().resolve(dir / r.found));
      EXPECT_TRUE(node_is_busy(system_disk(), dir / r.stem));
    } else {
      EXPECT_FALSE(got.has_value());
      EXPECT_FALSE(node_is_busy(system_disk(), dir / r.stem));
    }
  }
}

// By address: the flag is looked for where bso_names puts the node's files.
TEST(BusyFlag, FoundByAddressInTheZoneAndPointDirectories) {
  scratch_dir dir;
  make_dirs(dir / "OUT");
  make_dirs(dir / "OUT.002/00c80001.pnt");
  write_file(dir / "OUT/00640002.bsy", "");
  write_file(dir / "OUT.002/00c80001.pnt/00000005.csy", "");
  std::string out = dir / "OUT";
  EXPECT_TRUE(raised_busy_flag(system_disk(), out, ftn_address{1, 100, 2, 0}, 1));
  EXPECT_FALSE(raised_busy_flag(system_disk(), out, ftn_address{2, 100, 2, 0}, 1));
  EXPECT_TRUE(raised_busy_flag(system_disk(), out, ftn_address{2, 200, 1, 5}, 1));
  EXPECT_FALSE(raised_busy_flag(system_disk(), out, ftn_address{2, 200, 1, 0}, 1));
}

}  // namespace
}  // namespace zv
