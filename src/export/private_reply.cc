#include "export/private_reply.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "export/control_lines.h"
#include "export/export_messages.h"
#include "export/outbound.h"
#include "ftn/msg_header.h"

namespace zv {
namespace {

using namespace export_text;

// Reads a message of the reply chain into `m`; false (reported) when it cannot.
bool read_chain_message(message_base& base, message_in_hand& m, int number) {
  std::string path = base.message_name(number);
  m.f = base.open(number, open_mode::read);
  if (!m.f) {
    std::printf(COULD_NOT_OPEN, path.c_str(), disk_error_text(base.fs()).c_str());
    return false;
  }
  m.load();
  m.f.reset();
  if (m.read_len <= MSG_HEADER_SIZE) {
    std::printf(NULL_MESSAGE, path.c_str());
    return false;
  }
  return true;
}

}  // namespace

reply_outcome forward_private_reply(export_run& run, const area_entry& area, int number) {
  command_context& ctx = run.ctx;
  message_in_hand& m = run.msg;
  const char* tag = area.tag.c_str();

  size_t len = m.trimmed_len();
  if (len == MSG_HEADER_SIZE) {
    std::printf(NULL_MESSAGE, m.path.c_str());
    return reply_outcome::skipped;
  }
  std::span<const uint8_t> bytes(m.buf.data(), len);
  origin_line_pos origin = find_origin_line(bytes, len);
  std::string text(reinterpret_cast<const char*>(m.text()), origin.text_len);
  std::string origin_line =
      origin.len ? std::string(reinterpret_cast<const char*>(m.buf.data() + origin.pos), origin.len)
                 : run.area.origin;
  std::string to_user = field_text(m.hdr.to_user);

  // From here on the reply is Sent, whatever happens to the netmail.
  m.hdr.attribute |= MSG_SENT;
  msg_header mail = m.hdr;  // the netmail starts from the reply's header
  uint8_t raw[MSG_HEADER_SIZE];
  encode_header(m.hdr, raw);
  bool marked = m.f && m.f->seek(0, seek_from::start) && m.f->write(raw, sizeof raw);
  if (m.f && !m.f->close()) marked = false;
  m.f.reset();
  if (!marked) std::printf(DISK_FULL, m.path.c_str(), disk_error_text(ctx.fs).c_str());

  std::printf(REPLY_START, tag, run.area.base->number_text(number).c_str());

  // The reply goes back to the scan, to be exported as ordinary echomail: its file open
  // again, and its header as the file now holds it (marked Sent when that was written).
  auto give_up = [&]() {
    m.f = run.area.base->open(number, open_mode::read_write);
    if (!m.f) {
      std::printf(COULD_NOT_OPEN, m.path.c_str(), disk_error_text(run.area.base->fs()).c_str());
      return reply_outcome::skipped;
    }
    if (marked) std::memcpy(m.buf.data(), raw, sizeof raw);
    decode_header(std::span<const uint8_t, MSG_HEADER_SIZE>(m.buf.data(), MSG_HEADER_SIZE), m.hdr);
    return reply_outcome::give_back;
  };

  // Climb the reply chain to a message by the person the reply answers. A chain that
  // loops back on itself ends the climb like the start of the chain does. The messages
  // of the chain are read beside the reply, which stays in hand.
  message_in_hand chain;
  chain.text_limit = m.text_limit;
  int next = m.hdr.reply_to;
  std::set<int> visited;
  bool by_addressee = false;
  for (;;) {
    if (!read_chain_message(*run.area.base, chain, next)) return give_up();
    visited.insert(next);
    by_addressee = field_text(chain.hdr.from_user) == to_user;
    if (by_addressee || chain.hdr.reply_to == 0 || visited.count(chain.hdr.reply_to)) break;
    next = chain.hdr.reply_to;
  }
  if (!by_addressee) {
    std::printf(REPLY_NO_RECIPIENT, tag, run.area.base->number_text(number).c_str());
    return give_up();
  }
  std::span<const uint8_t> answered(chain.buf.data(), chain.read_len);
  origin_line_pos their_origin = find_origin_line(answered, chain.read_len);
  if (!their_origin.len) {
    std::printf(REPLY_NO_ORIGIN, tag, run.area.base->number_text(number).c_str());
    return give_up();
  }
  std::optional<ftn_address> addr = origin_line_address(std::string_view(
      reinterpret_cast<const char*>(chain.buf.data() + their_origin.pos), their_origin.len));
  if (!addr) {
    std::printf(REPLY_NO_NODE, tag, run.area.base->number_text(number).c_str());
    return give_up();
  }

  // The addressee is known: the netmail is composed whole and written once.
  int16_t own_zone = ctx.config.primary_zone();
  const ftn_address to = *addr;
  bool intl = to.zone != 0 && to.zone != own_zone;
  // The reply comes from this system's address in the addressee's zone; a point system
  // writes its boss node and its point number (the primary node of its fakenet address).
  ftn_address from = public_address(ctx.config.address_towards(to), ctx.areas, ctx.config);
  if (intl) {
    mail.dest_net = own_zone;
    mail.dest_node = to.zone;
  } else {
    mail.dest_net = to.net;
    mail.dest_node = to.node;
  }
  mail.reply_to = 0;
  mail.next_reply = 0;
  mail.attribute = static_cast<uint16_t>((mail.attribute & ~MSG_SENT) | MSG_KILL_SENT | MSG_LOCAL);
  uint8_t mail_raw[MSG_HEADER_SIZE];
  encode_header(mail, mail_raw);
  std::string out(reinterpret_cast<const char*>(mail_raw), sizeof mail_raw);
  // The board's own kludges of the reply stay as they are; what it lacks of ours comes first.
  out += written_kludges(ctx, run.start, text);
  char heading[160];
  std::snprintf(heading, sizeof heading, REPLY_HEADING, tag);
  out += heading;
  out += text;
  out += origin_line;
  out += "\r\n\r\n";
  if (intl || to.point > 0 || from.point > 0) out += format_intl_lines(intl, to, from);
  out += '\0';

  new_netmail netmail = create_next_netmail(*run.mail, run.mail_highest, REPLY_MAIL);
  if (!netmail.f) throw fatal_exit{exit_code::failed};
  if (!netmail.f->write(out.data(), out.size()) || !netmail.f->close()) {
    // Nothing of it stays: the number is free again and the reply travels as echomail.
    report_netmail_not_written(*run.mail, netmail);
    --run.mail_highest;
    return give_up();
  }
  netmail.f.reset();
  ++run.outbound_count;
  std::printf(REPLY_FORWARDED_TO, console_text(to_user).c_str());
  return reply_outcome::forwarded;
}

}  // namespace zv
