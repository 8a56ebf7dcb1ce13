#include "export/rescan.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "base/console_text.h"
#include "config/rescan_queue.h"
#include "export/control_lines.h"
#include "export/export_area.h"
#include "export/export_messages.h"
#include "export/outbound.h"
#include "ftn/point_record.h"
#include "platform/stop_signal.h"

namespace zv {
namespace {

using namespace export_text;

enum class rescan_outcome { sent, dropped, waits };

// Composes the copy of message `number` in the message in hand: its text and Origin line
// as stored, its SEEN-BY lines with this system and the link added, its PATH with this
// system at the end. False for a message that cannot be sent (unreadable, empty, too big).
bool compose_copy(export_run& run, message_base& base, int number, const area_plan& one,
                  std::string& seenby) {
  message_in_hand& m = run.msg;
  m.f = base.open(number, open_mode::read);
  if (!m.f) return false;
  m.load();
  m.f.reset();
  if (m.too_big || m.read_len <= MSG_HEADER_SIZE) return false;
  m.msg_len = m.trimmed_len();
  m.buf[m.msg_len] = 0;
  if (m.msg_len == MSG_HEADER_SIZE) return false;
  blank_text_nuls(m);
  msg_header& h = m.hdr;
  h.date_time[19] = '\0';
  h.written_date = h.written_time = h.arrived_date = h.arrived_time = 0;
  prepare_outbound_header(h, one.own);

  std::string_view all(reinterpret_cast<const char*>(m.text()), m.msg_len - MSG_HEADER_SIZE);
  size_t body_end = MSG_HEADER_SIZE + without_point_record(all).size();
  std::span<const uint8_t> bytes(m.buf.data(), body_end);
  origin_line_pos origin = find_origin_line(bytes, body_end);
  seenby_block_pos block = find_seenby_block(bytes, body_end, origin);
  m.text_len = origin.len  ? origin.text_len
               : block.len ? block.pos - MSG_HEADER_SIZE
                           : body_end - MSG_HEADER_SIZE;
  m.origin.assign(reinterpret_cast<const char*>(m.buf.data() + origin.pos), origin.len);

  address_list seen, path;
  if (block.len) {
    std::span<const uint8_t> lines(m.buf.data() + block.pos, block.len);
    parse_address_lines(lines, SEENBY_PREFIX, seen, SIZE_MAX);
    parse_address_lines(lines, PATH_PREFIX, path);
  }
  const ftn_address& own = one.own;
  const ftn_address& link = one.links.front().address;
  seen.add(own.net, own.node);
  if (!link.is_point()) seen.add(link.net, link.node);
  make_address_set(seen);
  if (path.size() == 0 || path.nets.back() != own.net || path.nodes.back() != own.node)
    path.add(own.net, own.node);
  const export_options& o = run.opts;
  int16_t point_net = run.ctx.areas.point_net;
  seenby.clear();
  compose_address_lines(seenby, seen, point_net == 0, SEENBY_PREFIX, o.ifna_kludge, point_net);
  if (o.add_path) append_path_lines(seenby, path);
  return true;
}

rescan_outcome rescan_one(export_run& run, const rescan_entry& e) {
  command_context& ctx = run.ctx;
  std::string who = format_address(e.link);
  auto area = std::find_if(run.areas.begin(), run.areas.end(),
                           [&](const area_plan& a) { return a.entry->tag == e.tag; });
  if (area == run.areas.end() ||
      (area->entry->flags & (AREA_PASSTHRU | AREA_ROUTETHRU | AREA_BAD_MSGS))) {
    std::printf(RESCAN_NO_AREA, console_text(e.tag).c_str(), who.c_str());
    return rescan_outcome::dropped;
  }
  if (!area->selected) return rescan_outcome::waits;
  const std::string& tag = area->entry->tag;
  auto link = std::find_if(area->links.begin(), area->links.end(), [&](const area_link& l) {
    return same_system(l.address, e.link, ctx.areas, ctx.config) && !ctx.config.is_own(l.address);
  });
  if (link == area->links.end()) {
    const link_settings* s = settings_of_system(e.link, ctx.areas, ctx.config);
    bool paused = s && s->paused;
    std::printf(paused ? RESCAN_PAUSED : RESCAN_NOT_LINKED, tag.c_str(), who.c_str());
    return paused ? rescan_outcome::waits : rescan_outcome::dropped;
  }
  // The area with this one link, through which the copies go as any copy goes.
  area_plan one;
  one.entry = area->entry;
  one.links = {*link};
  one.file_links = 1;
  one.own = area->own;
  one.selected = true;
  one.packets = {-1};
  one.settings = {area->settings_at(static_cast<int>(link - area->links.begin()))};
  run.area.line_tag = link->tag;
  run.area.line = format_area_line(link->tag, run.opts.ifna_kludge) + "\x01RESCANNED " +
                  format_address(public_address(one.own, ctx.areas, ctx.config)) + "\r";
  run.area.last_evicted = -1;

  std::unique_ptr<message_base> base = open_base(ctx, ctx.fs.resolve(area->entry->dir));
  std::vector<int16_t> numbers = base->numbers();
  auto first = std::lower_bound(numbers.begin(), numbers.end(), base->first_number());
  if (numbers.end() - first > e.count) first = numbers.end() - e.count;
  std::printf(RESCAN_START, tag.c_str(), who.c_str(), static_cast<int>(numbers.end() - first));
  std::string seenby;
  for (auto it = first; it != numbers.end(); ++it) {
    if (!compose_copy(run, *base, *it, one, seenby)) continue;
    if (!write_outbound_copy(run, one, 0, seenby)) {
      discard_gathered(run);
      std::printf(RESCAN_WAITS, tag.c_str(), who.c_str());
      return rescan_outcome::waits;
    }
  }
  if (run.packet_output()) {
    if (!commit_gathered(run)) {
      std::printf(RESCAN_WAITS, tag.c_str(), who.c_str());
      return rescan_outcome::waits;
    }
    if (one.packets[0] >= 0) end_packet(run.ctx.fs, run.packets, run.round, one.packets[0]);
  }
  run.round.netmail.clear();  // the copies are all written
  return rescan_outcome::sent;
}

}  // namespace

void send_rescans(export_run& run) {
  command_context& ctx = run.ctx;
  std::string path = rescan_queue_path(native_path(run.ctx, run.opts.areas_file));
  result<std::vector<rescan_entry>> queue = read_rescan_queue(ctx.fs, path);
  if (!queue) {
    std::printf(RESCAN_QUEUE_FAILED, console_text(path).c_str(),
                error_text(queue.error().error).c_str());
    return;
  }
  if (queue.value().empty()) return;
  std::vector<rescan_entry> left;
  for (const rescan_entry& e : queue.value())
    if (stop_signal() != 0 || rescan_one(run, e) == rescan_outcome::waits) left.push_back(e);
  if (left == queue.value()) return;
  if (status written = write_rescan_queue(ctx.fs, path, left); !written)
    std::printf(RESCAN_QUEUE_FAILED, console_text(written.error().path).c_str(),
                error_text(written.error().error).c_str());
}

}  // namespace zv
