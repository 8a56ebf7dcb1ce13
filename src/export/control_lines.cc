/*
 * Builds the control lines of echomail and netmail text and finds and reads them again in a
 * received message buffer. Addresses travel as parallel net and node lists: one function parses
 * them out of a message's lines, another sorts them into a set that can be searched, and a third
 * composes wrapped lines from such lists. The composer ends its text with two CR LF pairs, and the
 * functions that add a PATH line cut the second pair off first. The finders hand positions to each
 * other: the Origin line bounds the search for the SEEN-BY block, and that block in turn decides
 * whether the Origin line counts. Nothing is kept between calls.
 */
#include "export/control_lines.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/decimal.h"
#include "ftn/msg_header.h"
#include "platform/system.h"

namespace zv {
namespace {

constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t KLUDGE = 0x01;

constexpr size_t ORIGIN_READ_LIMIT = 80;
// The finders stop this many bytes before the end of the message.
constexpr size_t FINDER_MARGIN = 10;
// A line is ended before an entry would bring its column count to this.
constexpr int WRAP_COLUMN = 70;

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A decimal number at `i`, kept to 16 bits the way a signed 16-bit field stores it.
int16_t read_number(std::span<const uint8_t> b, size_t& i) {
  std::string_view s(reinterpret_cast<const char*>(b.data()), b.size());
  // The result wraps into the signed range: 40000 comes back as -25536. Text that yields no number
  // counts as 0.
  return static_cast<int16_t>(
      read_decimal(s, i, {.overflow = number_overflow::wrap16}).value_or(0));
}

// Returns b.size() when the text is not found, which ends the loop of a caller that uses the
// result as its next index.
size_t find_text(std::span<const uint8_t> b, size_t from, std::string_view what) {
  if (what.empty() || b.size() < what.size()) return b.size();
  for (size_t i = from; i + what.size() <= b.size(); ++i) {
    // The count stops memchr at the last place where the whole text still fits, so memcmp stays
    // inside the block: with 12 bytes and a 9-byte text only positions 0 to 3 are tried.
    const void* p = std::memchr(b.data() + i, static_cast<unsigned char>(what[0]),
                                b.size() - what.size() + 1 - i);
    if (!p) break;
    i = static_cast<size_t>(static_cast<const uint8_t*>(p) - b.data());
    if (std::memcmp(b.data() + i, what.data(), what.size()) == 0) return i;
  }
  return b.size();
}

}  // namespace

std::string format_area_line(std::string_view tag, bool ifna_kludge) {
  // Split in two because \x01A in one literal would be read as the single byte 0x1A.
  std::string s = ifna_kludge ? "\x01"
                                "AREA: "
                              : "AREA:";
  s += tag;
  s += '\r';
  return s;
}

address_list seenby_nodes(std::span<const area_link> links) {
  address_list list;
  for (const area_link& l : links)
    if (!l.address.is_point()) list.add(l.address.net, l.address.node);
  return list;
}

std::string build_area_origin(command_context& ctx, std::string_view dir, std::string_view tear,
                              const std::function<bool()>& free_handle, const ftn_address& own) {
  std::string origin_text = ctx.session.titles.board_name;
  std::string path = join_path(dir, "ORIGIN");
  if (ctx.fs.exists(path)) {
    auto f = ctx.fs.open(path, open_mode::read);
    if (!f && free_handle && free_handle()) f = ctx.fs.open(path, open_mode::read);
    if (f) {
      char buf[ORIGIN_READ_LIMIT];
      long n = f->read(buf, sizeof buf);
      // A failed read counts as an empty file, so the origin text becomes empty; the board name
      // stays only when ORIGIN is absent or cannot be opened.
      if (n < 0) n = 0;
      size_t len = 0;
      // Only the first line of ORIGIN is used, cut at 80 bytes, and 0x1A, the DOS end-of-file
      // mark, ends it too.
      while (len < static_cast<size_t>(n) && buf[len] != '\r' && buf[len] != '\n' &&
             buf[len] != 0x1A)
        ++len;
      origin_text.assign(buf, len);
    }
  }
  const ftn_address shown = public_address(own, ctx.areas, ctx.config);
  char addr[64];
  if (shown.point != 0)
    std::snprintf(addr, sizeof addr, "%d/%d.%d)", shown.net, shown.node, shown.point);
  else
    std::snprintf(addr, sizeof addr, "%d/%d)", shown.net, shown.node);
  std::string line = "\r\n";
  line += tear;
  line += " * Origin: ";
  line += origin_text;
  // The zone is taken from `own`, while net, node and point come from the public address; the
  // closing parenthesis is part of `addr`.
  line += " (" + std::to_string(own.zone) + ":";
  line += addr;
  return line;
}

void compose_address_lines(std::string& out, std::span<const int16_t> nets,
                           std::span<const int16_t> nodes, size_t count, bool keep_point_net,
                           std::string_view prefix, bool ifna_kludge, int16_t point_net) {
  out += static_cast<char>(ifna_kludge ? KLUDGE : LF);
  out += prefix;
  int column = 1 + static_cast<int>(prefix.size());
  // No entry can match this value, since nets of 0 or less are skipped, so the first entry is
  // always written with its net.
  int previous_net = -100;
  char entry[24];
  // "node " or "net/node ", each number in decimal with its sign.
  auto format_entry = [&entry](int16_t net, int16_t node, bool full) {
    char* p = entry;
    if (full) {
      p = std::to_chars(p, entry + sizeof entry, net).ptr;
      *p++ = '/';
    }
    p = std::to_chars(p, entry + sizeof entry, node).ptr;
    *p++ = ' ';
    return static_cast<int>(p - entry);
  };
  for (size_t i = 0; i < count && i < nets.size() && i < nodes.size(); ++i) {
    int16_t net = nets[i], node = nodes[i];
    if (!keep_point_net && net == point_net) continue;
    if (net <= 0 || node < 0) continue;
    int len = format_entry(net, node, net != previous_net);
    // An entry that repeats the net of the one before is written as the node alone: 100/1, 100/2,
    // 101/5 give "100/1 2 101/5 ". At column 63 a 6-byte entry still fits (69); at 64 it would
    // reach 70 and goes to a new line.
    if (column + len >= WRAP_COLUMN) {
      out += "\r\n";
      if (ifna_kludge) out += static_cast<char>(KLUDGE);
      out += prefix;
      column = 2 + (ifna_kludge ? 1 : 0) + static_cast<int>(prefix.size());
      // The short form relies on a net earlier in the same line, so the first entry after a wrap
      // is formatted again with its net.
      len = format_entry(net, node, true);
    }
    // Set only for entries that were written; a skipped one must not change which net the next
    // short entry refers to.
    previous_net = net;
    out.append(entry, static_cast<size_t>(len));
    column += len;
  }
  out += "\r\n\r\n";
}

void append_path_lines(std::string& block, const address_list& path) {
  if (block.size() >= 2) block.resize(block.size() - 2);
  // With keep_point_net true no entry is dropped for its net, and the point net of 0 has no
  // effect.
  compose_address_lines(block, path, true, PATH_PREFIX, true, 0);
}

std::string compose_area_seenby(std::span<const int16_t> nets, std::span<const int16_t> nodes,
                                size_t count, bool keep_point_net, bool ifna_kludge,
                                int16_t point_net, bool add_path, int16_t primary_net,
                                int16_t primary_node) {
  std::string text = "\r";
  compose_address_lines(text, nets, nodes, count, keep_point_net, SEENBY_PREFIX, ifna_kludge,
                        point_net);
  // A point of the fakenet way keeps its fakenet address out of the PATH of the copies
  // that leave it, as out of their SEEN-BY lines: its boss adds itself.
  bool fakenet_own = point_net != 0 && primary_net == point_net && !keep_point_net;
  if (add_path && !fakenet_own) {
    // Drops the second closing CR LF so that PATH follows directly on the last SEEN-BY line. The
    // composer has always written both pairs, so the text is long enough.
    text.resize(text.size() - 2);
    char path[48];
    std::snprintf(path, sizeof path, "\x01PATH: %d/%d\r\n\r\n", primary_net, primary_node);
    text += path;
  }
  return text;
}

namespace {

// Bytes that may stand between a message's Origin line and its SEEN-BY lines (or the
// end): line ends (soft ones too) and blanks.
bool only_line_ends(std::span<const uint8_t> msg, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) {
    uint8_t c = msg[i];
    if ((c & 0x7F) != CR && (c & 0x7F) != LF && c != ' ' && c != '\t') return false;
  }
  return true;
}

}  // namespace

origin_line_pos find_origin_line(std::span<const uint8_t> msg, size_t msg_len) {
  origin_line_pos r;
  const size_t text_start = MSG_HEADER_SIZE;
  if (msg_len > msg.size()) msg_len = msg.size();
  r.text_len = msg_len > text_start ? msg_len - text_start : 0;
  // Too short to hold the line: the result has len 0, but text_len already covers all the text.
  if (msg_len < text_start + 2 + FINDER_MARGIN) return r;
  // The message's own Origin line is its last one, and only line ends or its SEEN-BY
  // lines follow it. An Origin line quoted in a forwarded message, with the forwarder's
  // words after it, is text; so is the last one when words follow it (the message then
  // has none of its own). The search runs back from the end, where the line is.
  static constexpr char ORIGIN_WORD[] = " Origin:";
  // Starting two bytes into the text keeps the looks at i - 1 and i - 2 below out of the header.
  // The margin does the same at the end: the last '*' tried is 11 bytes before msg_len, which
  // leaves room for the 8 bytes compared.
  const uint8_t* const first = msg.data() + text_start + 2;
  size_t n = msg_len - FINDER_MARGIN - (text_start + 2);
  while (n > 0) {
    const void* p = memrchr(first, '*', n);
    if (!p) break;
    size_t i = static_cast<size_t>(static_cast<const uint8_t*>(p) - msg.data());
    // Shrinks the range to the bytes before this '*', so each `continue` moves on to an earlier
    // one.
    n = i - (text_start + 2);
    if (std::memcmp(msg.data() + i + 1, ORIGIN_WORD, 8) != 0) continue;
    if (msg[i - 1] != ' ' || (msg[i - 2] != CR && msg[i - 2] != LF)) continue;
    origin_line_pos line;
    line.pos = i - 1;
    size_t stop = line.pos;
    while (stop < msg_len && msg[stop] != CR) ++stop;
    line.len = (stop < msg_len ? stop + 1 : msg_len) - line.pos;
    line.text_len = line.pos - text_start;
    seenby_block_pos block = find_seenby_block(msg, msg_len, line);
    // Gives up instead of trying an earlier line: in "\r * Origin: X\rHello there" the words after
    // the line mean that no Origin line is reported.
    if (!only_line_ends(msg, line.pos + line.len, block.len ? block.pos : msg_len)) return r;
    return line;
  }
  return r;
}

seenby_block_pos find_seenby_block(std::span<const uint8_t> msg, size_t msg_len,
                                   const origin_line_pos& origin) {
  seenby_block_pos r;
  const size_t text_start = MSG_HEADER_SIZE;
  if (msg_len > msg.size()) msg_len = msg.size();
  // The search begins after the Origin line, but the walk back may reach into it, because the CR
  // that ends it may be the one that precedes the block.
  const size_t lower = origin.len ? origin.pos : text_start;
  size_t i = origin.len ? origin.pos + origin.len : text_start;
  if (msg_len < FINDER_MARGIN) return r;
  const size_t end = msg_len - FINDER_MARGIN;
  static constexpr char SEENBY_WORD[] = "SEEN-BY:";
  while (i < end) {
    const void* p = std::memchr(msg.data() + i, 'S', end - i);
    if (!p) break;
    size_t s = static_cast<size_t>(static_cast<const uint8_t*>(p) - msg.data());
    if (std::memcmp(msg.data() + s, SEENBY_WORD, 8) != 0) {
      i = s + 1;
      continue;
    }
    size_t j = s;
    while (j > lower && ((msg[j - 1] & 0x7F) == LF || (msg[j - 1] & 0x7F) == KLUDGE)) --j;
    if (j > lower && (msg[j - 1] & 0x7F) == CR) {
      r.pos = j;
      // The block runs to the end of the message, so PATH lines after the SEEN-BY lines are part
      // of it.
      r.len = msg_len - j;
      return r;
    }
    i = s + 10;
  }
  return r;
}

size_t parse_address_lines(std::span<const uint8_t> block, std::string_view prefix,
                           address_list& out, size_t limit) {
  size_t start_count = out.size();
  size_t read = 0;
  int16_t previous_net = -1;
  size_t i = find_text(block, 0, prefix);
  bool have_last = false;
  int16_t last_net = 0, last_node = 0;
  while (i < block.size() && read < limit) {
    if (!is_digit(block[i])) {
      // A CR jumps to the next occurrence of the prefix, which keeps the numbers of PATH lines out
      // of a SEEN-BY read and the other way round.
      if (block[i] == CR)
        i = find_text(block, i + 1, prefix);
      else
        ++i;
      continue;
    }
    int16_t number = read_number(block, i);
    // A number without a slash is a node in the last net named, which also carries over from line
    // to line. Before any net was named that is -1, and the composer leaves such entries out.
    int16_t net = previous_net, node = number;
    if (i < block.size() && block[i] == '/') {
      ++i;
      bool negative = i < block.size() && block[i] == '-';
      size_t digits = i + (negative ? 1 : 0);
      if (digits >= block.size() || !is_digit(block[digits])) continue;  // "100/" alone
      i = digits;
      net = number;
      previous_net = net;
      node = read_number(block, i);
      if (negative) node = static_cast<int16_t>(-node);
    }
    // Counts towards the limit before repeats are dropped. "100/1 2 2 101/5" reads four addresses
    // but adds and returns three; only a repeat directly after its twin is dropped here.
    ++read;
    if (have_last && net == last_net && node == last_node) continue;
    out.add(net, node);
    have_last = true;
    last_net = net;
    last_node = node;
  }
  return out.size() - start_count;
}

// Binary search for the first address not less than the one asked for; on an unsorted list it can
// miss an address that is there.
bool address_list::contains(int16_t net, int16_t node) const {
  size_t lo = 0, hi = size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (std::pair(nets[mid], nodes[mid]) < std::pair(net, node))
      lo = mid + 1;
    else
      hi = mid;
  }
  return lo < size() && nets[lo] == net && nodes[lo] == node;
}

void make_address_set(address_list& list, std::vector<uint32_t>& keys) {
  // Each address as one number that sorts as the (net, node) pair of signed numbers.
  auto biased = [](int16_t v) { return static_cast<uint32_t>(static_cast<uint16_t>(v) ^ 0x8000u); };
  keys.resize(list.size());
  for (size_t i = 0; i < keys.size(); ++i)
    keys[i] = biased(list.nets[i]) << 16 | biased(list.nodes[i]);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  list.clear();
  for (uint32_t k : keys)
    list.add(static_cast<int16_t>(static_cast<uint16_t>((k >> 16) ^ 0x8000u)),
             static_cast<int16_t>(static_cast<uint16_t>((k & 0xFFFFu) ^ 0x8000u)));
}

void make_address_set(address_list& list) {
  std::vector<uint32_t> keys;
  make_address_set(list, keys);
}

std::string format_intl_lines(bool intl, const ftn_address& dest, const ftn_address& orig) {
  std::string s;
  if (intl) s += "\r\x01INTL " + format_address(dest.boss()) + ' ' + format_address(orig.boss());
  // "\x01" "FMPT": as one literal, \x01F would be read as the single byte 0x1F.
  if (orig.point > 0) s += "\r\x01" "FMPT " + std::to_string(orig.point);
  if (dest.point > 0) s += "\r\x01TOPT " + std::to_string(dest.point);
  // Each kludge opens with a CR and has none at its end, so this closes the last one; with no
  // kludge at all the result is just CR LF.
  s += "\r\n";
  return s;
}

bool is_noecho(std::span<const uint8_t> text) {
  if (text.size() < 6) return false;
  size_t i = 0;
  while (i < text.size()) {
    // The high bit is masked off so that soft line ends such as 0x8D are skipped as well; 0x01 is
    // compared unmasked, so 0x81 ends the skipping.
    uint8_t c = text[i] & 0x7F;
    if (c == ' ' || c == '\t' || c == CR || c == LF || c == '\v' || c == '\f' || text[i] == KLUDGE)
      ++i;
    else
      break;
  }
  return text.size() - i >= 6 && std::memcmp(text.data() + i, "NOECHO", 6) == 0;
}

}  // namespace zv
