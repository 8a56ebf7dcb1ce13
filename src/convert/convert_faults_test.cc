#include <gtest/gtest.h>

#include "convert/convert_command.h"
#include "convert/convert_test_support.h"
#include "testing/fault_sweep.h"

namespace zv {
namespace {

using testing_support::disk_files;

std::string message(const char* subject, int reply_to, int next_reply) {
  return testing_support::echo_message("Ada", subject, reply_to, next_reply);
}

const std::string OLD_AREAS = "B ! S\r\n/m/tech TECH 100/2\r\n";
const std::string NEW_AREAS = "B ! S\r\n!/m/tech TECH 100/2\r\n";

// The files of `files` that belong to the *.MSG directory (jam: false) or the JAM base.
disk_files base_files(const disk_files& files, bool jam) {
  disk_files out;
  for (const auto& [name, bytes] : files)
    if (name.starts_with(jam ? "m/tech." : "m/tech/")) out.emplace(name, bytes);
  return out;
}

void make_msg_area(memory_disk& d) {
  d.put("/AREAS.BBS", OLD_AREAS);
  d.put("/m/tech/1.MSG", message("high water", 0, 0));  // a marker: no origin net
  d.put("/m/tech/2.MSG", message("A first", 0, 3));
  d.put("/m/tech/3.MSG", message("B answer", 2, 0));
  d.put("/m/tech/4.MSG", message("C answer", 2, 0));
  d.put("/m/tech/ZELVDUPS.DAT", std::string("\xCD\xAB\x01\x00", 4) + std::string(10, 'r'));
  EXPECT_TRUE(d.change_directory("/"));
}

void convert(disk& fs, const char* kind) {
  testing_support::run_quietly(convert_command, fs, {"CONVERT", "TECH", kind});
}

// Both ways, a disk operation failing at any point of a conversion leaves the areas file
// old with the old base whole and nothing else, or new with the new base whole, byte for
// byte as an undisturbed run writes it; the next run then ends where an undisturbed run
// ends (the rest of an old base that could
// not be removed whole aside: each file of it as it was).
TEST(ConvertFaults, AFailureAnywhereLeavesTheOldAreaOrTheNewOne) {
  struct way {
    const char* kind;
    bool into_jam;
    std::function<void(memory_disk&)> make;
  };
  const way ways[] = {
      {"JAM", true, make_msg_area},
      {"MSG", false,
       [](memory_disk& d) {
         make_msg_area(d);
         convert(d, "JAM");
         ASSERT_EQ(d.get("/AREAS.BBS"), NEW_AREAS);
       }},
  };
  for (const way& w : ways) {
    const std::string& old_areas = w.into_jam ? OLD_AREAS : NEW_AREAS;
    const std::string& new_areas = w.into_jam ? NEW_AREAS : OLD_AREAS;
    memory_disk clean;
    w.make(clean);
    const disk_files fixture = clean.files();
    fault_disk counting(clean);
    convert(counting, w.kind);
    const disk_files undisturbed = clean.files();
    ASSERT_EQ(undisturbed.at("AREAS.BBS"), new_areas) << w.kind;
    const disk_files new_files = base_files(undisturbed, w.into_jam);
    ASSERT_GE(new_files.size(), 4u) << w.kind;
    for (int n = 1; n <= counting.ops; ++n) {
      memory_disk d;
      w.make(d);
      fault_disk failing(d);
      failing.fail_op_at = n;
      convert(failing, w.kind);
      const std::string failed =
          std::string(w.kind) + ": operation " + std::to_string(n) + " (" + failing.failed_op + ")";
      disk_files now = d.files();
      if (now.at("AREAS.BBS") == old_areas) {
        EXPECT_TRUE(now == fixture) << failed;
      } else {
        ASSERT_EQ(now.at("AREAS.BBS"), new_areas) << failed;
        EXPECT_TRUE(base_files(now, w.into_jam) == new_files) << failed;
      }
      convert(d, w.kind);
      now = d.files();
      EXPECT_EQ(now.at("AREAS.BBS"), new_areas) << failed;
      EXPECT_TRUE(base_files(now, w.into_jam) == new_files) << failed;
      for (const auto& [name, bytes] : base_files(now, !w.into_jam))
        EXPECT_TRUE(fixture.count(name) && fixture.at(name) == bytes) << failed << ": " << name;
    }
    EXPECT_GT(counting.ops, 20) << w.kind;
  }
}

}  // namespace
}  // namespace zv
