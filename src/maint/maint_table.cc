#include "maint/maint_table.h"

#include <algorithm>
#include <cstdio>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "config/config_text.h"
#include "ftn/kludge_lines.h"
#include "ftn/msg_header.h"
#include "maint/maint_messages.h"
#include "msgstore/message_base.h"

namespace zv {
namespace {

constexpr int HIGHEST_MESSAGE_NUMBER = 32767;
// The bytes of a MSGID or REPLY value a slot keeps: far more than any real one holds,
// so that a message with a line of megabytes cannot make the table hold a thousand such.
// (The signature hashes the whole value.)
constexpr size_t KLUDGE_VALUE_KEPT = 256;
// The text bytes of one area kept for keys computed later. Beyond them a message's key
// is computed as it is read, whether it is needed or not: the same key either way.
// (A message with a MSGID always has its key computed as it is read: its key hashes the
// MSGID and two CRCs, not the text, which would cost more to keep than that.)
constexpr size_t KEPT_TEXT_BUDGET = 8 * 1024 * 1024;

// Opens an existing message, reads its whole header, lets `change` alter it and writes
// it back at offset 0 through the same open, in one positioned write. A file shorter
// than a header is left exactly as it was. Failures are not reported: the callers print
// their line either way.
template <typename Change>
void update_header(message_base& base, int number, Change change) {
  auto f = base.open(number, open_mode::read_write);
  if (!f) return;
  uint8_t raw[MSG_HEADER_SIZE];
  if (f->read(raw, sizeof raw) != static_cast<long>(sizeof raw)) return;
  msg_header h;
  decode_header(raw, h);
  change(h);
  encode_header(h, raw);
  (void)f->write_at(0, raw, sizeof raw);
  (void)f->close();
}

std::span<maint_slot> in_use(maint_table& table, size_t count) {
  return std::span<maint_slot>(table.slots).first(std::min(count, table.slots.size()));
}

// Reads the message file into `buf`, at most its header and `text_limit` bytes of text
// (the limit of IMPORT, which stores no longer text): the bytes read, or -1 when it
// cannot be opened. One read for a file of the size it had when it was opened; without a
// size, reads to the end or the limit.
long read_message_file(message_base& base, int number, size_t text_limit,
                       std::vector<char>& buf) {
  auto f = base.open(number, open_mode::read);
  if (!f) return -1;
  const size_t most = MSG_HEADER_SIZE + text_limit;
  int64_t size = f->size();
  bool sized = size >= 0;
  size_t want = sized ? std::min(static_cast<size_t>(size), most) : most;
  if (sized && buf.size() < want) buf.resize(want);
  size_t got = 0;
  while (got < want) {
    if (got == buf.size()) buf.resize(std::min(std::max(buf.size() * 2, MSG_HEADER_SIZE), want));
    long n = f->read(buf.data() + got, buf.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<long>(got);
}

// Reads the message whose number slot `index` holds and fills the slot; a message that
// cannot be opened or is shorter than a header gets number 0.
void read_slot_header(message_base& base, maint_table& table, size_t index) {
  maint_slot& slot = table.slots[index];
  long got = read_message_file(base, slot.number, table.text_limit, table.file);
  if (got < static_cast<long>(MSG_HEADER_SIZE)) {
    // A file shorter than a header is no failure of the disk: say so instead.
    std::string path = base.message_name(slot.number);
    std::string why = got < 0 ? disk_error_text(base.fs()) : "shorter than a message header";
    std::printf(got < 0 ? maint_text::ERROR_OPENING : maint_text::ERROR_READING, path.c_str(),
                why.c_str());
    slot = maint_slot{};  // number 0: takes no part in either pass
    slot.keyed = true;
    return;
  }
  msg_header h;
  decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(
                    reinterpret_cast<const uint8_t*>(table.file.data()), MSG_HEADER_SIZE),
                h);
  std::string_view text(table.file.data() + MSG_HEADER_SIZE,
                        static_cast<size_t>(got) - MSG_HEADER_SIZE);
  slot.signature = msg_signature{};
  slot.signature.date_seconds = date_to_seconds(h);
  slot.keyed = false;
  slot.loaded = static_cast<uint16_t>(index);
  slot.subject_crc = subject_crc(h);
  slot.msgid = kludge_value(text, MSGID_KLUDGE).substr(0, KLUDGE_VALUE_KEPT);
  slot.reply = kludge_value(text, REPLY_KLUDGE).substr(0, KLUDGE_VALUE_KEPT);
  slot.killed = false;
  slot.reply_to = h.reply_to;
  if (!slot.msgid.empty() || table.texts.size() + text.size() > KEPT_TEXT_BUDGET) {
    slot.signature = make_signature(h, text);
    slot.keyed = true;
    return;
  }
  maint_table::kept_message& k = table.kept[index];
  k.header = h;
  k.text_at = table.texts.size();
  k.text_size = text.size();
  table.texts.append(text);
}

// Computes the key of a message's signature from what its load kept, once.
void compute_key(maint_table& table, maint_slot& m) {
  if (m.keyed) return;
  const maint_table::kept_message& k = table.kept[m.loaded];
  m.signature =
      make_signature(k.header, std::string_view(table.texts).substr(k.text_at, k.text_size));
  m.keyed = true;
}

// Whether linking `from` to `to` would close a loop: `to` already leads back to `from`
// through the reply links (or through more links than the table has messages).
bool closes_loop(const std::vector<int16_t>& replies_to, int16_t from, int16_t to, size_t count) {
  int16_t p = to;
  for (size_t steps = 0; steps <= count; ++steps) {
    if (p == from) return true;
    if (p <= 0) return false;
    p = replies_to[static_cast<size_t>(p)];
  }
  return true;
}

// In a base that chains the answers to a message (JAM): each message that got a new
// answer names its lowest-numbered answer as its first, and its answers, old and new,
// name each other in ascending order (the last none).
void chain_answers(maint_table& table, message_base& base, std::span<maint_slot> s,
                   std::span<maint_table::link_change> links) {
  std::vector<std::pair<int16_t, int16_t>> answers;  // (the message answered, the answer)
  for (const maint_slot& m : s)
    if (m.number > 0 && !m.killed && table.replies_to[static_cast<size_t>(m.number)] > 0)
      answers.emplace_back(table.replies_to[static_cast<size_t>(m.number)], m.number);
  std::sort(answers.begin(), answers.end());
  for (size_t i = 0; i < s.size(); ++i) {
    if (links[i].next_reply == 0) continue;
    auto from = std::lower_bound(answers.begin(), answers.end(), std::pair{s[i].number, int16_t{0}});
    links[i].next_reply = from->second;
    for (auto it = from; it != answers.end() && it->first == s[i].number; ++it) {
      auto after = std::next(it);
      bool last = after == answers.end() || after->first != s[i].number;
      base.set_next_answer(it->second, last ? 0 : after->second);
    }
  }
}

}  // namespace

maint_table::maint_table()
    : slots(MAINT_SLOTS),
      links(MAINT_SLOTS),
      name_of_number(HIGHEST_MESSAGE_NUMBER + 1),
      replies_to(HIGHEST_MESSAGE_NUMBER + 1) {
  // Room taken once and filled only as far as texts are kept: it is never moved, and
  // the memory of a small area is never touched.
  texts.reserve(KEPT_TEXT_BUDGET);
}

size_t load_area_headers(message_base& base, maint_table& table) {
  // The listing comes in no order: of a large area only the last MAINT_SLOTS names in
  // byte order take part, so only those are put in order, and only those are read.
  std::vector<dir_entry> entries = base.entries(false, false);
  std::fill(table.name_of_number.begin(), table.name_of_number.end(), int16_t{-1});
  std::vector<int32_t>& picked = table.picked;  // one name per number
  picked.clear();
  for (size_t i = 0; i < entries.size(); ++i) {
    int number = leading_int(entries[i].name);
    // Numbers beyond the 16-bit message numbers are no messages of an area. A number
    // met twice (12.MSG beside 12.msg or 12ABC.MSG) names the one file 12.MSG, the first
    // in byte order: giving it a second slot would make the message a duplicate of
    // itself and delete it.
    if (number <= 0 || number > HIGHEST_MESSAGE_NUMBER) continue;
    int16_t& at = table.name_of_number[static_cast<size_t>(number)];
    if (at < 0) {
      at = static_cast<int16_t>(picked.size());
      picked.push_back(static_cast<int32_t>(i));
    } else if (int32_t& first = picked[static_cast<size_t>(at)];
               entries[i].name < entries[static_cast<size_t>(first)].name) {
      first = static_cast<int32_t>(i);
    }
  }
  auto in_name_order = [&entries](int32_t a, int32_t b) {
    return entries[static_cast<size_t>(a)].name < entries[static_cast<size_t>(b)].name;
  };
  size_t count = std::min(picked.size(), table.slots.size());
  auto from = picked.end() - static_cast<std::ptrdiff_t>(count);
  if (from != picked.begin()) std::nth_element(picked.begin(), from, picked.end(), in_name_order);
  std::sort(from, picked.end(), in_name_order);
  table.texts.clear();
  if (table.kept.size() < count) table.kept.resize(count);
  for (size_t k = 0; k < count; ++k) {
    table.slots[k].number = static_cast<int16_t>(
        leading_int(entries[static_cast<size_t>(from[static_cast<std::ptrdiff_t>(k)])].name));
    read_slot_header(base, table, k);
  }
  return count;
}

bool kill_duplicates(command_context& ctx, maint_table& table, message_base& base, size_t count,
                     const maint_options& opts) {
  bool found = false;
  std::span<maint_slot> s = in_use(table, count);
  // In order of date, key, MSGID and number. Only messages of one date can be duplicates
  // and only among them does the rest of the order tell, so keys are computed for the
  // messages that share their date with another, and only those are ordered further.
  std::sort(s.begin(), s.end(), [](const maint_slot& a, const maint_slot& b) {
    return a.signature.date_seconds < b.signature.date_seconds;
  });
  for (size_t from = 0, to = 0; from < s.size(); from = to) {
    to = from + 1;
    while (to < s.size() && s[to].signature.date_seconds == s[from].signature.date_seconds) ++to;
    if (to - from == 1) continue;
    for (size_t i = from; i < to; ++i) compute_key(table, s[i]);
    std::sort(s.begin() + static_cast<std::ptrdiff_t>(from),
              s.begin() + static_cast<std::ptrdiff_t>(to),
              [](const maint_slot& a, const maint_slot& b) {
                return std::tie(a.signature.key, a.msgid, a.number) <
                       std::tie(b.signature.key, b.msgid, b.number);
              });
  }
  size_t kept = 0;  // the nearest slot so far that was not killed
  for (size_t i = 1; i < s.size(); ++i) {
    maint_slot& cur = s[i];
    const maint_slot& prev = s[i - 1];
    // The signature holds a hash of the MSGID; the lines themselves are compared too, so
    // that two messages whose MSGIDs differ are never one.
    bool duplicate = cur.number != 0 && prev.number != 0 && cur.signature == prev.signature &&
                     cur.msgid == prev.msgid && cur.signature.date_seconds != NO_DATE;
    if (!duplicate) {
      kept = i;
      continue;
    }
    cur.killed = true;
    found = true;
    ++ctx.session.tally.duplicates;
    if (opts.mark_sent_only) {
      update_header(base, cur.number, [](msg_header& h) { h.attribute |= MSG_SENT; });
      std::printf(maint_text::MARKED_SENT, cur.number);
    } else {
      base.remove(cur.number);
      std::printf(maint_text::DELETED, cur.number);
    }
    std::printf(maint_text::KEPT, s[kept].number);
  }
  return found;
}

void link_reply_chains(maint_table& table, message_base& base, size_t count) {
  std::span<maint_slot> s = in_use(table, count);
  std::sort(s.begin(), s.end(), [](const maint_slot& a, const maint_slot& b) {
    return std::tie(a.subject_crc, a.number) < std::tie(b.subject_crc, b.number);
  });
  auto links = std::span<maint_table::link_change>(table.links).first(s.size());
  std::fill(links.begin(), links.end(), maint_table::link_change{});
  // The messages a REPLY line can name (not a *.MSG directory's 1.MSG, which holds the
  // mark): of two with one MSGID, the lower-numbered.
  const int first = base.first_number();
  auto linkable = [first](const maint_slot& m) { return m.number >= first && !m.killed; };
  std::unordered_map<std::string_view, size_t> by_msgid;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!linkable(s[i]) || s[i].msgid.empty()) continue;
    auto [it, fresh] = by_msgid.emplace(s[i].msgid, i);
    if (!fresh && s[i].number < s[it->second].number) it->second = i;
  }
  std::fill(table.replies_to.begin(), table.replies_to.end(), int16_t{0});
  for (const maint_slot& m : s)
    if (m.number > 0)
      table.replies_to[static_cast<size_t>(m.number)] = std::max<int16_t>(m.reply_to, 0);

  for (size_t i = 0; i < s.size(); ++i) {
    const maint_slot& cur = s[i];
    if (!linkable(cur) || cur.reply_to > 0) continue;
    size_t target = s.size();
    if (!cur.reply.empty()) {
      auto it = by_msgid.find(cur.reply);
      if (it != by_msgid.end() && it->second != i) target = it->second;
    }
    if (target == s.size() && i > 0 && linkable(s[i - 1]) &&
        s[i - 1].subject_crc == cur.subject_crc)
      target = i - 1;
    if (target == s.size()) continue;
    const maint_slot& to = s[target];
    if (closes_loop(table.replies_to, cur.number, to.number, s.size())) continue;
    table.replies_to[static_cast<size_t>(cur.number)] = to.number;
    links[i].reply_to = to.number;
    int16_t& next = links[target].next_reply;
    if (next == 0 || cur.number < next) next = cur.number;
    std::printf(maint_text::LINKED, to.number);
    std::printf(maint_text::LINK_TARGET, cur.number);
  }
  if (base.chains_answers()) chain_answers(table, base, s, links);
  // A message in the middle of a chain gets both of its links in one rewrite, with its
  // header read anew right before.
  for (size_t i = 0; i < s.size(); ++i) {
    const maint_table::link_change c = links[i];
    if (c.reply_to == 0 && c.next_reply == 0) continue;
    update_header(base, s[i].number, [c](msg_header& h) {
      if (c.reply_to != 0) h.reply_to = c.reply_to;
      if (c.next_reply != 0) h.next_reply = c.next_reply;
    });
  }
}

}  // namespace zv
