#include "export/export_area.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "config/area_table.h"
#include "export/control_lines.h"
#include "export/export_messages.h"
#include "export/outbound.h"
#include "export/private_reply.h"
#include "ftn/msg_header.h"
#include "ftn/point_record.h"
#include "ftn/signature.h"
#include "msgstore/dup_database.h"
#include "msgstore/message_base.h"
#include "msgstore/msg_dir.h"
#include "platform/stop_signal.h"

namespace zv {
namespace {

using namespace export_text;

constexpr uint16_t ROUTED_REFUSE_MASK =
    MSG_FILE_UPDATE_REQUEST | MSG_FILE_REQUEST | MSG_FILE_ATTACHED | MSG_SENT;  // 0x8818
constexpr size_t SENDER_NAME_LIMIT = 35;

enum class step { next, failed };

bool equals_sysop(const char (&name)[36]) { return equal_ignoring_case(field_text(name), "sysop"); }

void set_sender(msg_header& h, const std::string& name) {
  set_field(h.from_user,
            std::string_view(name).substr(0, std::min(name.size(), SENDER_NAME_LIMIT)));
}

void rename_local_sender(msg_header& h, const std::string& sysop_name) {
  if (h.attribute & MSG_LOCAL) {
    if (equals_sysop(h.from_user)) set_sender(h, sysop_name);
    return;
  }
  char buf[96];
  std::snprintf(buf, sizeof buf, SYSOP_OF, field_text(h.from_user).c_str(), h.orig_net,
                h.orig_node);
  set_sender(h, buf);
}

void rename_transit_sender(msg_header& h, const std::string& sysop_name) {
  if (!equals_sysop(h.from_user)) return;
  if (h.attribute & MSG_LOCAL) {
    set_sender(h, sysop_name);
    return;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, SYSOP_APPARENTLY, h.orig_net, h.orig_node);
  set_sender(h, buf);
}

// Brings the stored message up to date with its Origin line and SEEN-BY block, once its
// copies are on disk: at once for netmail output, with the gathered copies for packets.
// A message that gets shorter is written whole (with `hdr`) to a temporary file in its
// directory, which then replaces it in one step: a failure at any point leaves the old
// message. In a JAM base the message that went out is also marked sent (its readers
// know no high water mark), so its header is written with the tail.
void rewrite_stored_message(message_in_hand& m, area_in_hand& area, copy_round& round,
                            bool packet_output, const msg_header& hdr, int number, bool local,
                            bool mark_sent) {
  stored_update u;
  u.base = area.base;
  u.number = number;
  // The copy as it arrives: this header, and the text after its AREA line.
  if (local) {
    std::string text(reinterpret_cast<const char*>(m.text()), m.text_len);
    text += m.origin;
    text += m.seenby;
    u.signature = make_signature(hdr, text);
  }
  size_t new_len = MSG_HEADER_SIZE + m.text_len + m.origin.size() + m.seenby.size();
  if (new_len < m.msg_len || mark_sent) {
    if (new_len < m.msg_len) u.temp = area.base->scratch_path(number, "ZV$");
    msg_header written = hdr;
    if (mark_sent) written.attribute |= MSG_SENT;
    u.bytes.assign(MSG_HEADER_SIZE, '\0');
    encode_header(written, std::span<uint8_t, MSG_HEADER_SIZE>(
                               reinterpret_cast<uint8_t*>(u.bytes.data()), MSG_HEADER_SIZE));
    u.bytes.append(reinterpret_cast<const char*>(m.text()), m.text_len);
  } else {
    u.offset = static_cast<int64_t>(MSG_HEADER_SIZE + m.text_len);
  }
  u.bytes.reserve(u.bytes.size() + m.origin.size() + m.seenby.size());
  u.bytes += m.origin;
  u.bytes += m.seenby;
  u.f = std::move(m.f);
  if (!packet_output) {
    apply_stored_update(area, u);
    return;
  }
  round.waiting.push_back(std::move(u));
}

struct scan_lists {
  address_list seen;
  address_list path;
  std::vector<char> need_copy;
  std::string outbound_seenby;
  std::string gate_seenby;
  std::optional<ftn_address> from_point;  // the point the message in hand came from
  std::vector<uint32_t> set_keys;         // make_address_set's room
};

bool is_zone_gate(const area_table& areas, const ftn_address& a) {
  const auto& gates = areas.zone_gates;
  return !gates.empty() && gates[0].net == a.net && gates[0].node == a.node;
}

// The SEEN-BY block of a copy for the zone gate: the addresses that go with the gate.
std::string gate_block(const export_options& o, const area_table& areas, const area_plan& area,
                       bool local, const address_list& path) {
  const auto& gates = areas.zone_gates;
  address_list list;
  for (size_t g = 1; g < gates.size(); ++g) list.add(gates[g].net, gates[g].node);
  int16_t point_net = areas.point_net;
  if (local)
    return compose_area_seenby(list.nets, list.nodes, list.size(), false, o.ifna_kludge, point_net,
                               own_path_entry(o.add_path, area.own), area.own.net, area.own.node);
  std::string block;
  compose_address_lines(block, list, false, SEENBY_PREFIX, o.ifna_kludge, point_net);
  if (o.add_path) append_path_lines(block, path);
  return block;
}

step write_copies(export_run& run, area_plan& area, int number, scan_lists& lists, bool local) {
  const export_options& o = run.opts;
  const area_entry& entry = *area.entry;
  bool gate_done = false;
  for (size_t k = 0; k < area.links.size(); ++k) {
    if (!local && !lists.need_copy[k]) continue;
    const area_link& link = area.links[k];
    const ftn_address& to = link.address;
    if (run.ctx.config.is_own(to)) continue;
    // The point the message came from has it.
    if (lists.from_point && same_system(to, *lists.from_point, run.ctx.areas, run.ctx.config))
      continue;
    const std::string* seenby = &lists.outbound_seenby;
    if (!to.is_point() && is_zone_gate(run.ctx.areas, to)) {
      if (!gate_done) lists.gate_seenby = gate_block(o, run.ctx.areas, area, local, lists.path);
      gate_done = true;
      seenby = &lists.gate_seenby;
    }
    if (o.verbose) {
      if (to.point == 0 && to.zone == run.ctx.config.primary_zone())
        std::printf(PROGRESS, entry.tag.c_str(), run.area.base->number_text(number, 4).c_str(),
                    to.net, to.node);
      else
        std::printf(PROGRESS_4D, entry.tag.c_str(), run.area.base->number_text(number, 4).c_str(),
                    format_address(to).c_str());
    }
    if ((entry.flags & AREA_HAS_ALIASES) && link.tag != run.area.line_tag) {
      run.area.line_tag = link.tag;
      run.area.line = format_area_line(run.area.line_tag, o.ifna_kludge);
    }
    if (!write_outbound_copy(run, area, static_cast<int>(k), *seenby)) return step::failed;
  }
  return step::next;
}

// Writes the copies, then brings the stored message up to date (outside the PASSTHRU
// area). The stored message is rewritten only after every copy went out: a copy that
// cannot be written leaves it as it was, so the next run, which starts again at this
// message, still finds the nodes that have not received it (a stored message that
// already named them all in its SEEN-BY lines would never be sent to them).
step send_and_store(export_run& run, area_plan& area, int number, scan_lists& lists, bool local) {
  msg_header stored = run.msg.hdr;
  prepare_outbound_header(run.msg.hdr, area.own);
  if (write_copies(run, area, number, lists, local) == step::failed) return step::failed;
  if (!(area.entry->flags & AREA_PASSTHRU))
    rewrite_stored_message(run.msg, run.area, run.round, run.packet_output(), stored, number,
                           local && !(area.entry->flags & AREA_BAD_MSGS),
                           area.entry->kind == base_kind::jam);
  if ((run.round.failed || run.round.gathered_bytes >= GATHER_BYTES || run.round.waiting.size() >= GATHER_MESSAGES) &&
      !commit_gathered(run))
    return step::failed;
  return step::next;
}

step export_routed(export_run& run, area_plan& area, int number) {
  message_in_hand& m = run.msg;
  msg_header& h = m.hdr;
  if (run.ctx.config.is_own_address(h.dest_net, h.dest_node)) return step::next;
  if (h.attribute & ROUTED_REFUSE_MASK) return step::next;
  h.attribute =
      static_cast<uint16_t>((h.attribute & NETMAIL_KEEP_MASK) | run.opts.arcmail.attach_attr);
  if (run.opts.verbose)
    std::printf(PROGRESS, area.entry->tag.c_str(), run.area.base->number_text(number, 4).c_str(),
                h.dest_net, h.dest_node);
  m.text_len = m.msg_len - MSG_HEADER_SIZE;
  m.origin.clear();
  m.seenby.clear();
  static const std::string no_seenby;
  if (!write_outbound_copy(run, area, -1, no_seenby)) return step::failed;
  return step::next;
}

step export_local(export_run& run, area_plan& area, int number, const origin_line_pos& origin,
                  scan_lists& lists) {
  message_in_hand& m = run.msg;
  if (origin.len)
    m.origin.assign(reinterpret_cast<const char*>(m.buf.data() + origin.pos), origin.len);
  else
    m.origin = run.area.origin;
  m.seenby = run.area.seenby;
  if (lists.from_point) m.seenby += point_record_line(*lists.from_point);
  if (!(area.entry->flags & AREA_PASSTHRU)) rename_local_sender(run.msg.hdr, run.ctx.session.titles.sysop_name);
  lists.outbound_seenby = run.area.seenby_outbound;
  lists.path.clear();
  return send_and_store(run, area, number, lists, true);
}

step export_in_transit(export_run& run, area_plan& area, int number, const origin_line_pos& origin,
                       const seenby_block_pos& block, scan_lists& lists) {
  const export_options& o = run.opts;
  message_in_hand& m = run.msg;
  if (o.no_forward) return step::next;
  std::span<const uint8_t> bytes(m.buf.data() + block.pos, block.len);
  lists.seen.clear();
  lists.path.clear();
  // Every address, read as a set: a hub may write its list in any order and with
  // repeats, and no node it names may get a copy.
  parse_address_lines(bytes, SEENBY_PREFIX, lists.seen, SIZE_MAX);
  make_address_set(lists.seen, lists.set_keys);
  if (o.add_path) parse_address_lines(bytes, PATH_PREFIX, lists.path);

  // Points are in no SEEN-BY list: each gets a copy unless the message came from it.
  size_t n = area.links.size();
  lists.need_copy.assign(n, 0);
  bool any = false;
  for (size_t i = 0; i < n; ++i) {
    const ftn_address& a = area.links[i].address;
    // The point it came from has it, also when the areas file lists it by fakenet.
    bool has_it =
        lists.from_point && same_system(a, *lists.from_point, run.ctx.areas, run.ctx.config);
    if (a.is_point() || has_it) {
      lists.need_copy[i] = !has_it;
      any = any || !has_it;
      continue;
    }
    if (lists.seen.contains(a.net, a.node)) continue;
    lists.need_copy[i] = 1;
    any = true;
  }
  if (!any) return step::next;
  for (size_t i = 0; i < n; ++i) {
    const ftn_address& a = area.links[i].address;
    if (lists.need_copy[i] && !a.is_point()) lists.seen.add(a.net, a.node);
  }
  make_address_set(lists.seen, lists.set_keys);

  int16_t point_net = run.ctx.areas.point_net;
  if (origin.len)
    m.origin.assign(reinterpret_cast<const char*>(m.buf.data() + origin.pos), origin.len);
  else
    m.origin.clear();
  m.seenby.clear();
  compose_address_lines(m.seenby, lists.seen, true, SEENBY_PREFIX, o.ifna_kludge, point_net);
  std::string& out = lists.outbound_seenby;
  // Without a point net the copies carry the very SEEN-BY lines the stored message gets
  // (net 0 never appears): they are formatted once.
  if (point_net == 0 && !o.tiny_seenby) out = m.seenby;
  if (o.add_path) {
    if (lists.path.size()) append_path_lines(m.seenby, lists.path);
    // A message that went out from here before (a second areas file, a mark set back)
    // ends its PATH with this system already, which is not named twice in a row.
    size_t n = lists.path.size();
    if (own_path_entry(o.add_path, area.own) && (n == 0 || lists.path.nets[n - 1] != area.own.net ||
                                                 lists.path.nodes[n - 1] != area.own.node))
      lists.path.add(area.own.net, area.own.node);
  }
  if (lists.from_point) m.seenby += point_record_line(*lists.from_point);
  if (!(area.entry->flags & AREA_PASSTHRU)) rename_transit_sender(run.msg.hdr, run.ctx.session.titles.sysop_name);

  if (point_net != 0 || o.tiny_seenby) {
    out.clear();
    compose_address_lines(out, o.tiny_seenby ? run.area.set : lists.seen, point_net == 0,
                          SEENBY_PREFIX, o.ifna_kludge, point_net);
  }
  if (o.add_path) append_path_lines(out, lists.path);
  return send_and_store(run, area, number, lists, false);
}

step export_message(export_run& run, area_plan& area, int number, scan_lists& lists) {
  const export_options& o = run.opts;
  message_in_hand& m = run.msg;
  m.f.reset();
  message_base& base = *run.area.base;
  m.path = base.message_name(number);
  m.f = base.open(number, open_mode::read_write);
  // The stored messages waiting for their copies hold their files open. When this one
  // cannot be opened (the descriptors may have run out first), they are brought up to
  // date, which closes them, and the open is tried once more.
  if (!m.f && !run.round.waiting.empty()) {
    if (!commit_gathered(run)) return step::failed;
    run.round.uncommitted_from = number;  // the message in hand begins the next round
    m.f = base.open(number, open_mode::read_write);
  }
  if (!m.f) {
    std::printf(COULD_NOT_OPEN, m.path.c_str(), disk_error_text(base.fs()).c_str());
    return step::next;
  }
  m.load();
  if (m.too_big) {
    std::printf(TOO_BIG, m.path.c_str());
    return step::next;
  }
  if (m.read_len <= MSG_HEADER_SIZE) {
    std::printf(NULL_MESSAGE, m.path.c_str());
    return step::next;
  }
  msg_header& h = m.hdr;
  if ((h.attribute & MSG_SENT) || h.orig_net < 0 || h.orig_node < -1) return step::next;
  h.date_time[19] = '\0';
  h.written_date = h.written_time = h.arrived_date = h.arrived_time = 0;
  ++run.exported_count;
  ++run.ctx.session.tally.exported;

  const uint8_t flags = area.entry->flags;
  if ((h.attribute & MSG_PRIVATE) && !(flags & (AREA_PASSTHRU | AREA_ROUTETHRU))) {
    if (o.private_replies && h.reply_to != 0 && (h.attribute & MSG_LOCAL)) {
      if (run.ctx.config.reached_by(h.orig_net, h.orig_node)) {
        if (forward_private_reply(run, *area.entry, number) != reply_outcome::give_back)
          return step::next;
      }
    } else if (o.no_private) {
      return step::next;
    }
  }

  if (is_noecho(std::span<const uint8_t>(m.text(), m.read_len - MSG_HEADER_SIZE))) {
    std::printf(NOECHO_MESSAGE, m.path.c_str());
    return step::next;
  }
  m.msg_len = m.trimmed_len();
  m.buf[m.msg_len] = 0;
  if (m.msg_len == MSG_HEADER_SIZE) {
    std::printf(NULL_MESSAGE, m.path.c_str());
    return step::next;
  }
  blank_text_nuls(m);

  if (flags & AREA_ROUTETHRU) return export_routed(run, area, number);
  // A message from a point ends with the line that names it; the lines before it are
  // the message as it came.
  std::string_view all(reinterpret_cast<const char*>(m.text()), m.msg_len - MSG_HEADER_SIZE);
  std::string_view body = without_point_record(all);
  // Only a text that ends with a point record line names a point (the line is found once).
  lists.from_point = body.size() == all.size() ? std::nullopt : read_point_record(all);
  size_t body_end = MSG_HEADER_SIZE + body.size();
  std::span<const uint8_t> bytes(m.buf.data(), body_end);
  origin_line_pos origin = find_origin_line(bytes, body_end);
  seenby_block_pos block = find_seenby_block(bytes, body_end, origin);
  if (origin.len)
    m.text_len = origin.text_len;
  else if (block.len)
    m.text_len = block.pos - MSG_HEADER_SIZE;
  else
    m.text_len = body_end - MSG_HEADER_SIZE;
  if (!block.len) return export_local(run, area, number, origin, lists);
  return export_in_transit(run, area, number, origin, block, lists);
}

// Stores the area's high water mark; a mark that cannot be stored is said with the tag.
void store_area_mark(message_base& base, int slot, const local_time& start, const std::string& tag,
                     int mark) {
  if (status stored = base.store_mark(slot, mark, start); !stored)
    report_mark_not_stored(tag, stored.error());
}

// The messages written here whose copies went out enter the area's duplicate ring, so
// that IMPORT refuses them when a downlink's rescan or a second route brings them back.
void ring_sent_messages(disk& fs, area_in_hand& area, message_base& base) {
  std::vector<msg_signature>& sent = area.sent_here;
  if (sent.empty()) return;
  if (status saved = add_to_dup_file(fs, base.dup_ring_path(), sent); !saved)
    std::printf(DUP_RING_NOT_STORED, console_text(saved.error().path).c_str(),
                error_text(saved.error().error).c_str());
  sent.clear();
}

}  // namespace

void prepare_outbound_header(msg_header& h, const ftn_address& own) {
  h.orig_net = own.net;
  h.orig_node = own.node;
  h.attribute = static_cast<uint16_t>((h.attribute & MSG_PRIVATE) | MSG_KILL_SENT);
  h.reply_to = 0;
  h.next_reply = 0;
}

void blank_text_nuls(message_in_hand& m) {
  // memchr: most texts hold none.
  uint8_t* const text_end = m.buf.data() + m.msg_len;
  for (uint8_t* p = m.buf.data() + MSG_HEADER_SIZE;
       (p = static_cast<uint8_t*>(std::memchr(p, 0, static_cast<size_t>(text_end - p)))) !=
       nullptr;)
    *p++ = ' ';
}

scan_result export_area(export_run& run, int area_index) {
  command_context& ctx = run.ctx;
  area_plan& plan = run.areas[static_cast<size_t>(area_index)];
  const area_entry& area = *plan.entry;
  // The area is listed and its mark kept under the name the areas file gives it (which
  // the mark's failures show); its messages are read and written where it stands on
  // disk, resolved once.
  std::unique_ptr<message_base> base = open_base(ctx, area.dir);
  run.area.path = ctx.fs.resolve(area.dir);
  run.area.base = open_base(ctx, run.area.path);
  std::vector<int16_t> numbers = base->numbers();
  if (numbers.empty()) {
    std::printf(NO_MESSAGES, area.tag.c_str());
    store_area_mark(*base, run.opts.hwm_slot, run.start, area.tag, base->first_number() - 1);
    return scan_result::done;
  }
  int mark = base->read_mark(run.opts.hwm_slot);
  int highest = numbers.back();
  if (highest <= mark) {
    std::printf(NO_MESSAGES, area.tag.c_str());
    if (highest < mark) store_area_mark(*base, run.opts.hwm_slot, run.start, area.tag, highest);
    return scan_result::done;
  }
  // The messages are marked under the base's lock, held for the area's scan (a JAM
  // reader waits for it); the listing and the mark are not in the locked files.
  std::unique_ptr<base_lock> held = run.area.base->lock();
  if (!held) {
    std::printf(AREA_LOCKED, area.tag.c_str(), disk_error_text(run.area.base->fs()).c_str());
    run.area_locked_out = true;
    return scan_result::done;
  }
  auto first = std::upper_bound(numbers.begin(), numbers.end(), mark);
  int outbound_before = run.outbound_count;
  std::printf(PROCESSING, static_cast<int>(*first), highest, area.tag.c_str());
  run.area.line_tag = area.tag;
  run.area.line = format_area_line(area.tag, run.opts.ifna_kludge);
  run.area.last_evicted = -1;

  scan_lists lists;
  int last_taken = -1;
  // A failure takes back every copy of the round (the messages since the last one whose
  // copies all reached the disk) and stores the mark below its first message: the next
  // run sends exactly those again.
  auto give_up = [&](int number) {
    int failed = run.round.uncommitted_from != 0 ? std::min(run.round.uncommitted_from, number) : number;
    run.msg.f.reset();
    discard_gathered(run);
    ring_sent_messages(ctx.fs, run.area, *base);
    store_area_mark(*base, run.opts.hwm_slot, run.start, area.tag, failed - 1);
    return scan_result::copy_failed;
  };
  // A stop signal ends the scan after the message in hand: the mark below is stored for
  // the messages done, and the next run goes on from there.
  for (auto it = first;
       it != numbers.end() && run.outbound_count < run.opts.max_messages && stop_signal() == 0;
       ++it) {
    int number = *it;
    last_taken = number;
    if (run.packet_output()) {
      if (run.round.uncommitted_from == 0) run.round.uncommitted_from = number;
    } else {
      run.round.netmail.clear();  // the copies of the message before are all written
    }
    if (export_message(run, plan, number, lists) == step::failed) return give_up(number);
  }
  run.msg.f.reset();
  if (run.round.uncommitted_from != 0 && !commit_gathered(run)) return give_up(run.round.uncommitted_from);
  run.round.netmail.clear();  // netmail output: the last message's copies are all written
  ring_sent_messages(ctx.fs, run.area, *base);
  if (last_taken >= 0) store_area_mark(*base, run.opts.hwm_slot, run.start, area.tag, last_taken);
  if (run.outbound_count != outbound_before) std::printf("\n");
  if (run.outbound_count >= run.opts.max_messages) {
    std::printf(MAX_EXCEEDED);
    return scan_result::limit_reached;
  }
  return scan_result::done;
}

}  // namespace zv
