/*
 * Pins down, byte for byte, the control lines that surround an exported message: AREA, Origin,
 * SEEN-BY, PATH, INTL, TOPT and FMPT. Most tests walk a table of inputs and expected results, with
 * small helpers turning number pairs into an address_list and text into a stored message. The
 * functions tested form a chain in the exporter: the Origin line is found first, its position
 * guides the search for the SEEN-BY block, the block is parsed and made into a set, and new lines
 * are composed from that set. A change in one output format can therefore break the reading side
 * too, so both directions are covered here.
 */
#include "export/control_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::scratch_dir;
using testing_support::write_file;

// compose_address_lines appends to its first argument, so each call starts from an empty string
// and the result holds one block alone.
std::string compose(const address_list& l, bool keep, std::string_view prefix, bool ifna,
                    int16_t point_net = 0) {
  std::string out;
  compose_address_lines(out, l, keep, prefix, ifna, point_net);
  return out;
}

// Takes int so that the tables can hold plain literals. The casts narrow to 16 bits, so entries
// must lie within -32768 to 32767 to arrive unchanged.
address_list list_of(std::vector<std::pair<int, int>> v) {
  address_list l;
  for (auto [n, f] : v) l.add(static_cast<int16_t>(n), static_cast<int16_t>(f));
  return l;
}

struct compose_case {
  const char* name;
  std::vector<std::pair<int, int>> entries;
  bool keep_point_net;
  bool ifna;
  int16_t point_net;
  std::string expected;
};

// A net is written once and its later nodes stand bare: 100/1, 100/2, 101/7 becomes "100/1 2 101/7
// ". Each block ends with two line ends, one for the last line and one for the block, and an empty
// list still yields the prefix.
TEST(ComposeAddressLines, Table) {
  const std::vector<compose_case> cases = {
      {"one line",
       {{100, 1}, {100, 2}, {101, 7}},
       true,
       false,
       0,
       "\nSEEN-BY: 100/1 2 101/7 \r\n\r\n"},
      {"kludge form",
       {{100, 1}, {100, 2}, {101, 7}},
       true,
       true,
       0,
       "\x01SEEN-BY: 100/1 2 101/7 \r\n\r\n"},
      {"nodes of one net, then another net",
       {{100, 1}, {100, 2}, {100, 30}, {200, 5}},
       true,
       false,
       0,
       "\nSEEN-BY: 100/1 2 30 200/5 \r\n\r\n"},
      {"net 0 and negative node left out, node 0 kept",
       {{0, 5}, {100, -1}, {100, 0}},
       true,
       false,
       0,
       "\nSEEN-BY: 100/0 \r\n\r\n"},
      {"negative net left out", {{-1, 5}, {100, 3}}, true, false, 0, "\nSEEN-BY: 100/3 \r\n\r\n"},
      {"point net dropped",
       {{100, 1}, {6000, 12}},
       false,
       false,
       6000,
       "\nSEEN-BY: 100/1 \r\n\r\n"},
      {"point net kept",
       {{100, 1}, {6000, 12}},
       true,
       false,
       6000,
       "\nSEEN-BY: 100/1 6000/12 \r\n\r\n"},
      {"empty list", {}, true, false, 0, "\nSEEN-BY: \r\n\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compose(list_of(c.entries), c.keep_point_net, SEENBY_PREFIX, c.ifna, c.point_net),
              c.expected)
        << c.name;
  }
}

// With net 1234 a line opens with 14 characters, "SEEN-BY: 1234/", and each four-digit node adds 5
// with its space. Ten nodes make 64, which passes the limit below in both forms; eleven make 69
// and fail it, so 40 nodes need at least four lines.
TEST(ComposeAddressLines, WrapsBeforeColumn70WithFullFirstEntry) {
  for (bool ifna : {false, true}) {
    address_list l;
    for (int i = 0; i < 40; ++i) l.add(1234, static_cast<int16_t>(1000 + i));
    std::string out = compose(l, true, SEENBY_PREFIX, ifna);
    // The loop below relies on this tail. With a line end at the very end, find() succeeds for
    // each start; otherwise npos + 2 would wrap to 1 and the loop would run over the same text
    // again.
    ASSERT_EQ(out.substr(out.size() - 4), "\r\n\r\n");
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < out.size() - 4) {
      size_t cr = out.find("\r\n", start);
      lines.push_back(out.substr(start, cr - start));
      start = cr + 2;
    }
    ASSERT_GT(lines.size(), 1u);
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string line = lines[i];
      // In kludge form each line carries its own \x01. In plain form only the first line has a
      // lead byte, a line feed; later lines follow directly on the line end before them.
      ASSERT_EQ(line[0], ifna ? '\x01' : (i == 0 ? '\n' : 'S')) << i;
      if (line[0] != 'S') line = line.substr(1);
      // A wrapped line must name the net again, because a bare node takes its net from what
      // precedes it: the parser gives a lone "SEEN-BY: 5" the net -1.
      EXPECT_EQ(line.rfind("SEEN-BY: 1234/", 0), 0u) << line;
      EXPECT_LT(line.size() + 1 + (ifna ? 1 : 0), 70u) << line;
      EXPECT_EQ(line.back(), ' ');
    }
  }
}

// The PATH line replaces the block's closing empty line and then puts it back, so no blank line
// separates it from SEEN-BY. It takes the \x01 even where SEEN-BY is plain, and the order of the
// path is kept, 200 before 100.
TEST(ComposeAddressLines, PathLinesAlwaysKludgeFormOverLastLineEnd) {
  std::string block = compose(list_of({{100, 1}}), true, SEENBY_PREFIX, false);
  append_path_lines(block, list_of({{200, 1}, {100, 1}}));
  EXPECT_EQ(block, "\nSEEN-BY: 100/1 \r\n\x01PATH: 200/1 100/1 \r\n\r\n");
}

// This block opens with "\r\n", not a lone line feed, which ends an Origin line that
// build_area_origin leaves without one. Its PATH entry has no trailing space, unlike those of
// append_path_lines.
TEST(ComposeAreaSeenby, PathLineOfPrimaryAddress) {
  address_list l = list_of({{100, 1}, {100, 2}});
  EXPECT_EQ(compose_area_seenby(l.nets, l.nodes, l.size(), true, false, 0, true, 100, 1),
            "\r\nSEEN-BY: 100/1 2 \r\n\x01PATH: 100/1\r\n\r\n");
  EXPECT_EQ(compose_area_seenby(l.nets, l.nodes, l.size(), true, false, 0, false, 100, 1),
            "\r\nSEEN-BY: 100/1 2 \r\n\r\n");
  // A point of the fakenet way (own 6000/1 under -POINTNET=6000): its stored copy keeps
  // it, the copies that leave carry neither its SEEN-BY entry nor a PATH line.
  address_list p = list_of({{100, 1}, {6000, 1}});
  EXPECT_EQ(compose_area_seenby(p.nets, p.nodes, p.size(), true, false, 6000, true, 6000, 1),
            "\r\nSEEN-BY: 100/1 6000/1 \r\n\x01PATH: 6000/1\r\n\r\n");
  EXPECT_EQ(compose_area_seenby(p.nets, p.nodes, p.size(), false, false, 6000, true, 6000, 1),
            "\r\nSEEN-BY: 100/1 \r\n\r\n");
  // A node with points of its own keeps its PATH line.
  EXPECT_EQ(compose_area_seenby(p.nets, p.nodes, p.size(), false, false, 6000, true, 100, 1),
            "\r\nSEEN-BY: 100/1 \r\n\x01PATH: 100/1\r\n\r\n");
}

TEST(FormatAreaLine, PlainAndKludge) {
  EXPECT_EQ(format_area_line("TECH", false), "AREA:TECH\r");
  // The expected literal is split because a hex escape takes in as many hex digits as follow:
  // "\x01AREA" in one piece would begin with the single byte 0x1A.
  EXPECT_EQ(format_area_line("TECH", true),
            "\x01"
            "AREA: TECH\r");
}

// The zone, net and node become the primary address, and a boss of 0/0 means none. A null
// origin_file falls back on the board name, while an empty one gives an empty name.
struct origin_case {
  const char* name;
  int zone, net, node;
  int boss_net, boss_node;
  const char* origin_file;  // nullptr: no ORIGIN file
  std::string expected_tail;
};

// In the boss case the system 6000/12 is shown as a point of 100/1: its node number 12 becomes the
// point, giving 1:100/1.12.
TEST(BuildAreaOrigin, Table) {
  const std::vector<origin_case> cases = {
      {"zone 0 counts as 1", 0, 100, 1, 0, 0, nullptr, " * Origin: Board (1:100/1)"},
      {"point under boss", 1, 6000, 12, 100, 1, nullptr, " * Origin: Board (1:100/1.12)"},
      {"ORIGIN first line", 2, 5, 6, 0, 0, "My Board\r\nsecond line\r\n",
       " * Origin: My Board (2:5/6)"},
      {"empty ORIGIN", 1, 5, 6, 0, 0, "", " * Origin:  (1:5/6)"},
      {"ORIGIN cut at 80 bytes", 1, 5, 6, 0, 0,
       "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234",
       " * Origin: "
       "01234567890123456789012345678901234567890123456789012345678901234567890123456789 (1:5/6)"},
  };
  for (const auto& c : cases) {
    // A new directory for each case keeps an origin file written by one case from being found by
    // the next.
    scratch_dir dir;
    if (c.origin_file) write_file(dir / "origin", c.origin_file);
    session_state session;
    command_context ctx(system_disk(), session);
    session.titles.board_name = "Board";
    ctx.config.add_address({static_cast<int16_t>(c.zone), static_cast<int16_t>(c.net),
                            static_cast<int16_t>(c.node), 0});
    ctx.areas.boss_net = static_cast<int16_t>(c.boss_net);
    ctx.areas.boss_node = static_cast<int16_t>(c.boss_node);
    std::string line =
        build_area_origin(ctx, dir.path(), "\r\n--- T\r\n", nullptr, ctx.config.primary());
    // The result starts with a line end of its own before the tear line passed in, and the Origin
    // line is left open at the end.
    EXPECT_EQ(line, "\r\n\r\n--- T\r\n" + c.expected_tail) << c.name;
  }
}

// Builds a stored message: 190 zero bytes as the header, the text, and a closing NUL that does not
// count towards the message length.
std::vector<uint8_t> message(const std::string& text) {
  std::vector<uint8_t> m(190, 0);
  m.insert(m.end(), text.begin(), text.end());
  m.push_back(0);
  return m;
}

// The lengths include the line end where there is one: the 23-character Origin line counts 24 with
// its carriage return. text_len is what remains as message text once both parts are cut off.
struct finder_case {
  const char* name;
  std::string text;
  size_t origin_at, origin_len, text_len;  // origin_at relative to the text
  size_t block_at, block_len;              // block_len 0: none
};

TEST(FindOriginAndSeenby, Table) {
  const std::string origin = " * Origin: Home (1:2/3)";
  const std::string quoted = " * Origin: First (2:5020/1)";
  const std::vector<finder_case> cases = {
      {"origin then SEEN-BY", "Hello\r" + origin + "\rSEEN-BY: 2/3", 6, 24, 6, 30, 12},
      {"origin without CR at the end", "Hello\r" + origin, 6, 23, 6, 0, 0},
      {"no space before the asterisk", "Hello\r* Origin: Home (1:2/3)\r more text", 0, 0, 39, 0, 0},
      {"origin at the very start", origin + "\rmore text here", 0, 0, 38, 0, 0},
      {"SEEN-BY after kludge and LF", "Hi\r" + origin + "\r\n\x01SEEN-BY: 2/3 4", 3, 24, 3, 27, 16},
      {"SEEN-BY without origin", "Hi there\r\nSEEN-BY: 2/3 4 5\r", 0, 0, 9, 9, 18},
      {"SEEN-BY in the last 10 bytes", "Hi there\rSEEN-BY:", 0, 0, 17, 0, 0},
      {"SEEN-BY inside a line", "Hi there SEEN-BY: 2/3 and more text\r", 0, 0, 36, 0, 0},
      {"soft return before SEEN-BY", "Hi there\x8d\x8aSEEN-BY: 2/3 4 5\r", 0, 0, 9, 9, 18},
      // A forwarded message quotes the first one's Origin line; the forwarder's words,
      // tear line and Origin line follow: the last Origin line is the message's own.
      {"quoted origin, then the forwarder's",
       "Fwd\r" + quoted + "\rMy words\r" + origin + "\rSEEN-BY: 2/3", 41, 24, 41, 65, 12},
      {"quoted origin, then words only", "Fwd\r" + quoted + "\rMy own words here\r", 0, 0, 50, 0, 0},
      {"blank lines between origin and SEEN-BY", "Hi\r" + origin + "\r\r\n \rSEEN-BY: 2/3 4", 3, 24,
       3, 31, 14},
  };
  for (const auto& c : cases) {
    auto m = message(c.text);
    size_t len = m.size() - 1;
    origin_line_pos o = find_origin_line(m, len);
    EXPECT_EQ(o.len, c.origin_len) << c.name;
    if (c.origin_len) {
      EXPECT_EQ(o.pos, 190 + c.origin_at) << c.name;
    }
    // Needs the Origin result, so the two searches must run in this order.
    seenby_block_pos b = find_seenby_block(m, len, o);
    EXPECT_EQ(b.len, c.block_len) << c.name;
    if (c.block_len) {
      EXPECT_EQ(b.pos, 190 + c.block_at) << c.name;
    }
    // The same choice export_message makes: the text ends at the Origin line if there is one, else
    // at the SEEN-BY block, else at the end of the message.
    size_t text_len = o.len ? o.text_len : (b.len ? b.pos - 190 : len - 190);
    EXPECT_EQ(text_len, c.text_len) << c.name;
  }
}

// The sizes lie on both sides of the 190-byte header and just past it. Below 190 an unsigned len -
// 190 would wrap to a huge value, so both searches must cope with messages shorter than the
// header.
TEST(FindOriginAndSeenby, ShortAndEmptyMessages) {
  for (size_t n : {0, 1, 189, 190, 195, 199, 200}) {
    std::vector<uint8_t> m(n + 1, 0);
    origin_line_pos o = find_origin_line(m, n);
    EXPECT_EQ(o.len, 0u);
    EXPECT_EQ(find_seenby_block(m, n, o).len, 0u);
  }
}

struct parse_case {
  const char* name;
  std::string block;
  std::string_view prefix;
  std::vector<std::pair<int, int>> expected;
};

// A number followed by a slash sets the net, and other numbers are nodes of the current net;
// "100/" alone yields nothing. A minus sign counts only directly after the slash, so "-5/-3 -7"
// reads as 5/-3 and 5/7.
TEST(ParseAddressLines, Table) {
  const std::vector<parse_case> cases = {
      {"repeat dropped", "SEEN-BY: 100/1 1 2\r\n", SEENBY_PREFIX, {{100, 1}, {100, 2}}},
      {"bare node without a net", "SEEN-BY: 5\r\n", SEENBY_PREFIX, {{-1, 5}}},
      {"two lines, PATH skipped",
       "SEEN-BY: 1/2 3\r\nSEEN-BY: 4/5\r\n\x01PATH: 9/9\r\n",
       SEENBY_PREFIX,
       {{1, 2}, {1, 3}, {4, 5}}},
      {"PATH lines only",
       "SEEN-BY: 1/2\r\n\x01PATH: 9/8 7\r\n\x01PATH: 6/5\r\n",
       PATH_PREFIX,
       {{9, 8}, {9, 7}, {6, 5}}},
      {"other lines ignored",
       "SEEN-BY: 1/2\r\nFoo 33/44\r\nSEEN-BY: 5/6\r\n",
       SEENBY_PREFIX,
       {{1, 2}, {5, 6}}},
      {"no prefix at all", "Nothing 1/2 here\r\n", SEENBY_PREFIX, {}},
      {"garbage between numbers",
       "SEEN-BY: ab1/2;;x3 %%/ 4\r\n",
       SEENBY_PREFIX,
       {{1, 2}, {1, 3}, {1, 4}}},
      {"negative numbers", "SEEN-BY: -5/-3 -7\r\n", SEENBY_PREFIX, {{5, -3}, {5, 7}}},
      {"net without node", "SEEN-BY: 100/\r\n", SEENBY_PREFIX, {}},
  };
  for (const auto& c : cases) {
    address_list out;
    std::span<const uint8_t> b(reinterpret_cast<const uint8_t*>(c.block.data()), c.block.size());
    parse_address_lines(b, c.prefix, out);
    EXPECT_EQ(out.size(), c.expected.size()) << c.name;
    // Bounded by both sizes, so a wrong count is reported above without indexing past the shorter
    // list.
    for (size_t i = 0; i < out.size() && i < c.expected.size(); ++i) {
      EXPECT_EQ(out.nets[i], c.expected[i].first) << c.name << " " << i;
      EXPECT_EQ(out.nodes[i], c.expected[i].second) << c.name << " " << i;
    }
  }
}

// Numbers wrap at 16 bits: 65537 becomes 1 and 65538 becomes 2. For the 23-digit number only its
// net is checked, since the test leaves the node's value open.
TEST(ParseAddressLines, HugeNumbersStaySixteenBits) {
  std::string block = "SEEN-BY: 65537/65538 99999999999999999999999\r\n";
  address_list out;
  parse_address_lines(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), block.size()),
      SEENBY_PREFIX, out);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out.nets[0], 1);
  EXPECT_EQ(out.nodes[0], 2);
  EXPECT_EQ(out.nets[1], 1);
}

// Offers 50 lines of 10 different addresses, 500 in all, against the default limit of 450.
// export_in_transit passes SIZE_MAX for SEEN-BY to lift that limit, but reads PATH with the
// default.
TEST(ParseAddressLines, ReadsAtMost450) {
  std::string block;
  for (int line = 0; line < 50; ++line) {
    block += "SEEN-BY:";
    for (int k = 0; k < 10; ++k)
      block += " " + std::to_string(line + 1) + "/" + std::to_string(k + 1);
    block += "\r\n";
  }
  address_list out;
  parse_address_lines(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(block.data()), block.size()),
      SEENBY_PREFIX, out);
  EXPECT_EQ(out.size(), 450u);
}

TEST(ParseAddressLines, AllNulAndBinaryGarbage) {
  std::string zeros(5000, '\0');
  std::string noise;
  // 7919 is odd, so the low byte runs through all 256 values in each 256 steps, and the noise is
  // the same on each run.
  for (int i = 0; i < 5000; ++i) noise += static_cast<char>((i * 7919) & 0xFF);
  // Without the prefix in front the parser could skip the noise as a line of no interest.
  noise = "SEEN-BY: " + noise;
  for (const std::string* b : {&zeros, &noise}) {
    address_list out;
    parse_address_lines(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(b->data()), b->size()),
        SEENBY_PREFIX, out);
    EXPECT_LE(out.size(), 450u);
  }
}

// A set sorts as signed numbers (the order of the areas' node lists, which contains()
// searches), keeps each address once, and reads the same with kept room as without.
TEST(MakeAddressSet, SignedOrderEachAddressOnce) {
  struct set_case {
    const char* name;
    std::vector<std::pair<int, int>> in, want;
  };
  // Read as unsigned, -1 would be 65535 and sort last; signed order puts it between -32768 and 0.
  const set_case cases[] = {
      {"empty", {}, {}},
      {"sorted by net then node, repeats dropped",
       {{200, 5}, {100, 7}, {200, 5}, {100, 2}, {100, 7}},
       {{100, 2}, {100, 7}, {200, 5}}},
      {"negative and extreme numbers in signed order",
       {{-1, 3}, {32767, -32768}, {0, -1}, {-32768, 32767}, {0, 0}},
       {{-32768, 32767}, {-1, 3}, {0, -1}, {0, 0}, {32767, -32768}}},
  };
  // Shared by all cases on purpose, so each call finds what the one before left in it and must not
  // let that leak into its result.
  std::vector<uint32_t> room;
  for (const set_case& c : cases) {
    for (bool kept_room : {false, true}) {
      address_list l = list_of(c.in);
      if (kept_room)
        make_address_set(l, room);
      else
        make_address_set(l);
      address_list want = list_of(c.want);
      EXPECT_EQ(l.nets, want.nets) << c.name;
      EXPECT_EQ(l.nodes, want.nodes) << c.name;
      for (auto [net, node] : c.want)
        EXPECT_TRUE(l.contains(static_cast<int16_t>(net), static_cast<int16_t>(node))) << c.name;
    }
  }
}

// The word must come first, in capitals, after any leading spaces, line ends or \x01, including
// the high-bit forms \xa0 and \x8d. "NOECH" checks a text that ends before the word does.
TEST(IsNoecho, Table) {
  struct c {
    std::string text;
    bool expected;
  };
  const std::vector<c> cases = {{"NOECHO\r\n", true},     {" \r\n\x01NOECHO", true},
                                {"\xa0\x8dNOECHO", true}, {"NOECH", false},
                                {"noecho", false},        {"Hello NOECHO", false}};
  for (const auto& k : cases)
    EXPECT_EQ(is_noecho(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(k.text.data()),
                                                 k.text.size())),
              k.expected)
        << k.text;
}

// The destination comes first, then the sender. INTL never shows a point: the destination's goes
// into TOPT and the sender's into FMPT. TOPT appears even when INTL is not wanted, and only the
// last line ends with "\r\n".
TEST(FormatIntlLines, Table) {
  EXPECT_EQ(format_intl_lines(true, {2, 250, 7, 0}, {1, 100, 1, 0}),
            "\r\x01INTL 2:250/7 1:100/1\r\n");
  EXPECT_EQ(format_intl_lines(false, {1, 100, 5, 3}, {1, 100, 1, 0}), "\r\x01TOPT 3\r\n");
  EXPECT_EQ(format_intl_lines(true, {2, 250, 7, 4}, {1, 100, 1, 0}),
            "\r\x01INTL 2:250/7 1:100/1\r\x01TOPT 4\r\n");
  // From a point: the INTL line names its boss node, FMPT the point (a Ctrl-A, then "FMPT").
  EXPECT_EQ(format_intl_lines(true, {2, 250, 7, 0}, {1, 100, 1, 12}),
            "\r\001INTL 2:250/7 1:100/1\r\001FMPT 12\r\n");
}

}  // namespace
}  // namespace zv
