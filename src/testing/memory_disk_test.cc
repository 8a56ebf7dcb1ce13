#include "testing/memory_disk.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

std::vector<std::string> names(const std::vector<dir_entry>& entries) {
  std::vector<std::string> out;
  for (const dir_entry& e : entries) out.push_back(e.name);
  return out;
}

// The same rules as the real disk: the disk tests of platform/ hold the posix side.
TEST(MemoryDisk, NamesResolveWithoutRegardToCase) {
  memory_disk d;
  d.put("/Msgs/Tech/1.MSG", "one");
  d.put("/msgs/tech/1.msg", "again");  // the existing name is reused, whatever its case
  EXPECT_EQ(d.get("/MSGS/TECH/1.Msg"), "again");
  EXPECT_EQ(d.resolve("/msgs/tech/1.Msg"), "/Msgs/Tech/1.MSG");
  EXPECT_EQ(d.resolve("/msgs/none"), "/msgs/none");
  EXPECT_FALSE(d.open("/msgs/tech/1.msg", open_mode::create_new));
  EXPECT_FALSE(d.open("/msgs/gone/1.MSG", open_mode::create_new));  // no directory
  d.put("/msgs/tech/2.msg", "two");
  EXPECT_FALSE(d.rename("/msgs/tech/2.msg", "/MSGS/TECH/1.msg"));  // the name is taken
  EXPECT_TRUE(d.replace("/msgs/tech/2.msg", "/MSGS/TECH/1.msg"));
  EXPECT_EQ(d.files("/msgs"), (std::map<std::string, std::string>{{"Tech/1.MSG", "two"}}));
}

TEST(MemoryDisk, FilesReadWriteSeekAndAppend) {
  memory_disk d;
  auto f = d.open("/a", open_mode::create_replace);
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->write("hello"));
  EXPECT_TRUE(f->seek(7, seek_from::start));
  EXPECT_TRUE(f->write("!"));  // past the end: the gap is zeros
  EXPECT_TRUE(f->close());
  EXPECT_FALSE(f->write("x"));
  EXPECT_EQ(d.get("/a"), std::string("hello\0\0!", 8));
  auto g = d.open("/A", open_mode::append);
  EXPECT_TRUE(g->seek(0, seek_from::start));
  EXPECT_TRUE(g->write("+"));  // appends wherever the position is
  EXPECT_EQ(d.file_size("/a"), 9);
  auto r = d.open("/a", open_mode::read);
  char buf[4];
  EXPECT_EQ(r->read(buf, 4), 4);
  EXPECT_FALSE(r->write("x"));
  EXPECT_FALSE(r->truncate(0));
  EXPECT_TRUE(d.open("/a", open_mode::create_replace));
  EXPECT_EQ(d.file_size("/a"), 0);
}

TEST(MemoryDisk, DirectoriesListingsAndTheCurrentDirectory) {
  memory_disk d;
  d.put("/in/B.PKT", "12");
  d.put("/in/a.pkt", "1");
  d.put("/in/.hidden.pkt", "");
  d.put("/in/sub.pkt/x", "");
  EXPECT_EQ(names(d.list("/in/*.PKT", ATTR_NORMAL, false)),
            (std::vector<std::string>{"B.PKT", "a.pkt"}));
  std::vector<dir_entry> all = d.list("/IN/*.*", ATTR_DIRECTORY, true);
  ASSERT_EQ(names(all), (std::vector<std::string>{"B.PKT", "a.pkt", "sub.pkt"}));
  EXPECT_EQ(all[0].size, 2u);
  EXPECT_EQ(all[2].attribute, ATTR_DIRECTORY);
  EXPECT_TRUE(d.change_directory("/IN"));
  EXPECT_EQ(d.current_directory(), "/in");
  EXPECT_EQ(names(d.list("*.pkt", ATTR_NORMAL, false)).size(), 2u);  // relative to it
  EXPECT_EQ(d.get("../in/a.pkt"), "1");
  EXPECT_EQ(d.resolve("A.PKT"), "a.pkt");
  EXPECT_FALSE(d.remove_directory("sub.pkt"));  // not empty
  EXPECT_TRUE(d.remove("sub.pkt/X"));
  EXPECT_TRUE(d.remove_directory("SUB.PKT"));
  EXPECT_FALSE(d.remove("/in"));             // a directory is no file
  EXPECT_TRUE(d.rename("/in", "/inbound"));  // what is below it moves along
  EXPECT_EQ(d.get("/inbound/B.PKT"), "12");
  EXPECT_FALSE(d.change_directory("/nowhere"));
}

}  // namespace
}  // namespace zv
