#include "import/file_echo.h"

#include <algorithm>
#include <cstdio>

#include "base/console_text.h"
#include "base/fatal.h"
#include "config/config_text.h"
#include "ftn/packet_reader.h"
#include "ftn/point_record.h"
#include "import/auto_create.h"
#include "import/import_messages.h"
#include "platform/system.h"

namespace zv {
namespace {

// Says that area `target` (in `where`) refuses new messages, once a run, and for the
// message in hand.
file_result area_refuses(import_run& run, int target, const std::string& where,
                         const std::string& why) {
  const area_entry& area = run.ctx.areas.entries[static_cast<size_t>(target)];
  if (run.unwritable_areas.insert(target).second)
    std::printf(import_text::AREA_UNWRITABLE, area.tag.c_str(), where.c_str(), why.c_str());
  std::printf(import_text::AREA_UNWRITABLE_REASON, area.tag.c_str());
  return file_result::area_unwritable;
}

namespace msg = import_text;

// Whether a ^ARESCANNED line stands among the kludge lines that begin the text (after
// its AREA line), where every writer puts it; the rest of the text is not read.
bool sent_by_rescan(std::string_view text) {
  constexpr std::string_view KLUDGE_NAME = "\x01RESCANNED";
  for (size_t at = 0; at < text.size() && text[at] == '\x01';) {
    if (text.substr(at, KLUDGE_NAME.size()) == KLUDGE_NAME) return true;
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) return false;
    at = end + 1;
    if (at < text.size() && text[at] == '\n' && text[end] == '\r') ++at;
  }
  return false;
}

// The area whose tag is `name` in any case (the areas file's tags are upper-cased).
int find_area(const area_table& areas, std::string_view name) {
  std::string tag = upper_ascii(name);
  for (size_t i = 0; i < areas.entries.size(); ++i)
    if (areas.entries[i].tag == tag) return static_cast<int>(i);
  return -1;
}

bool sender_listed(const command_context& ctx, const area_entry& e, const ftn_address& sender) {
  return std::any_of(e.links.begin(), e.links.end(), [&](const area_link& l) {
    return same_system(l.address, sender, ctx.areas, ctx.config);
  });
}

}  // namespace

dup_failures switch_dup_area(disk& fs, dup_ring& ring, const area_table& areas, int target,
                             const message_base& base) {
  if (target == ring.area) return {};
  const area_entry& e = areas.entries[static_cast<size_t>(target)];
  if (e.flags & SPECIAL_AREA) {
    park_dup_table(ring);
    return {};
  }
  return switch_dup_table(fs, ring, target, base.dup_ring_path());
}

file_result file_echo_message(import_run& run, const std::string& source_name, const msg_header& h,
                              std::string_view text, int number, echo_source source) {
  command_context& ctx = run.ctx;
  area_table& areas = ctx.areas;

  // The area name after "AREA:".
  size_t i = AREA_TAG.size();
  while (i < text.size() && (text[i] == 0x01 || is_space7(text[i]))) ++i;
  size_t name_start = i;
  while (i < text.size() && !is_space7(text[i])) ++i;
  std::string name(text.substr(name_start, i - name_start));
  if (name.empty()) {
    std::printf("%s", msg::NO_AREA_NAME);
    return file_result::failed;
  }
  // Blanks after the name up to the end of the line belong to the AREA line.
  size_t line_end = i;
  while (line_end < text.size() && (text[line_end] == ' ' || text[line_end] == '\t')) ++line_end;
  if (line_end == text.size() || text[line_end] == '\r' || text[line_end] == '\n') i = line_end;
  // The stored text begins after the character that ended the AREA line, and after a
  // line feed right behind it.
  size_t body = i < text.size() ? i + 1 : i;
  if (i < text.size() && body < text.size() && text[body] == '\n') ++body;

  // The area, or the PASSTHRU area with the whole text.
  int target = find_area(areas, name);
  if (target < 0) {
    // Not mail in transit: an area of ours whose directory is gone.
    if (const missing_area* m = areas.find_missing(name)) {
      std::printf(msg::AREA_WITHOUT_DIRECTORY, m->tag.c_str());
      return file_result::failed;
    }
    target = create_area(run, name);
  }
  if (target < 0) {
    if (areas.passthru_area < 0) {
      std::printf(msg::UNKNOWN_AREA, console_text(name).c_str());
      return file_result::failed;
    }
    target = areas.passthru_area;
    body = 0;
  }
  const area_entry& area = areas.entries[static_cast<size_t>(target)];

  // With -S the sender must be a link of the area. A point of ours writes its boss's address, ours,
  // into its messages.
  const ftn_address& sender = run.tossing_sender;
  int16_t home = ctx.config.primary_zone();
  if (run.opts.check_sender) {
    bool our_point = sender.is_point() && ctx.config.is_own(sender.boss());
    if (!our_point && ctx.config.is_own_address(h.orig_net, h.orig_node)) {
      std::printf(msg::NOT_TOSSABLE, format_net_node({0, h.orig_net, h.orig_node, 0}).c_str());
      return file_result::failed;
    }
    if (!sender_listed(ctx, area, sender)) {
      std::printf(msg::NOT_TOSSABLE, format_address_near(sender, home).c_str());
      return file_result::failed;
    }
  }

  // A directory this user may not write (or a read-only mount) refuses every message of
  // the area alike, run after run: its echomail goes where what cannot be filed goes,
  // instead of stopping the toss of every other area at the first one. Asked once a run,
  // at the area's first message; a refusal met only when a message is created counts too.
  if (!(area.flags & SPECIAL_AREA)) {
    if (run.unwritable_areas.count(target)) {
      std::printf(msg::AREA_UNWRITABLE_REASON, area.tag.c_str());
      return file_result::area_unwritable;
    }
    if (run.writable_areas.insert(target).second) {
      int error = run.fs().access_error(area.dir, true);
      if (is_permission_error(error)) return area_refuses(run, target, area.dir, error_text(error));
    }
  }

  // The duplicate test. The signature goes into the ring only once the message is stored: a message
  // that is not stored must not be refused as a duplicate when its packet, which is kept, is tossed
  // again.
  report_dup_failures(switch_dup_area(run.fs(), run.dups, areas, target, area_base(run, target)));
  bool ringed = !(area.flags & SPECIAL_AREA);
  msg_signature signature = make_signature(h, text.substr(body));
  if (ringed && is_duplicate(run.dups, signature)) {
    std::printf("%s", msg::DUPLICATE);
    ++ctx.session.tally.duplicates;
    return file_result::duplicate;
  }

  // The next number of the area.
  int16_t& highest = known_highest(run, target);
  int number_new = highest + 1;
  message_base& base = area_base(run, target);

  // The header as an echomail area keeps it.
  msg_header stored = h;
  stored.attribute &= ECHOMAIL_KEEP_MASK;
  stored.cost = 0;
  // A rescan was for this system alone: stored as sent, it never goes on to other links.
  if (sent_by_rescan(text.substr(body))) stored.attribute |= MSG_SENT;

  // The log line (a full area says so below instead).
  if (number_new <= MAX_MESSAGE_NUMBER) {
    if (source == echo_source::packet)
      std::printf(msg::FILED_FROM_PACKET, source_name.c_str(), number, area.tag.c_str(),
                  base.number_text(number_new).c_str());
    else
      std::printf(msg::FILED_FROM_MAIL, number, area.tag.c_str(),
                  base.number_text(number_new).c_str());
  }

  // The new message. Number 32767 is the last a message can have: a full area
  // does not stop the run, its mail goes where the caller sends what cannot be filed.
  // A message from a point ends with the line that names it (and only then with such a
  // line).
  std::string_view stored_text = without_point_record(text.substr(body));
  std::string with_record;
  if (sender.is_point()) {
    ftn_address point = sender;
    if (point.zone == 0) point.zone = home;
    with_record = with_point_record(stored_text, point);
    stored_text = with_record;
  }
  store_status status = store_status::no_number;
  if (number_new <= MAX_MESSAGE_NUMBER)
    status = store_message(run, base, number_new, stored, stored_text);
  if (status == store_status::no_number) {
    highest = static_cast<int16_t>(MAX_MESSAGE_NUMBER);
    if (run.full_areas.insert(target).second) std::printf(msg::AREA_FULL, area.tag.c_str());
    std::printf(msg::AREA_FULL_REASON, area.tag.c_str());
    return file_result::area_full;
  }
  if (status == store_status::cant_create && !(area.flags & SPECIAL_AREA) &&
      is_permission_error(run.fs().last_error()))
    return area_refuses(run, target, base.where(), disk_error_text(run.fs()));
  if (status != store_status::stored) {
    std::string path = base.message_name(number_new);
    std::string why = disk_error_text(run.fs());
    const char* text = status == store_status::cant_create   ? msg::CANT_CREATE_ECHO
                       : status == store_status::short_write ? msg::SHORT_ECHO_WRITE
                                                             : msg::CANT_CLOSE_ECHO;
    std::printf(text, path.c_str(), why.c_str());
    throw fatal_exit{exit_code::failed};
  }
  highest = static_cast<int16_t>(number_new);
  if (ringed) remember_signature(run.dups, signature);

  // A message moved out of the netmail directory exists only in its new place.
  if (source == echo_source::mail_area) netmail_base(run).remove(number);

  run.echo_imported = true;
  ++run.imported_count;
  ++ctx.session.tally.tossed;
  return file_result::filed;
}

}  // namespace zv
