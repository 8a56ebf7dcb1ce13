#include "export/outbound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "export/export_messages.h"
#include "ftn/bso_busy.h"
#include "ftn/bso_names.h"
#include "ftn/msg_header.h"
#include "ftn/netmail_kludges.h"
#include "ftn/node_flag.h"
#include "ftn/packet_header2.h"

namespace zv {
namespace {

using namespace export_text;

// The own address that packets and packed messages for `to` come from.
ftn_address own_towards(const mailer_config& config, const ftn_address& to) {
  return config.address_towards(to);
}

// A point of ours that the areas file lists by its fakenet address is known to the
// mailer of a BSO outbound by its 4D name only: its packets go there under that name.
ftn_address packet_destination(const outbound_place& at, const ftn_address& listed) {
  if (!at.opts.outbound_given) return listed;
  return point_of_ours(listed, at.ctx.areas, at.ctx.config).value_or(listed);
}

// A routed message's addressee: the node of its header, in the zone its INTL line
// gives for that node (else the primary zone), and the point of its TOPT line.
ftn_address routed_to(const message_in_hand& msg, int16_t primary_zone) {
  const msg_header& h = msg.hdr;
  ftn_address to{primary_zone, h.dest_net, h.dest_node, 0};
  netmail_kludges k = read_netmail_kludges(
      std::string_view(reinterpret_cast<const char*>(msg.text()), msg.text_len));
  if (k.intl_dest && k.intl_dest->net == to.net && k.intl_dest->node == to.node) {
    to.zone = k.intl_dest->zone;
    to.point = k.topt;
  }
  return to;
}

std::string shown(const mailer_config& config, const ftn_address& a) {
  return format_address_near(a, config.primary_zone());
}

// The fixed part and the four header strings of a packed message, appended to `out`;
// a point is addressed through its node, as packed messages know no points. The
// strings are the same in every copy of the message in hand: they are composed for
// its first copy only.
const std::string& packed_strings_of(message_in_hand& msg) {
  if (msg.packed_strings.empty()) {
    const msg_header& h = msg.hdr;
    packed_msg m;
    m.date_time = field_text(h.date_time);
    m.to_user = field_text(h.to_user);
    m.from_user = field_text(h.from_user);
    m.subject = field_text(h.subject);
    append_packed_head(m, msg.packed_strings);
    msg.packed_strings.erase(0, PACKED_FIXED_SIZE);
  }
  return msg.packed_strings;
}

void append_copy_fixed(const ftn_address& from, const ftn_address& to, uint16_t attribute,
                       std::string& out) {
  packed_msg m;
  m.orig_node = from.node;
  m.dest_node = to.node;
  m.orig_net = from.net;
  m.dest_net = to.net;
  m.attribute = attribute;
  uint8_t fixed[PACKED_FIXED_SIZE];
  encode_packed_fixed(m, fixed);
  out.append(reinterpret_cast<const char*>(fixed), sizeof fixed);
}

void append_copy_head(message_in_hand& msg, const ftn_address& from, const ftn_address& to,
                      uint16_t attribute, std::string& out) {
  append_copy_fixed(from, to, attribute, out);
  out += packed_strings_of(msg);
}

void append_text(const message_in_hand& msg, std::string& out) {
  out.append(reinterpret_cast<const char*>(msg.text()), msg.text_len);
}

int find_open_packet(const packet_table& packets, const ftn_address& to) {
  for (size_t h = 0; h < packets.slots.size(); ++h)
    if (packets.slots[h].in_use() && packets.slots[h].to == to) return static_cast<int>(h);
  return -1;
}

// A packet just opened (or made, `made`) for `to`. One that the open round closed
// before keeps the place it is cut back to when the round fails.
struct opened_packet {
  std::unique_ptr<file> f;
  std::unique_ptr<node_flag> flag;
  std::string path;
  int64_t end = 0;
  bool made = false;
};

int store_packet(packet_table& packets, copy_round& round, opened_packet o, const ftn_address& to) {
  size_t slot = 0;
  while (slot < packets.slots.size() && packets.slots[slot].in_use()) ++slot;
  if (slot == packets.slots.size()) packets.slots.emplace_back();
  open_packet& p = packets.slots[slot];
  p.f = std::move(o.f);
  p.parked = false;
  p.flag = std::move(o.flag);
  p.to = to;
  p.end = o.end;
  p.kept_end = o.end;
  p.made_in_round = o.made;
  auto& closed = round.closed;
  auto earlier = std::find_if(closed.begin(), closed.end(),
                              [&](const closed_packet& c) { return c.path == o.path; });
  if (earlier != closed.end()) {
    p.kept_end = earlier->kept_end;
    p.made_in_round = earlier->made_in_round;
    closed.erase(earlier);
  }
  p.path = std::move(o.path);
  ++packets.open_count;
  return static_cast<int>(slot);
}

// Cuts a packet back to the terminator at `end`; false when the file would not shrink.
bool cut_packet_back(file& f, int64_t end) {
  return f.truncate(end + static_cast<int64_t>(sizeof PACKET_TERMINATOR)) &&
         f.write_at(end, PACKET_TERMINATOR, sizeof PACKET_TERMINATOR);
}

enum class open_result { opened, retry, failed };

// Creates the zone directory (and a point's .pnt directory) that a packet for `to`
// goes into, when it is not there yet.
void make_packet_directory(disk& fs, const outbound_place& at, const ftn_address& to) {
  if (!in_bso_directory(at, to)) return;
  int16_t home = at.ctx.config.primary_zone();
  std::string zone_dir = bso_zone_directory(at.dirs.packets, to.zone, home);
  if (!fs.is_directory(zone_dir)) (void)fs.make_directory(zone_dir);
  std::string node_dir = bso_packet_directory(at, to);
  if (node_dir != zone_dir && !fs.is_directory(node_dir)) (void)fs.make_directory(node_dir);
}

// The settings of the system `to`; nullptr when it has none.
const link_settings* settings_towards(const command_context& ctx, const ftn_address& to) {
  return settings_of_system(to, ctx.areas, ctx.config);
}

// The names of the flavour a link's loose packets take (normal without a setting).
const flavour_names& flavour_towards(const link_settings* s) {
  return names_of(s && s->flavour ? *s->flavour : link_flavour::normal);
}

// Whether copies for a link go into a packet the mailer sends as it is (.OUT, or .CUT
// and .HUT by its flavour): EXPORT -o without -i, and with -i for a link whose
// -PACKER= says NONE.
bool mailer_packet(const export_options& o, const link_settings* s) {
  return o.outbound_given && (!o.arcmail.outbound_arcmail || loose_packets(s));
}

// Reopens the node's packet over its terminator, or creates it with a new header and a
// terminator. `end` receives the terminator's offset, where the file is positioned.
// The .OUT packet a mailer sends as it is: while the node's busy flag is up, its copies
// go to the same name with ".OU$" (".CU$", ".HU$" for .CUT and .HUT), which the mailer
// leaves alone, and which becomes the packet once the flag is down and none waits.
// The node's busy flag is held in `flag` while its packet is written, so that the
// mailer sends nothing of the node meanwhile; a flag that cannot be held (the mailer's
// is up) sends the copies to the waiting name.
std::string packet_for_mailer(disk& fs, packet_table& packets, const std::string& name,
                              const flavour_names& flavour, node_flag& flag) {
  std::string stem = name.substr(0, name.size() - 4);
  std::string waiting = stem + flavour.waiting;
  if (flag.hold(fs, stem, "EXPORT") != flag_result::held) {
    std::string raised = raised_busy_flag(fs, stem).value_or(stem + std::string(BSO_BUSY_EXTENSION));
    if (packets.busy_told.insert(name).second)
      std::printf(NODE_BUSY_PACKET, raised.c_str(), waiting.c_str());
    return waiting;
  }
  if (fs.exists(waiting) && !fs.exists(name)) (void)fs.rename(waiting, name);
  return name;
}

open_result try_open_packet(const outbound_place& at, packet_table& packets, const ftn_address& to,
                            opened_packet& o) {
  if (packets.open_count >= packets.limit) return open_result::retry;
  std::unique_ptr<file>& f = o.f;
  int64_t& end = o.end;
  const command_context& ctx = at.ctx;
  disk& fs = ctx.fs;
  std::string name = packet_file_name(at, to);
  make_packet_directory(fs, at, to);  // the busy flag goes there too
  const link_settings* settings = settings_towards(ctx, to);
  if (mailer_packet(at.opts, settings)) {
    o.flag = std::make_unique<node_flag>();
    name = packet_for_mailer(fs, packets, name, flavour_towards(settings), *o.flag);
  }
  // A packet shorter than a header and a terminator was cut off by a run stopped between
  // creating it and writing its header: it holds no message and is started again.
  // The size says whether the packet exists (-1: it does not).
  int64_t size = fs.file_size(name);
  if (size >= 0 && size < static_cast<int64_t>(PKT_HEADER_SIZE + sizeof PACKET_TERMINATOR) &&
      fs.remove(name))
    size = -1;
  o.path = name;
  o.made = size < 0;
  if (size >= 0) {
    f = fs.open(name, open_mode::read_write);
    if (!f) return open_result::retry;
    end = f->size() - 2;
    if (end < 0) {
      f.reset();
      return open_result::failed;
    }
    return open_result::opened;
  }
  f = fs.open(name, open_mode::create_new);
  if (!f) return open_result::retry;
  pkt_header h = packets.header_template;
  std::memset(h.password, 0, sizeof h.password);
  for (const password_entry& p : ctx.areas.passwords) {
    if (same_system(p.address, to, ctx.areas, ctx.config)) {
      std::memcpy(h.password, p.password.data(), std::min<size_t>(p.password.size(), 8));
      break;
    }
  }
  uint8_t raw[PKT_HEADER_SIZE + sizeof PACKET_TERMINATOR] = {};
  std::span<uint8_t, PKT_HEADER_SIZE> head(raw, PKT_HEADER_SIZE);
  encode_pkt_header(h, head);
  // A point of the fakenet way sends as the 4D point its boss knows.
  const ftn_address from = public_address(own_towards(ctx.config, to), ctx.areas, ctx.config);
  write_packet_ends(packet_ends{from, packet_destination(at, to), true}, head);
  end = PKT_HEADER_SIZE;
  if (!f->write(raw, sizeof raw)) {
    f.reset();
    (void)fs.remove(name);
    return open_result::failed;
  }
  return open_result::opened;
}

// Gathers `out` for an open packet.
void append_to_packet(packet_table& packets, copy_round& round, const std::string& out,
                      int handle) {
  packets.slots[static_cast<size_t>(handle)].gathered += out;
  round.gathered_bytes += out.size();
}

// The file a packet is written through: its own, or a parked packet's opened for the
// caller's write alone (held in `lent`, closed when that goes). nullptr when a parked
// packet's file cannot be opened.
file* packet_file(disk& fs, open_packet& p, std::unique_ptr<file>& lent) {
  if (p.f) return p.f.get();
  if (p.parked) lent = fs.open(p.path, open_mode::read_write);
  return lent.get();
}

// Writes a packet's gathered copies in one write, together with a new terminator over
// the old one, so that the file on disk is a whole packet after every write. When the
// write falls short the file is cut back to the old terminator (which a failed write
// leaves in place, and which is put back in place when a short write reached it): the
// packet stays valid and loses only the copies of this write.
bool flush_packet(disk& fs, copy_round& round, open_packet& p) {
  if (p.gathered.empty()) return true;
  size_t len = p.gathered.size();
  p.gathered.append(PACKET_TERMINATOR, sizeof PACKET_TERMINATOR);
  std::unique_ptr<file> lent;
  file* f = packet_file(fs, p, lent);
  bool ok = f && f->write_at(p.end, p.gathered.data(), p.gathered.size());
  if (ok) {
    p.end += static_cast<int64_t>(len);
  } else {
    std::string why = disk_error_text(fs);
    if (f) cut_packet_back(*f, p.end);
    std::printf(DISK_FULL, "", why.c_str());
    round.failed = true;
  }
  round.gathered_bytes -= len;
  p.gathered.clear();
  return ok;
}

bool write_netmail_copy(export_run& run, const area_plan& area, int node_index,
                        const std::string& seenby) {
  command_context& ctx = run.ctx;
  msg_header h = run.msg.hdr;
  std::string addressing;  // INTL and TOPT for a system in another zone or a point
  if (node_index >= 0) {
    const ftn_address& to = area.links[static_cast<size_t>(node_index)].address;
    h.dest_net = to.net;
    h.dest_node = to.node;
    ftn_address from = own_towards(ctx.config, to);
    h.orig_net = from.net;
    h.orig_node = from.node;
    bool intl = to.zone != from.zone || to.zone != ctx.config.primary_zone();
    if (intl || to.is_point() || from.is_point()) addressing = format_intl_lines(intl, to, from);
  }
  h.cost = 0;
  h.attribute |= flavour_attribute(area.settings_at(node_index), run.opts.arcmail.attach_attr);
  new_netmail mail = create_next_netmail(*run.mail, run.mail_highest, MAIL_NUMBER);
  if (!mail.f) return false;
  run.out.assign(MSG_HEADER_SIZE, '\0');
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(run.out.data()),
                                                       MSG_HEADER_SIZE));
  if (!(area.entry->flags & (AREA_PASSTHRU | AREA_ROUTETHRU))) run.out += run.area.line;
  append_text(run.msg, run.out);
  run.out += run.msg.origin;
  run.out += seenby;
  run.out += addressing;
  if (!mail.f->write(run.out.data(), run.out.size()) || !mail.f->close()) {
    report_netmail_not_written(*run.mail, mail);
    return false;
  }
  run.round.netmail.push_back(mail.number);
  ++run.outbound_count;
  return true;
}

bool write_packet_copy(export_run& run, area_plan& area, int node_index,
                       const std::string& seenby) {
  const ftn_address& to = area.links[static_cast<size_t>(node_index)].address;
  int handle =
      open_node_packet(outbound_place_of(run), run.packets, run.round, run.area, area, node_index);
  if (handle < 0) {
    std::printf(NO_PACKET, shown(run.ctx.config, to).c_str(), disk_error_text(run.ctx.fs).c_str());
    return false;
  }
  // Straight into the packet's gathered copies: the fixed part, then the bytes every
  // copy with this AREA line and SEEN-BY block shares.
  message_in_hand& msg = run.msg;
  static const std::string no_line;
  const std::string& line = (area.entry->flags & AREA_PASSTHRU) ? no_line : run.area.line;
  if (msg.copy_seenby != &seenby || msg.copy_line != line) {
    msg.copy_body = packed_strings_of(msg);
    msg.copy_body += line;
    append_text(msg, msg.copy_body);
    msg.copy_body += msg.origin;
    msg.copy_body += seenby;
    msg.copy_body += '\0';
    msg.copy_line = line;
    msg.copy_seenby = &seenby;
  }
  std::string& out = run.packets.slots[static_cast<size_t>(handle)].gathered;
  size_t before = out.size();
  append_copy_fixed(own_towards(run.ctx.config, to), packet_destination(outbound_place_of(run), to),
                    msg.hdr.attribute, out);
  out += msg.copy_body;
  run.round.gathered_bytes += out.size() - before;
  ++run.outbound_count;
  return true;
}

bool write_routed_packet(export_run& run) {
  const msg_header& h = run.msg.hdr;
  ftn_address to = routed_to(run.msg, run.ctx.config.primary_zone());
  int handle = find_open_packet(run.packets, to);
  bool shared = handle >= 0;
  if (!shared) {
    opened_packet o;
    if (try_open_packet(outbound_place_of(run), run.packets, to, o) == open_result::opened)
      handle = store_packet(run.packets, run.round, std::move(o), to);
  }
  if (handle < 0) {
    std::printf(NO_PACKET, shown(run.ctx.config, to).c_str(), disk_error_text(run.ctx.fs).c_str());
    return false;
  }
  run.out.clear();
  append_copy_head(run.msg, own_towards(run.ctx.config, to), to, h.attribute, run.out);
  append_text(run.msg, run.out);
  run.out.append("\r\n\r\n\0", 5);
  append_to_packet(run.packets, run.round, run.out, handle);
  // A packet that a node of the area holds open stays open for it; our own is ended now.
  if (!shared) {
    end_packet(run.ctx.fs, run.packets, run.round, handle);
    if (run.round.failed) return false;
  }
  ++run.outbound_count;
  return true;
}

}  // namespace

outbound_place outbound_place_of(const export_run& run) {
  return outbound_place{run.opts, run.dirs, run.ctx};
}

void release_waiting_packets(disk& fs, const std::string& dir, packet_table& packets) {
  for (link_flavour f : {link_flavour::normal, link_flavour::crash, link_flavour::hold}) {
    const flavour_names& names = names_of(f);
    for (const dir_entry& e : fs.list(dir + "*" + names.waiting, ATTR_NORMAL)) {
      std::string packet = dir + e.name.substr(0, e.name.size() - 4) + names.packet;
      node_flag flag;
      packet_for_mailer(fs, packets, packet, names, flag);
    }
  }
}

std::string packet_file_name(const outbound_place& at, const ftn_address& to) {
  const link_settings* settings = settings_towards(at.ctx, to);
  const char* extension =
      mailer_packet(at.opts, settings) ? flavour_towards(settings).packet : ".FS$";
  const ftn_address dest = packet_destination(at, to);
  if (in_bso_directory(at, dest))
    return bso_file_path(at.dirs.packets, dest, at.ctx.config.primary_zone(), extension);
  return at.dirs.packets + bso_base_name(dest) + extension;
}

bool in_bso_directory(const outbound_place& at, const ftn_address& to) {
  const ftn_address dest = packet_destination(at, to);
  return dest.is_point() || (dest.zone != 0 && dest.zone != at.ctx.config.primary_zone());
}

std::string bso_packet_directory(const outbound_place& at, const ftn_address& to) {
  return bso_node_directory(at.dirs.packets, packet_destination(at, to),
                            at.ctx.config.primary_zone());
}

bool write_outbound_copy(export_run& run, area_plan& area, int node_index,
                         const std::string& seenby) {
  if (!run.packet_output()) return write_netmail_copy(run, area, node_index, seenby);
  if (node_index < 0) return write_routed_packet(run);
  // Attach messages name nodes of the primary zone only: a point or a system of another
  // zone gets its copy as netmail, whose INTL and TOPT lines the mailer routes by.
  // So does a link whose -PACKER= says NONE: its mail goes unarchived.
  if (!run.opts.outbound_given &&
      (in_bso_directory(outbound_place_of(run),
                        area.links[static_cast<size_t>(node_index)].address) ||
       loose_packets(area.settings_at(node_index))))
    return write_netmail_copy(run, area, node_index, seenby);
  return write_packet_copy(run, area, node_index, seenby);
}

int open_node_packet(const outbound_place& at, packet_table& packets, copy_round& round,
                     area_in_hand& in_hand, area_plan& area, int node_index) {
  std::vector<int>& handles = area.packets;
  size_t i = static_cast<size_t>(node_index);
  if (handles[i] >= 0) return handles[i];
  const ftn_address& to = area.links[i].address;
  // The same node listed twice (an alias line) shares one packet: two handles on one
  // file would write over each other.
  int shared = find_open_packet(packets, to);
  if (shared >= 0) return handles[i] = shared;
  opened_packet o;
  open_result r = try_open_packet(at, packets, to, o);
  if (r == open_result::failed) return -1;
  if (r == open_result::retry) {
    // A packet that holds its file gives it up: the node opened after the last one
    // that did, else the nearest before this node, else the last after it. Parked, it
    // keeps taking copies, so a packet gives up its file once however many links there
    // are.
    int n = static_cast<int>(handles.size());
    auto holds_file = [&](int j) {
      int h = handles[static_cast<size_t>(j)];
      return h >= 0 && packets.slots[static_cast<size_t>(h)].f != nullptr;
    };
    int victim = -1;
    if (in_hand.last_evicted >= 0 && in_hand.last_evicted < n && holds_file(in_hand.last_evicted))
      victim = in_hand.last_evicted;
    for (int j = node_index - 1; victim < 0 && j >= 0; --j)
      if (holds_file(j)) victim = j;
    for (int j = n - 1; victim < 0 && j > node_index; --j)
      if (holds_file(j)) victim = j;
    if (victim < 0) {
      // Packets open for no node of this area (routed ones are never kept) are none;
      // nothing can be freed.
      return -1;
    }
    park_packet(packets, handles[static_cast<size_t>(victim)]);
    o = opened_packet{};
    if (try_open_packet(at, packets, to, o) != open_result::opened) return -1;
    in_hand.last_evicted = node_index;
  }
  return handles[i] = store_packet(packets, round, std::move(o), to);
}

int packet_limit_for(size_t descriptors) {
  // Left to others: a quarter for the directory handles the disk layer keeps, one for
  // each message waiting for its copies to be written, and some for the run's own files
  // (lock, log, areas file, the message being read, the archiver's pipes).
  size_t kept = descriptors / 4 + GATHER_MESSAGES + 64;
  size_t spare = descriptors > kept ? descriptors - kept : 0;
  return static_cast<int>(std::clamp<size_t>(spare, DEFAULT_PACKET_LIMIT, MAX_PACKET_LIMIT));
}

void end_packet(disk& fs, packet_table& packets, copy_round& round, int handle) {
  if (handle < 0 || static_cast<size_t>(handle) >= packets.slots.size()) return;
  open_packet& p = packets.slots[static_cast<size_t>(handle)];
  if (!p.in_use()) return;
  flush_packet(fs, round, p);
  if (p.f) {
    (void)p.f->close();
    p.f.reset();
    --packets.open_count;
  }
  p.parked = false;
  p.flag.reset();
  if (p.end != p.kept_end || p.made_in_round)
    round.closed.push_back({p.path, p.kept_end, p.made_in_round});
}

void park_packet(packet_table& packets, int handle) {
  open_packet& p = packets.slots[static_cast<size_t>(handle)];
  if (!p.f) return;
  (void)p.f->close();
  p.f.reset();
  p.parked = true;
  --packets.open_count;
}

bool free_last_packet(packet_table& packets, area_plan& area) {
  std::vector<int>& handles = area.packets;
  for (int j = static_cast<int>(handles.size()) - 1; j >= 0; --j) {
    int h = handles[static_cast<size_t>(j)];
    if (h >= 0 && packets.slots[static_cast<size_t>(h)].f) {
      park_packet(packets, h);
      return true;
    }
  }
  return false;
}

void hand_on_packets(disk& fs, packet_table& packets, copy_round& round,
                     std::vector<area_plan>& areas, int area_index, scan_result result) {
  size_t k = static_cast<size_t>(area_index);
  area_plan* next = k + 1 < areas.size() && result == scan_result::done ? &areas[k + 1] : nullptr;
  std::vector<int>& handles = areas[k].packets;
  for (size_t i = 0; i < handles.size(); ++i) {
    int h = handles[i];
    if (h < 0) continue;
    for (int& other : handles)
      if (other == h) other = -1;
    const open_packet& p = packets.slots[static_cast<size_t>(h)];
    bool passed = false;
    if (next) {
      std::vector<int>& next_handles = next->packets;
      for (size_t j = 0; j < next->links.size(); ++j) {
        if (next->links[j].address == p.to) {
          if (next_handles[j] < 0) {
            next_handles[j] = h;
            passed = true;
          }
          break;
        }
      }
    }
    if (!passed) end_packet(fs, packets, round, h);
  }
}

namespace {

// Takes every copy of the open round out of the disk again: its netmail copies are
// deleted, each packet is cut back to where it ended when the round began, and a packet
// the round made is deleted. What cannot be taken out is said: it may then go twice.
void undo_round(disk& fs, message_base* mail, packet_table& packets, copy_round& round,
                std::vector<area_plan>& areas) {
  // Netmail copies are made through the netmail base, which a run stopped before the
  // scan never opened: only a round with copies reaches it.
  for (int number : round.netmail)
    if (!mail->remove(number))
      std::printf(NOT_TAKEN_BACK, mail->message_name(number).c_str(),
                  disk_error_text(mail->fs()).c_str());
  round.netmail.clear();
  for (size_t h = 0; h < packets.slots.size(); ++h) {
    open_packet& p = packets.slots[h];
    round.gathered_bytes -= p.gathered.size();
    p.gathered.clear();
    if (!p.in_use()) continue;
    if (p.made_in_round) {
      if (p.f) --packets.open_count;
      p.f.reset();
      p.parked = false;
      p.flag.reset();
      for (area_plan& a : areas)
        for (int& other : a.packets)
          if (other == static_cast<int>(h)) other = -1;
      round.closed.push_back({p.path, p.kept_end, true});
    } else if (p.end != p.kept_end) {
      std::unique_ptr<file> lent;
      file* f = packet_file(fs, p, lent);
      bool cut = f && cut_packet_back(*f, p.kept_end);
      if (lent) cut = lent->close() && cut;
      if (!cut) std::printf(NOT_TAKEN_BACK, p.path.c_str(), disk_error_text(fs).c_str());
      p.end = p.kept_end;
    }
  }
  for (const closed_packet& c : round.closed) {
    bool ok = false;
    if (c.made_in_round) {
      ok = fs.remove(c.path).ok();
    } else if (auto f = fs.open(c.path, open_mode::read_write)) {
      ok = cut_packet_back(*f, c.kept_end);
      ok = f->close() && ok;
    }
    if (!ok) std::printf(NOT_TAKEN_BACK, c.path.c_str(), disk_error_text(fs).c_str());
  }
  round.closed.clear();
}

}  // namespace

bool commit_gathered(export_run& run) {
  // After the first packet that fails, the others' copies are not written: the whole
  // round is taken back and goes out again with the next run.
  for (open_packet& p : run.packets.slots) {
    if (run.round.failed) break;
    flush_packet(run.ctx.fs, run.round, p);
  }
  if (run.round.failed) {
    run.round.waiting.clear();  // closes the stored messages, which stay as they were
    undo_round(run.ctx.fs, run.mail.get(), run.packets, run.round, run.areas);
    run.round.failed = false;
    return false;
  }
  for (stored_update& u : run.round.waiting) apply_stored_update(run.area, u);
  run.round.waiting.clear();
  size_t room = 0;
  for (open_packet& p : run.packets.slots) {
    p.kept_end = p.end;
    p.made_in_round = false;
    room += p.gathered.capacity();
  }
  if (room > GATHER_ROOM_LIMIT)
    for (open_packet& p : run.packets.slots) std::string().swap(p.gathered);
  run.round.closed.clear();
  run.round.netmail.clear();
  run.round.uncommitted_from = 0;
  return true;
}

void discard_gathered(export_run& run) {
  run.round.waiting.clear();
  undo_round(run.ctx.fs, run.mail.get(), run.packets, run.round, run.areas);
  run.round.gathered_bytes = 0;
  run.round.failed = false;
  run.round.uncommitted_from = 0;
}

void apply_stored_update(area_in_hand& area, stored_update& u) {
  disk& fs = u.base->fs();
  if (u.signature) area.sent_here.push_back(*u.signature);
  if (!u.temp.empty()) {
    auto t = fs.open(u.temp, open_mode::create_replace);
    bool ok = t && t->write(u.bytes.data(), u.bytes.size());
    ok = t && t->close() && ok;
    t.reset();
    if (ok) {
      u.f.reset();
      ok = u.base->replace_from(u.temp, u.number);
    }
    if (!ok) {
      std::string why = disk_error_text(fs);
      (void)fs.remove(u.temp);
      std::printf(DISK_FULL, "", why.c_str());
    }
    return;
  }
  if (!u.f || !u.f->write_at(u.offset, u.bytes.data(), u.bytes.size()))
    std::printf(DISK_FULL, "", disk_error_text(fs).c_str());
  u.f.reset();
}

void end_all_packets(disk& fs, packet_table& packets, copy_round& round,
                     std::vector<area_plan>& areas) {
  for (size_t h = 0; h < packets.slots.size(); ++h)
    end_packet(fs, packets, round, static_cast<int>(h));
  for (area_plan& a : areas) a.packets.assign(a.packets.size(), -1);
}

new_netmail create_next_netmail(message_base& mail, int& mail_highest, const char* number_line) {
  new_netmail m;
  // A number that another writer took meanwhile (IMPORT of a run that holds no lock,
  // the board) is passed over: the next free one is used, nothing is replaced.
  m.number = mail_highest + 1;
  m.f = mail.create_free(m.number);
  mail_highest = std::min(m.number, MAX_MESSAGE_NUMBER);
  m.path = mail.message_name(m.number);
  std::printf(number_line, m.number);
  if (!m.f) std::printf(COULD_NOT_BE_OPENED, m.path.c_str(), disk_error_text(mail.fs()).c_str());
  return m;
}

void report_netmail_not_written(message_base& mail, new_netmail& m) {
  std::string why = disk_error_text(mail.fs());
  if (m.f) (void)m.f->close();
  m.f.reset();
  mail.remove(m.number);
  std::printf(DISK_FULL, m.path.c_str(), why.c_str());
}

}  // namespace zv
