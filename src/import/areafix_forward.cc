/*
 * Keeps a queue file of lines that each name a tag, the downlink that waits for it and the uplink
 * that was asked, and writes the netmails that do the asking. The file is the only state the
 * functions share: they read it afresh and hold nothing between calls. forward_requests adds and
 * withdraws lines, and once an uplink's mail creates the area, waiting_downlinks turns the
 * matching lines into link changes and forwards_done erases them. Those two must run in that
 * order, as the second removes what the first reads.
 */
#include "import/areafix_forward.h"

#include <algorithm>
#include <cstdio>

#include "base/ascii.h"
#include "base/bytes.h"
#include "base/console_text.h"
#include "config/rescan_queue.h"
#include "ftn/kludge_lines.h"
#include "ftn/msg_header.h"
#include "ftn/netmail_kludges.h"
#include "import/import_messages.h"
#include "import/netmail_echo.h"

namespace zv {
namespace {

namespace msg = import_text;

// The path is derived from the areas file of the options, so readers and writers meet at one
// queue.
std::string queue_path(import_run& run) {
  return forward_queue_path(native_path(run.ctx, run.opts.areas_file));
}

// The request netmail to the robot of `uplink`, one "+TAG" line a tag.
bool write_request(import_run& run, const ftn_address& uplink, const std::string& password,
                   const std::vector<std::string>& tags) {
  command_context& ctx = run.ctx;
  ftn_address own = ctx.config.address_towards(uplink);
  msg_header h;
  const std::string& sysop = ctx.session.titles.sysop_name;
  set_field(h.from_user, sysop.empty() ? std::string("Sysop") : sysop);
  set_field(h.to_user, "AreaFix");
  // The password travels in the subject, where plan_areafix expects it in the requests it answers.
  set_field(h.subject, password);
  date_written_here(run, h);
  h.orig_net = own.net;
  h.orig_node = own.node;
  h.dest_net = uplink.net;
  h.dest_node = uplink.node;
  h.attribute = MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT;
  // Built apart from the text because the serial and written_kludges take these lines too. Tags A
  // and B give "+A\r+B\r".
  std::string lines;
  for (const std::string& tag : tags) lines += "+" + tag + "\r";
  std::string text = netmail_kludge_lines(own, uplink, true);
  // The MSGID serial: a hash of what it asks and when.
  text += "\x01MSGID: " + format_address(own) + " " +
          content_serial({format_address(uplink), lines, fido_date_text(run.start)}) + "\r";
  text += written_kludges(ctx, run.start, lines);
  // No tear line: some robots read it as one more request line.
  text += lines;
  int number = 0;
  if (!store_new_netmail(run, h, text, number)) {
    message_base& mail = netmail_base(run);
    std::printf(msg::AREAFIX_NO_FORWARD, mail.message_name(number).c_str(),
                format_address(uplink).c_str(), disk_error_text(mail.fs()).c_str());
    return false;
  }
  std::printf(msg::AREAFIX_FORWARDED, netmail_base(run).message_name(number).c_str(),
              format_address(uplink).c_str(), static_cast<int>(tags.size()));
  return true;
}

}  // namespace

std::vector<std::string> waiting_tags(import_run& run, const ftn_address& downlink) {
  std::vector<std::string> tags;
  result<std::vector<forward_entry>> queue = read_forward_queue(run.ctx.fs, queue_path(run));
  if (!queue) return tags;
  // Tags come in queue order; one queued at two uplinks appears twice.
  for (const forward_entry& e : queue.value())
    if (e.link.same_as(downlink)) tags.push_back(e.tag);
  return tags;
}

// Sends the netmails first, then edits the entries in memory and writes them once. If a netmail
// fails, the queue file is untouched, though requests to earlier uplinks are already stored and
// are repeated next time.
bool forward_requests(import_run& run, const ftn_address& downlink,
                      const std::vector<areafix_forward>& forwards,
                      const std::vector<std::string>& withdrawn) {
  if (forwards.empty() && withdrawn.empty()) return true;
  command_context& ctx = run.ctx;
  std::string path = queue_path(run);
  result<std::vector<forward_entry>> queue = read_forward_queue(ctx.fs, path);
  if (!queue) {
    std::printf(msg::AREAFIX_QUEUE_FAILED, console_text(path).c_str(),
                error_text(queue.error().error).c_str());
    return false;
  }
  std::vector<forward_entry>& entries = queue.value();
  // Each uplink once, with the tags it was not asked for before.
  std::vector<ftn_address> uplinks;
  for (const areafix_forward& f : forwards)
    if (std::none_of(uplinks.begin(), uplinks.end(),
                     [&](const ftn_address& u) { return u.same_as(f.uplink); }))
      uplinks.push_back(f.uplink);
  for (const ftn_address& uplink : uplinks) {
    std::vector<std::string> tags;
    for (const areafix_forward& f : forwards) {
      // The downlink is not compared: when A already waits for a tag at this uplink, B's request
      // sends no netmail and only gains a queue line below.
      bool asked = std::any_of(entries.begin(), entries.end(), [&](const forward_entry& e) {
        return e.tag == f.tag && e.uplink.same_as(uplink);
      });
      if (f.uplink.same_as(uplink) && !asked) tags.push_back(f.tag);
    }
    const link_settings* s = ctx.areas.settings_of(uplink);
    // The password below is read through both pointers, so both are tested first.
    if (tags.empty() || !s || !s->uplink) continue;
    if (!write_request(run, uplink, s->uplink->password, tags)) return false;
  }
  // A zone of 0 is filled in before queueing: with primary zone 2, 0:5020/1 is stored as 2:5020/1.
  ftn_address who = downlink;
  if (who.zone == 0) who.zone = ctx.config.primary_zone();
  for (const std::string& tag : withdrawn) {
    // Other downlinks waiting for the tag keep their lines.
    size_t taken = std::erase_if(entries, [&](const forward_entry& e) {
      return e.tag == tag && e.link.same_as(who);
    });
    if (taken)
      std::printf(msg::AREAFIX_WITHDRAWN, format_address(who).c_str(), console_text(tag).c_str());
  }
  // Added after the removals, so a tag both withdrawn and requested ends up queued.
  for (const areafix_forward& f : forwards) {
    ftn_address up = f.uplink;
    if (up.zone == 0) up.zone = ctx.config.primary_zone();
    forward_entry e{f.tag, who, up};
    if (std::find(entries.begin(), entries.end(), e) == entries.end()) entries.push_back(e);
  }
  if (status written = write_forward_queue(ctx.fs, path, entries); !written) {
    std::printf(msg::AREAFIX_QUEUE_FAILED, console_text(path).c_str(),
                error_text(written.error().error).c_str());
    return false;
  }
  return true;
}

std::vector<areas_change> waiting_downlinks(import_run& run, std::string_view tag,
                                            const ftn_address& sender) {
  std::vector<areas_change> out;
  result<std::vector<forward_entry>> queue = read_forward_queue(run.ctx.fs, queue_path(run));
  if (!queue) return out;  // said when the queue is taken off (forwards_done)
  // Queue tags are compared exactly and plan_areafix forms them in capitals, so "Local.Test" must
  // become "LOCAL.TEST" to match.
  std::string upper = upper_ascii(tag);
  for (const forward_entry& e : queue.value())
    if (e.tag == upper && e.uplink.same_as(sender) && !e.link.same_as(sender))
      out.push_back(link_change(areas_change_kind::add_link, upper, e.link));
  return out;
}

void forwards_done(import_run& run, std::string_view tag, const ftn_address& sender) {
  command_context& ctx = run.ctx;
  std::string path = queue_path(run);
  result<std::vector<forward_entry>> queue = read_forward_queue(ctx.fs, path);
  // Carries a read error to the message at the end, which serves failed writes too.
  status written = queue ? status{} : status{queue.error()};
  if (queue) {
    std::vector<forward_entry>& entries = queue.value();
    std::string upper = upper_ascii(tag);
    size_t before = entries.size();
    // One creation answers every downlink, so the link is not compared; this also drops a line
    // whose downlink is the sender, which waiting_downlinks passes over.
    std::erase_if(entries, [&](const forward_entry& e) {
      return e.tag == upper && e.uplink.same_as(sender);
    });
    // Nobody waited for this area, so the file is not rewritten.
    if (entries.size() == before) return;
    written = write_forward_queue(ctx.fs, path, entries);
  }
  if (!written)
    std::printf(msg::AREAFIX_QUEUE_FAILED, console_text(path).c_str(),
                error_text(written.error().error).c_str());
}

}  // namespace zv
