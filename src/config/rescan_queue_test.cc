#include "config/rescan_queue.h"

#include <gtest/gtest.h>

#include "testing/memory_disk.h"

namespace zv {
namespace {

// The queues beside the areas file: what a line must be to be read, and that what is
// written reads back the same; an empty queue is no file.
TEST(Queues, LinesReadAndWrittenBack) {
  struct row {
    const char* text;
    const char* rescans;   // format_rescan_queue of what parse_rescan_queue read
    const char* forwards;  // the same for the forward queue
  };
  const row rows[] = {
      {"TECH 2:5020/300 10\nchat 2:5020/301.2 1\r\n", "TECH 2:5020/300 10\nCHAT 2:5020/301.2 1\n",
       ""},
      {"NEWS 2:5020/300 2:5020/1\n", "", "NEWS 2:5020/300 2:5020/1\n"},
      // a short address, a count out of range, too few or too many words, a control byte
      {"TECH 5020/300 10\nTECH 2:5020/300 0\nTECH 2:5020/300 32768\nTECH 2:5020/300\n"
       "TECH 2:5020/300 1 2\nTE\x01" "CH 2:5020/300 1\n",
       "", ""},
      {"NEWS 2:5020/300 5020/1\nNEWS 2:5020/300 2:5020/1 x\n", "", ""},
  };
  for (const row& r : rows) {
    EXPECT_EQ(format_rescan_queue(parse_rescan_queue(r.text)), r.rescans) << r.text;
    EXPECT_EQ(format_forward_queue(parse_forward_queue(r.text)), r.forwards) << r.text;
  }
  memory_disk d;
  std::vector<forward_entry> entries{{"NEWS", {2, 5020, 300, 0}, {2, 5020, 1, 0}}};
  ASSERT_TRUE(write_forward_queue(d, "/AREAS.BBS.forward", entries));
  result<std::vector<forward_entry>> back = read_forward_queue(d, "/AREAS.BBS.forward");
  ASSERT_TRUE(back);
  EXPECT_EQ(back.value(), entries);
  ASSERT_TRUE(write_forward_queue(d, "/AREAS.BBS.forward", {}));
  EXPECT_FALSE(d.exists("/AREAS.BBS.forward"));
  EXPECT_EQ(forward_queue_path("/bbs/AREAS.BBS"), "/bbs/AREAS.BBS.forward");
}

}  // namespace
}  // namespace zv
