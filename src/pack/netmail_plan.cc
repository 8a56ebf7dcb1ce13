/*
 * Turns one stored netmail into routing decisions and the bytes for a packet. The addresses worked
 * out from header and kludges feed both the choice of the next node and the packed message, so the
 * two agree on the destination. Nothing here touches the disk.
 */
#include "pack/netmail_plan.h"

#include <cstring>

#include "base/bytes.h"
#include "config/area_table.h"
#include "ftn/message_text.h"
#include "ftn/packet_format.h"

namespace zv {

netmail_ends read_netmail_ends(const msg_header& h, const netmail_kludges& k,
                               int16_t primary_zone) {
  netmail_ends e;
  e.orig = k.intl_orig.value_or(ftn_address{primary_zone, h.orig_net, h.orig_node, 0});
  e.dest = k.intl_dest.value_or(ftn_address{primary_zone, h.dest_net, h.dest_node, 0});
  // Set after the INTL or header address is chosen, so a point inside an INTL address does not
  // count.
  e.orig.point = k.fmpt;
  e.dest.point = k.topt;
  return e;
}

bso_flavour netmail_flavour(uint16_t attribute, const netmail_kludges& k) {
  if (attribute & MSG_HOLD) return bso_flavour::hold;
  if (attribute & MSG_CRASH) return bso_flavour::crash;
  if (k.has_flag("DIR") || k.has_flag("IMM")) return bso_flavour::direct;
  return bso_flavour::normal;
}

std::optional<ftn_address> next_hop(const pack_view& v, const ftn_address& dest) {
  auto is_link = [&](const ftn_address& a) {
    for (const ftn_address& l : v.links)
      if (l.same_as(a)) return true;
    return false;
  };
  // The order matters: own address, exact link, boss of a point, then routes. With 2:5/6 as a link
  // and no link to 2:5/6.7, mail for that point goes to 2:5/6 without asking the routes.
  if (v.is_own(dest)) return std::nullopt;
  std::optional<ftn_address> hop;
  if (is_link(dest)) {
    hop = dest;
  } else if (dest.is_point() && is_link(dest.boss()) && !v.is_own(dest.boss())) {
    hop = dest.boss();
  } else if (v.settings) {
    hop = route_for(*v.settings, dest);
  }
  // A point reaches the network through its boss.
  if (!hop && v.config->is_point()) hop = v.config->primary().boss();
  // A link, a route or the boss fallback may name this system itself; packing for it would send
  // the mail back here.
  if (hop && v.is_own(*hop)) return std::nullopt;
  // Mail for a point of this system goes to that point only, never up a route.
  if (hop && dest.is_point() && v.is_own(dest.boss()) && *hop != dest) return std::nullopt;
  return hop;
}

bool is_arcmail_attach(const msg_header& h) {
  return (h.attribute & MSG_FILE_ATTACHED) && (h.attribute & MSG_LOCAL) &&
         field_text(h.from_user) == "ARCmail" && field_text(h.to_user) == "SysOp";
}

std::vector<std::string> attached_names(const msg_header& h) {
  std::vector<std::string> out;
  std::string subject = field_text(h.subject), word;
  size_t cursor = 0;
  while (next_word(subject, cursor, word) != 0) out.push_back(word);
  return out;
}

std::string_view flow_prefix(const netmail_kludges& k) {
  // KFS wins when both flags are present.
  if (k.has_flag("KFS")) return "^";
  if (k.has_flag("TFS")) return "#";
  return "";
}

namespace {

std::string zone_net_node(const ftn_address& a) { return format_address(a.boss()); }

// The last component of a path in DOS or POSIX form.
std::string bare_name(std::string_view path) {
  // The colon counts as a separator, so "C:A.ZIP" gives "A.ZIP".
  size_t cut = path.find_last_of("/\\:");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace

std::string packed_netmail(const msg_header& h, std::string_view text, const netmail_ends& ends,
                           const ftn_address& via, std::string_view stamp) {
  packed_msg m;
  // Net and node come from the resolved ends, not the header, so an INTL line overrides the header
  // here too.
  m.orig_net = ends.orig.net;
  m.orig_node = ends.orig.node;
  m.dest_net = ends.dest.net;
  m.dest_node = ends.dest.node;
  m.attribute = h.attribute & PACKED_NETMAIL_KEEP;
  m.cost = 0;
  std::string date = field_text(h.date_time);
  // A text this long fills the field without a terminator; dropping one character leaves room for
  // it.
  if (h.has_stamps() && date.size() == sizeof h.date_time) date.pop_back();
  m.date_time = date;
  m.to_user = field_text(h.to_user);
  m.from_user = field_text(h.from_user);
  m.subject = field_text(h.subject);
  if (h.attribute & MSG_FILE_ATTACHED) {
    std::string names;
    for (const std::string& n : attached_names(h)) {
      if (!names.empty()) names += ' ';
      names += bare_name(n);
    }
    // "C:\OUT\A.ZIP /srv/b.zip" becomes "A.ZIP b.zip", as local directories mean nothing to the
    // receiver.
    m.subject = names;
  }
  text = text.substr(0, text.find('\0'));
  if (text_is_echomail(text)) {
    m.text = text;
  } else {
    // The destination comes first: for 2:5/6.7 from 1:2/3 the line reads "INTL 2:5/6 1:2/3",
    // without the point.
    if (!read_netmail_kludges(text).intl_dest)
      m.text = "\x01INTL " + zone_net_node(ends.dest) + " " + zone_net_node(ends.orig) + "\r";
    m.text += text;
    // Without this line end, Via would run on from the last text line and not be read as a kludge.
    if (!m.text.empty() && m.text.back() != '\r' && m.text.back() != '\n') m.text += '\r';
    m.text += "\x01Via " + format_address(via) + " " + std::string(stamp) + "\r";
  }
  std::string out;
  append_packed_msg(m, out);
  return out;
}

}  // namespace zv
