/*
 * Checks pattern parsing and coverage, the choice between routes and the reading of option values,
 * with 1 as the primary zone and 1:100/1 as the address before. The routes are built through
 * read_route_value, so line parsing and the search in route_for are tested together.
 */
#include "config/netmail_routes.h"

#include <gtest/gtest.h>

#include <string>

namespace zv {
namespace {

TEST(RoutePattern, WordsAndWhatTheyCover) {
  struct row {
    const char* word;
    route_scope scope;
    ftn_address covered, not_covered;
  } rows[] = {
      {"*", route_scope::everything, {3, 5, 5, 1}, {}},
      {"2:*", route_scope::zone, {2, 250, 7, 3}, {1, 250, 7, 0}},
      {"2:250/*", route_scope::net, {2, 250, 9, 0}, {2, 251, 9, 0}},
      {"250/*", route_scope::net, {1, 250, 9, 0}, {2, 250, 9, 0}},      // the primary zone
      {"2:250/1", route_scope::node, {2, 250, 1, 4}, {2, 250, 10, 0}},  // with its points
      {"2:250/1.4", route_scope::point, {2, 250, 1, 4}, {2, 250, 1, 0}},
      {"5", route_scope::node, {1, 100, 5, 0}, {1, 101, 5, 0}},  // net of the address before
  };
  for (const row& r : rows) {
    // A fresh context for each row: a net pattern changes ctx.previous, and the row "5" needs
    // 1:100/1 there to become 1:100/5.
    address_context ctx{1, ftn_address{1, 100, 1, 0}};
    route_pattern p;
    ASSERT_TRUE(parse_route_pattern(r.word, ctx, p)) << r.word;
    EXPECT_EQ(p.scope, r.scope) << r.word;
    EXPECT_TRUE(route_pattern_covers(p, r.covered)) << r.word;
    // Nothing lies outside "*", so that row has no address to refuse.
    if (r.scope != route_scope::everything) {
      EXPECT_FALSE(route_pattern_covers(p, r.not_covered)) << r.word;
    }
  }
  for (const char* bad : {"", "**", "0:*", "x:*", "2:x/*", "2:250/", "abc", "1:2/3/4"}) {
    address_context ctx{1, ftn_address{1, 100, 1, 0}};
    route_pattern p;
    EXPECT_FALSE(parse_route_pattern(bad, ctx, p)) << bad;
  }
}

TEST(RouteFor, TheNarrowestPatternWinsThenTheFirst) {
  netmail_settings s;
  address_context ctx{1, ftn_address{1, 100, 1, 0}};
  EXPECT_EQ(read_route_value("1:100/0 *", ctx, s), "");
  EXPECT_EQ(read_route_value("2:250/1 2:*", ctx, s), "");
  EXPECT_EQ(read_route_value("2:250/2 2:250/* 3:*", ctx, s), "");
  EXPECT_EQ(read_route_value("2:250/3 2:250/7", ctx, s), "");
  EXPECT_EQ(read_route_value("2:250/4 2:*", ctx, s), "");  // loses to the earlier zone route
  struct row {
    ftn_address dest, via;
  } rows[] = {
      {{1, 200, 1, 0}, {1, 100, 0, 0}}, {{2, 999, 1, 0}, {2, 250, 1, 0}},
      {{2, 250, 9, 0}, {2, 250, 2, 0}}, {{2, 250, 7, 0}, {2, 250, 3, 0}},
      {{2, 250, 7, 5}, {2, 250, 3, 0}}, {{3, 1, 1, 0}, {2, 250, 2, 0}},
  };
  for (const row& r : rows) {
    std::optional<ftn_address> got = route_for(s, r.dest);
    ASSERT_TRUE(got) << format_address(r.dest);
    EXPECT_EQ(*got, r.via) << format_address(r.dest);
  }
  EXPECT_FALSE(route_for(netmail_settings{}, ftn_address{1, 200, 1, 0}));
}

TEST(RouteValues, WordsThatCannotBeUsed) {
  address_context ctx{1, ftn_address{1, 100, 1, 0}};
  netmail_settings s;
  EXPECT_EQ(read_route_value("nonsense *", ctx, s), "nonsense");  // no carrier: nothing kept
  EXPECT_EQ(read_route_value("100/0", ctx, s), ROUTE_INCOMPLETE);
  EXPECT_EQ(read_route_value("  ", ctx, s), ROUTE_INCOMPLETE);
  EXPECT_TRUE(s.routes.empty());
  // "3:*" stands after the bad word and is not read, so the route holds "2:*" alone.
  EXPECT_EQ(read_route_value("100/0 2:* junk 3:*", ctx, s), "junk");  // kept up to the word
  ASSERT_EQ(s.routes.size(), 1u);
  EXPECT_EQ(s.routes[0].patterns.size(), 1u);
  // The 9 takes net 100 from 100/7, and the three addresses before x/y stay.
  EXPECT_EQ(read_direct_value("100/7 9 2:250/1 x/y", ctx, s), "x/y");
  EXPECT_EQ(s.direct, (std::vector<ftn_address>{{1, 100, 7, 0}, {1, 100, 9, 0}, {2, 250, 1, 0}}));
  drive_map f;
  // Roots are indexed by letter from A; the lower-case f: below finds this one.
  f.roots['F' - 'A'] = "/srv/bbs";
  read_attach_dir_value(" FILES\\OUT/  /srv/bbs/files/ f:\\IN\\", f, s);
  EXPECT_EQ(s.attach_dirs,
            (std::vector<std::string>{"FILES/OUT", "/srv/bbs/files", "/srv/bbs/IN"}));
}

}  // namespace
}  // namespace zv
