/*
 * Checks how address words are parsed, carried along a list, taken from Origin lines, formatted
 * and compared. The table tests walk rows with EXPECT and print the input with a failure, so one
 * broken row is named without hiding the rest. Where a test must show whether the parser wrote its
 * result, the variable starts from a marker value that the expected outcome would reveal.
 */
#include "ftn/address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace zv {
namespace {

// The previous address is in zone 2 and the primary zone is 1, so a short form shows where its
// zone came from: 9 becomes 2:250/9, while 100/2 becomes 1:100/2.
TEST(ParseAddress, FormsAndWhatTheyTakeFromContext) {
  // Primary zone 1; the address before is 2:250/7.3.
  const address_context ctx{1, ftn_address{2, 250, 7, 3}};
  struct row {
    const char* word;
    ftn_address want;
  } rows[] = {
      {"2:250/1", {2, 250, 1, 0}},
      {"3:640/5.12", {3, 640, 5, 12}},
      {"100/2", {1, 100, 2, 0}},  // net/node: the primary zone, not the previous one
      {"100/1.5", {1, 100, 1, 5}},
      {"9", {2, 250, 9, 0}},  // node: zone and net of the previous address
      {"9.4", {2, 250, 9, 4}},
      {".8", {2, 250, 7, 8}},         // point of the previous node
      {"0", {2, 250, 0, 0}},          // the net's host
      {"1:100/7.0", {1, 100, 7, 0}},  // point 0 is the node itself
      {"2:250/1@fidonet", {2, 250, 1, 0}},
      {"32767:32767/32767.32767", {32767, 32767, 32767, 32767}},
      {"00100/002", {1, 100, 2, 0}},
  };
  for (const row& r : rows) {
    // A successful parse gives no negative part, so a -1 left here means a part was not stored.
    ftn_address got{-1, -1, -1, -1};
    EXPECT_EQ(parse_address(r.word, ctx, got), address_result::ok) << r.word;
    EXPECT_EQ(got, r.want) << r.word;
  }
}

// Shape is judged before range: 2:250 is a syntax error because a zone needs both net and node
// after it, while 0:100/1 has a valid shape and fails only on its zone.
TEST(ParseAddress, WordsThatAreNoAddressLeaveTheResultAlone) {
  const address_context ctx{1, ftn_address{1, 100, 1, 0}};
  struct row {
    const char* word;
    address_result want;
  } rows[] = {
      {"", address_result::syntax},
      {"abc", address_result::syntax},
      {"100/", address_result::syntax},
      {"/5", address_result::syntax},
      {"2:250", address_result::syntax},
      {"2:/1", address_result::syntax},
      {"2:250/1.", address_result::syntax},
      {".", address_result::syntax},
      {"100/2x", address_result::syntax},
      {"100/2.3.4", address_result::syntax},
      {"1:2:3/4", address_result::syntax},
      {"-5", address_result::syntax},
      {"+5", address_result::syntax},
      {" 100/2", address_result::syntax},
      {"2:250/1@", address_result::syntax},
      {"2:250/1@fido net", address_result::syntax},
      {"0:100/1", address_result::out_of_range},
      {"32768", address_result::out_of_range},
      {"100/70000", address_result::out_of_range},  // never wrapped into another node
      {"1:100/1.99999999999999999999", address_result::out_of_range},
  };
  for (const row& r : rows) {
    // parse_address builds its answer in a local copy and assigns the output last, so this marker
    // must survive every refusal in the table.
    ftn_address got{9, 9, 9, 9};
    EXPECT_EQ(parse_address(r.word, ctx, got), r.want) << '"' << r.word << '"';
    EXPECT_EQ(got, (ftn_address{9, 9, 9, 9})) << r.word;
  }
}

// Each word builds on the ones before it: .3 is a point of the 2:250/5 just read, and 100/7
// returns to primary zone 1, after which 8 means 1:100/8.
TEST(ParseAddress, ListCarriesNetAndNodeFromWordToWord) {
  // "2:250/1 5 .3 100/7 8" with primary zone 1, starting from the primary 1:100/1.
  address_context ctx{1, ftn_address{1, 100, 1, 0}};
  const char* words[] = {"2:250/1", "5", ".3", "100/7", "8"};
  const ftn_address want[] = {
      {2, 250, 1, 0}, {2, 250, 5, 0}, {2, 250, 5, 3}, {1, 100, 7, 0}, {1, 100, 8, 0}};
  for (size_t i = 0; i < std::size(words); ++i) {
    ftn_address got;
    // ASSERT ends the test here, since a failed word leaves the context unmoved and would make the
    // later rows misleading.
    ASSERT_EQ(parse_list_address(words[i], ctx, got), address_result::ok) << words[i];
    EXPECT_EQ(got, want[i]) << words[i];
  }
  // A failing word does not move the context.
  ftn_address got;
  EXPECT_NE(parse_list_address("x", ctx, got), address_result::ok);
  EXPECT_EQ(ctx.previous, (ftn_address{1, 100, 8, 0}));
}

// Reading starts at the last parenthesis and skips to the first digit, so FidoNet is passed over
// and a final empty parenthesis gives nothing. In 1:100/5/9 the fourth number follows a slash, not
// a dot, so it is not taken as a point.
TEST(OriginLineAddress, FormsTheNetworkWrites) {
  struct row {
    const char* line;
    std::optional<ftn_address> want;
  } rows[] = {
      {" * Origin: Far board (2:250/7)", ftn_address{2, 250, 7, 0}},
      {" * Origin: Far (1:100/5.3)", ftn_address{1, 100, 5, 3}},
      {" * Origin: Far (250/7)", ftn_address{0, 250, 7, 0}},  // zone not known
      {" * Origin: Far (250/7.2)", ftn_address{0, 250, 7, 2}},
      {" * Origin: Board (nested) (FidoNet 1:100/5@fidonet)", ftn_address{1, 100, 5, 0}},
      {" * Origin: Far (1:100/5.x)", ftn_address{1, 100, 5, 0}},  // the longest form that reads
      {" * Origin: Far (1:100/5/9)", ftn_address{1, 100, 5, 0}},
      {" * Origin: Far (1: 100/ 5)", ftn_address{1, 100, 5, 0}},
      {" * Origin: Far (1:100/18446744073709551621)", ftn_address{1, 100, 5, 0}},  // 2^64 + 5
      {" * Origin: Far (somewhere)", std::nullopt},
      {" * Origin: Far (1:100)", std::nullopt},
      {" * Origin: Far (1234)", std::nullopt},
      {" * Origin: Far 1:100/5", std::nullopt},  // no parenthesis
      {" * Origin: Far (1:100/5) (", std::nullopt},
  };
  for (const row& r : rows) EXPECT_EQ(origin_line_address(r.line), r.want) << r.line;
}

TEST(FormatAddress, FullAndTwoDimensional) {
  EXPECT_EQ(format_address({2, 250, 1, 0}), "2:250/1");
  EXPECT_EQ(format_address({1, 100, 1, 5}), "1:100/1.5");
  EXPECT_EQ(format_net_node({1, 100, 1, 5}), "100/1");
  // What is written reads back as the same address, whatever the context.
  const address_context other{7, ftn_address{7, 7, 7, 7}};
  // A part wrongly filled in from the context would come back as 7 and break the comparison.
  for (ftn_address a : {ftn_address{2, 250, 1, 0}, ftn_address{1, 100, 1, 5}}) {
    ftn_address back;
    ASSERT_EQ(parse_address(format_address(a), other, back), address_result::ok);
    EXPECT_EQ(back, a);
  }
}

// Zone 0 matches any zone, so same_node is not transitive: 0:100/2 matches both 1:100/2 and
// 3:100/2, which do not match each other.
TEST(FtnAddress, SameNodeToleratesAnUnknownZone) {
  EXPECT_TRUE((ftn_address{0, 100, 2, 0}).same_node({1, 100, 2, 0}));
  EXPECT_TRUE((ftn_address{1, 100, 2, 5}).same_node({1, 100, 2, 0}));
  EXPECT_FALSE((ftn_address{3, 100, 2, 0}).same_node({1, 100, 2, 0}));
  EXPECT_EQ((ftn_address{1, 100, 2, 5}).boss(), (ftn_address{1, 100, 2, 0}));
}

}  // namespace
}  // namespace zv
