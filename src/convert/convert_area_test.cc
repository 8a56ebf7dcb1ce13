#include "convert/convert_area.h"

#include <gtest/gtest.h>

namespace zv {
namespace {

// ReplyNext chains the answers to one message by number, the one its Reply1st names
// first; answers to a message that is not there, or to themselves, chain nothing.
TEST(ReplyNextLinks, ChainsTheAnswersOfEachMessage) {
  struct row {
    const char* what;
    std::vector<thread_link> messages;
    std::vector<std::pair<int, int>> next;
  };
  const row rows[] = {
      {"no thread", {{1, 0, 0}, {2, 0, 0}}, {}},
      {"one answer", {{1, 0, 2}, {2, 1, 0}}, {}},
      // the tree of the JAM notes: 1->{2,3,6}, 2->{4,8}, 3->{7}, 4->{5}
      {"a tree",
       {{1, 0, 2}, {2, 1, 4}, {3, 1, 7}, {4, 2, 5}, {5, 4, 0}, {6, 1, 0}, {7, 3, 0}, {8, 2, 0}},
       {{2, 3}, {3, 6}, {4, 8}}},
      {"Reply1st first", {{1, 0, 6}, {2, 1, 0}, {4, 1, 0}, {6, 1, 0}}, {{2, 4}, {6, 2}}},
      {"Reply1st not an answer", {{1, 0, 9}, {2, 1, 0}, {3, 1, 0}}, {{2, 3}}},
      {"parent missing", {{2, 1, 0}, {3, 1, 0}}, {}},
      {"answers itself", {{2, 2, 0}, {3, 2, 0}}, {}},
  };
  for (const row& r : rows) EXPECT_EQ(reply_next_links(r.messages), r.next) << r.what;
}

}  // namespace
}  // namespace zv
