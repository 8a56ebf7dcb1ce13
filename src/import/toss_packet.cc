#include "import/toss_packet.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "arcmail/arcmail_step.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "base/fatal.h"
#include "config/config_text.h"
#include "ftn/message_text.h"
#include "ftn/netmail_kludges.h"
#include "ftn/packet_header2.h"
#include "ftn/packet_reader.h"
#include "import/convert_date.h"
#include "import/file_echo.h"
#include "import/import_messages.h"

namespace zv {
namespace {

namespace msg = import_text;

// The line of a netmail stored into the netmail directory: for this system, or in transit
// to its full destination (the zone of its INTL line, the point of its TOPT line).
void say_netmail(const import_run& run, const std::string& path, const msg_header& h,
                 std::string_view text, int number) {
  const mailer_config& cfg = run.ctx.config;
  netmail_kludges k = read_netmail_kludges(text);
  ftn_address to{k.intl_dest ? k.intl_dest->zone : cfg.primary_zone(), h.dest_net, h.dest_node,
                 k.topt};
  if (cfg.is_own(to))
    std::printf(msg::TO_NETMAIL_OURS, path.c_str(), number, run.netmail_next + 1);
  else
    std::printf(msg::TO_NETMAIL_TRANSIT, path.c_str(), number, run.netmail_next + 1,
                format_address(to).c_str());
}

// Whether mail with header `h` and text `text` is for this system. A node goes by the
// header's net and node; a point, whose boss node the header names in its boss's own
// mail too, by the point of the TOPT line (the echomail its boss sends it is its own).
bool for_this_system(const mailer_config& cfg, const msg_header& h, std::string_view text) {
  if (!cfg.is_point()) return cfg.is_own_address(h.dest_net, h.dest_node);
  if (!cfg.reached_by(h.dest_net, h.dest_node)) return false;
  return text_is_echomail(text) || read_netmail_kludges(text).topt == cfg.primary().point;
}

// One message of the packet, `number` counting from 1.
// `path` is the packet's path as the console shows it.
void toss_message(import_run& run, const std::string& path, const packed_msg& m, int number) {
  command_context& ctx = run.ctx;
  area_table& areas = ctx.areas;
  msg_header h = received_header(run, m);
  std::string_view text = m.text;
  size_t start = first_significant(text);

  if (start == text.size() && run.opts.kill_null) {
    std::printf(msg::NULL_MESSAGE, path.c_str(), number);
    return;
  }
  bool stored = true;
  if (text.substr(start, AREA_TAG.size()) != AREA_TAG) {
    say_netmail(run, path, h, text, number);
    stored = write_mail_message(run, h, text, netmail_base(run), run.netmail_next);
  } else if (!ctx.config.reached_by(h.dest_net, h.dest_node)) {
    if (areas.routethru_area >= 0) {
      int next = known_highest(run, areas.routethru_area) + 1;
      std::printf(msg::TO_ROUTETHRU, path.c_str(), number,
                  area_base(run, areas.routethru_area).number_text(next).c_str());
      stored = write_to_area(run, h, text, areas.routethru_area);
    } else {
      say_netmail(run, path, h, text, number);
      stored = write_mail_message(run, h, text, netmail_base(run), run.netmail_next);
    }
  } else {
    file_result r =
        file_echo_message(run, path, h, text.substr(start), number, echo_source::packet);
    if (r == file_result::filed) return;
    std::printf(msg::IN_PACKET, number, path.c_str());
    if ((r == file_result::area_full || r == file_result::area_unwritable) &&
        areas.bad_msgs_area < 0) {
      // Nowhere to put it: the packet is kept (as .BAD) until the area has room.
      run.message_lost = true;
      return;
    }
    if (areas.bad_msgs_area >= 0) {
      int next = known_highest(run, areas.bad_msgs_area) + 1;
      std::printf(msg::TO_BAD_MSGS, path.c_str(), number,
                  area_base(run, areas.bad_msgs_area).number_text(next).c_str());
      stored = write_to_area(run, h, text, areas.bad_msgs_area);
    } else if (r == file_result::duplicate) {
      std::printf("%s", msg::SKIPPED);
    } else {
      std::printf(msg::REROUTED, run.netmail_next + 1);
      stored = write_mail_message(run, h, text, netmail_base(run), run.netmail_next);
    }
  }
  if (!stored) run.message_lost = true;
}

}  // namespace

msg_header received_header(const import_run& run, const packed_msg& m) {
  msg_header h;
  set_field(h.from_user, m.from_user);
  set_field(h.to_user, m.to_user);
  set_field(h.subject, m.subject);
  set_field(h.date_time, m.date_time);
  convert_date(h, run.opts.date_mode, run.start);
  h.orig_node = m.orig_node;
  h.dest_node = m.dest_node;
  h.orig_net = m.orig_net;
  h.dest_net = m.dest_net;
  h.cost = m.cost;
  h.attribute = m.attribute & NETMAIL_KEEP_MASK;
  return h;
}

bool write_mail_message(import_run& run, msg_header h, std::string_view text,
                        message_base& base, int& counter) {
  // Mail in transit is only passed on: a mailer must not send a file of ours for it, or
  // fetch one, so it loses the file attach and request bits.
  if (!for_this_system(run.ctx.config, h, text)) {
    h.attribute |= MSG_IN_TRANSIT;
    h.attribute &=
        static_cast<uint16_t>(~(MSG_FILE_ATTACHED | MSG_FILE_REQUEST | MSG_FILE_UPDATE_REQUEST));
  }
  // Number 32767 is the last a message can have; past it nothing can be created. The
  // number stays used whatever happens.
  int number = counter + 1;
  store_status status = store_message(run, base, number, h, text);
  counter = std::min(number, MAX_MESSAGE_NUMBER);
  std::string path = base.message_name(number);
  if (status != store_status::stored) {
    std::string why =
        status == store_status::no_number ? "no message number is left" : disk_error_text(run.fs());
    bool created = status != store_status::cant_create && status != store_status::no_number;
    std::printf(created ? msg::CANT_WRITE_MAIL : msg::CANT_OPEN_MAIL, path.c_str(), why.c_str());
    return false;
  }
  ++run.imported_count;
  ++run.ctx.session.tally.tossed;
  return true;
}

bool write_to_area(import_run& run, const msg_header& h, std::string_view text, int area) {
  int16_t& highest = known_highest(run, area);
  int counter = highest;
  bool ok = write_mail_message(run, h, text, area_base(run, area), counter);
  highest = static_cast<int16_t>(counter);
  return ok;
}

toss_result toss_packet(import_run& run, const std::string& packet,
                        std::optional<net_node> sender) {
  command_context& ctx = run.ctx;
  packet_reader reader(run.fs(), packet);
  reader.set_text_limit(run.message_limit);
  std::string path = console_text(packet);  // the packet as the console shows it
  if (!reader.ok()) {
    std::printf(msg::CANT_OPEN_PACKET, path.c_str(), disk_error_text(run.fs()).c_str());
    return toss_result::rejected;
  }
  if (!reader.read_header()) {
    // A read error is no short packet: what could not be read is not thrown away.
    if (reader.read_failed())
      std::printf(msg::CANT_READ_PACKET, path.c_str(), disk_error_text(run.fs()).c_str());
    else
      std::printf(msg::SHORT_PACKET, path.c_str());
    if (!reader.read_failed()) ++ctx.session.tally.bad_packets;
    return reader.read_failed() ? toss_result::rejected : toss_result::processed;
  }
  const pkt_header& ph = reader.header();
  if (is_outgoing_packet(ctx, ph)) return toss_result::outgoing;  // the caller says what it does
  packet_ends ends = read_packet_ends(ph);
  // A packet the sysop checked (-B) is tossed whatever its password.
  if (run.opts.checked_packets.empty() && !packet_password_ok(ph, ctx.config, ctx.areas)) {
    std::printf(msg::BAD_PASSWORD, path.c_str(),
                format_address_near(ends.orig, ctx.config.primary_zone()).c_str());
    run.bad_password_seen = true;
    return toss_result::rejected;
  }
  // The header's full address, unless the ARCmail archive it came in names another node.
  run.tossing_sender = ends.orig;
  if (sender && !(sender->net == ends.orig.net && sender->node == ends.orig.node))
    run.tossing_sender = ftn_address{0, sender->net, sender->node, 0};
  run.message_lost = false;
  start_dup_ring(run);
  held_base_locks locks(run);
  packed_msg m;
  int number = 0;
  bool invalid = false;
  try {
    for (;;) {
      packet_outcome o = reader.next(m);
      if (o == packet_outcome::end) break;
      if (o == packet_outcome::short_packet) {
        if (reader.read_failed()) run.message_lost = true;  // the rest stays in the packet
        if (reader.read_failed())
          std::printf(msg::CANT_READ_PACKET, path.c_str(), disk_error_text(run.fs()).c_str());
        else
          std::printf(msg::SHORT_PACKET, path.c_str());
        if (!reader.read_failed()) ++ctx.session.tally.bad_packets;
        break;
      }
      ++number;
      if (o == packet_outcome::too_big) {
        // Not loaded whole: the packet is kept with the messages it still holds.
        std::printf(msg::MESSAGE_TOO_BIG, number, path.c_str(), run.message_limit);
        run.too_big_seen = run.message_lost = true;
        break;
      }
      if (o == packet_outcome::invalid_data) {
        std::printf(msg::INVALID_DATA, path.c_str());
        invalid = true;
        break;
      }
      toss_message(run, path, m, number);
    }
  } catch (const std::bad_alloc&) {
    report_dup_failures(unload_dup_table(run.fs(), run.dups));
    std::printf("%s", msg::NO_MESSAGE_SPACE);
    throw fatal_exit{exit_code::failed};
  } catch (...) {
    // Ending the run: the ring still goes back, so that a second toss of this packet,
    // which is kept, refuses the messages already filed.
    report_dup_failures(unload_dup_table(run.fs(), run.dups));
    throw;
  }
  report_dup_failures(unload_dup_table(run.fs(), run.dups));
  // The messages after invalid data are still in the packet: it is kept with them.
  if (invalid) run.invalid_data_seen = true;
  return run.message_lost || invalid ? toss_result::rejected : toss_result::processed;
}

bool packet_password_ok(const pkt_header& h, const mailer_config& cfg, const area_table& areas) {
  // Addressed to us in any zone: a zone in the header does not take a packet past it.
  packet_ends ends = read_packet_ends(h);
  if (!cfg.reached_by(ends.dest.net, ends.dest.node)) return true;
  // The field ends at its first NUL or after its 8th byte; compared upper-cased.
  const char* field = reinterpret_cast<const char*>(h.password);
  std::string given = upper_ascii(std::string_view(field, strnlen(field, sizeof h.password)));
  for (const auto& p : areas.passwords) {
    // A point of ours listed by its fakenet address is checked under its 4D name too.
    if (!same_system(p.address, ends.orig, areas, cfg)) continue;
    std::string want = p.password.substr(0, 8);
    if (want != given) return false;
  }
  return true;
}

}  // namespace zv
