#include "import/areafix_robot.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "base/bytes.h"
#include "base/console_text.h"
#include "base/version.h"
#include "config/areas_update.h"
#include "config/rescan_queue.h"
#include "ftn/kludge_lines.h"
#include "ftn/netmail_kludges.h"
#include "import/areafix_forward.h"
#include "import/areafix_plan.h"
#include "import/areafix_request.h"
#include "import/convert_date.h"
#include "import/import_messages.h"
#include "import/netmail_echo.h"
#include "platform/stop_signal.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

namespace msg = import_text;

// The help file is the sysop's, but a runaway one is not sent whole.
constexpr size_t HELP_FILE_LIMIT = 32768;

// One request being answered.
struct request_in_hand {
  int number = 0;
  std::string path;  // as the console shows it
  msg_header header;
  std::string text;
  ftn_address from, to;  // the requester, and our address it was sent to
};

// The full addresses of a stored netmail: its header's net and node, the zones of its
// INTL line (else the primary zone) and the points of its FMPT and TOPT lines.
void read_ends(const mailer_config& cfg, request_in_hand& r) {
  netmail_kludges k = read_netmail_kludges(r.text);
  const msg_header& h = r.header;
  r.from = {k.intl_orig ? k.intl_orig->zone : cfg.primary_zone(), h.orig_net, h.orig_node, k.fmpt};
  r.to = {k.intl_dest ? k.intl_dest->zone : cfg.primary_zone(), h.dest_net, h.dest_node, k.topt};
}

// The MSGID of the answer to a request: our address and a hash of the request's sender,
// date, subject and text, so that the answer of a request is known again by its MSGID.
std::string answer_msgid(const request_in_hand& r) {
  return format_address(r.to) + " " +
         content_serial({format_address(r.from), field_text(r.header.date_time),
                         field_text(r.header.subject), r.text});
}

const char* const BUILT_IN_HELP[] = {
    "Send a netmail to AreaFix at this system, your AreaFix password as its subject,",
    "one command a line:",
    "  +TAG or TAG     link the area TAG (* and ? match any characters / one)",
    "  -TAG            unlink it",
    "  +TAG,R=n        link it and send its last n messages again",
    "  =TAG,R=n        send the last n messages of an area you are linked to again",
    "  %LIST           the areas you may link, those you are linked to marked *",
    "  %QUERY          the areas you are linked to (also %LINKED)",
    "  %UNLINKED       the areas you may link and are not linked to",
    "  %RESCAN         send the last messages of the areas this request links",
    "  %PAUSE          no echomail until %RESUME (your links are kept)",
    "  %RESUME         your echomail again",
    "  %COMPRESS name  the archiver of your mail (%COMPRESS ? lists them)",
    "  %PWD new        a new AreaFix password",
    "  %HELP           this text",
    "The subject may add -L (as %LIST) and -Q (as %QUERY). Lines after a tear line",
    "(---) are not read.",
};

// The help text as message lines ended by CR: the sysop's file, else the built-in one.
std::string help_text(disk& fs, const areafix_config& robot) {
  std::string text;
  if (!robot.help_file.empty()) {
    std::string bytes;
    if (read_whole_plain_file(fs, robot.help_file, bytes)) {
      if (bytes.size() > HELP_FILE_LIMIT) bytes.resize(HELP_FILE_LIMIT);
      for (size_t i = 0; i < bytes.size(); ++i) {
        char c = bytes[i];
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        if (c == '\x1A') break;
        text += c == '\n' ? '\r' : c == '\0' ? ' ' : c;
      }
      if (!text.empty() && text.back() != '\r') text += '\r';
      return text;
    }
    std::printf(msg::AREAFIX_NO_HELP_FILE, console_text(robot.help_file).c_str(),
                disk_error_text(fs).c_str());
  }
  for (const char* line : BUILT_IN_HELP) text += std::string(line) + "\r";
  return text;
}

// The answer netmail: from the robot's name the request used, at the address it was sent
// to, to its sender, with the result lines and the help text when it was asked for.
bool write_answer(import_run& run, const request_in_hand& r, const areafix_plan& plan,
                  const std::vector<std::string>& notes, const area_table& areas, int& number) {
  command_context& ctx = run.ctx;
  const msg_header& q = r.header;
  msg_header h;
  std::string robot = field_text(q.to_user);
  while (!robot.empty() && robot.back() == ' ') robot.pop_back();
  while (!robot.empty() && robot.front() == ' ') robot.erase(0, 1);
  set_field(h.from_user, robot);
  set_field(h.to_user, field_text(q.from_user));
  set_field(h.subject, msg::AREAFIX_SUBJECT);
  date_written_here(run, h);
  h.orig_net = r.to.net;
  h.orig_node = r.to.node;
  h.dest_net = r.from.net;
  h.dest_node = r.from.node;
  h.attribute = MSG_PRIVATE | MSG_LOCAL | MSG_KILL_SENT;

  std::string text = netmail_kludge_lines(
      r.to, r.from, r.from.zone != r.to.zone || r.from.zone != ctx.config.primary_zone());
  text += "\x01MSGID: " + answer_msgid(r) + "\r";
  std::string_view reply = kludge_value(r.text, "MSGID");
  if (!reply.empty() && reply.size() <= 100 &&
      std::all_of(reply.begin(), reply.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
      }))
    text += "\x01REPLY: " + std::string(reply) + "\r";
  text += written_kludges(ctx, run.start, text);
  for (const std::string& line : plan.answer) text += line + "\r";
  for (const std::string& line : notes) text += line + "\r";
  if (plan.send_help) text += "\r" + help_text(ctx.fs, areas.areafix);
  text += tear_line(split_version().version);
  if (!store_new_netmail(run, h, text, number)) {
    message_base& mail = netmail_base(run);
    std::printf(msg::AREAFIX_NO_ANSWER, mail.message_name(number).c_str(),
                disk_error_text(mail.fs()).c_str());
    return false;
  }
  return true;
}

// What one change does, for the console and the answer (a password never shown).
std::string change_text(const areas_change& c) {
  switch (c.kind) {
    case areas_change_kind::add_link: return "linked to " + c.tag;
    case areas_change_kind::remove_link: return "unlinked from " + c.tag;
    case areas_change_kind::pause_link: return "paused";
    case areas_change_kind::resume_link: return "resumed";
    case areas_change_kind::set_option:
      return c.keyword == "-AREAFIX=" ? std::string("given a new AreaFix password")
                                      : "given " + c.keyword + c.value;
    case areas_change_kind::add_area: return "given the new area " + c.tag;
    case areas_change_kind::set_path: return c.tag + " moved to " + c.dir;  // not a robot's
  }
  return {};
}

// Outcomes that only say the file was as the change wanted it already.
bool harmless(areas_edit e) {
  return e == areas_edit::changed || e == areas_edit::already_linked ||
         e == areas_edit::not_linked || e == areas_edit::paused_already ||
         e == areas_edit::not_paused;
}

// The changes of the plan, made in the areas file one by one. False when the file could
// not be read or written (said): the request then waits for the next run.
// A change the file could not take gets a line in `notes` for the answer.
bool make_changes(import_run& run, const request_in_hand& r, const areafix_plan& plan,
                  const area_table& areas, std::vector<std::string>& notes) {
  command_context& ctx = run.ctx;
  std::vector<areas_change> changes = plan.changes;
  if (plan.paused)
    changes.push_back(link_change(
        *plan.paused ? areas_change_kind::pause_link : areas_change_kind::resume_link, {}, r.from));
  const link_settings* link = areas.settings_of(r.from);
  if (plan.password && link && link->areafix) {
    std::string value = *plan.password;
    if (!link->areafix->groups.empty()) value += " " + link->areafix->groups;
    changes.push_back(option_change("-AREAFIX=", r.from, value));
  }
  if (plan.packer) {
    std::string value = "NONE";
    for (const areafix_packer& p : areas.areafix.packers)
      if (p.name == *plan.packer && !p.command.empty()) {
        value.clear();
        for (const std::string& w : p.command) value += (value.empty() ? "" : " ") + w;
      }
    changes.push_back(option_change("-PACKER=", r.from, value));
  }
  address_context home{ctx.config.primary_zone(), ctx.config.primary()};
  const std::string path = native_path(run.ctx, run.opts.areas_file);
  auto say_failure = [&](const failure& f) {
    std::printf(msg::AREAFIX_FILE_FAILED, console_text(f.path).c_str(), error_text(f.error).c_str(),
                r.path.c_str());
    return false;
  };
  // The rescans first: queued again after a kill, a rescan is the same entry, where a
  // rescan lost after the areas file changed (an area unlinked) could not be asked again.
  if (!plan.rescans.empty()) {
    std::string queue_path = rescan_queue_path(path);
    result<std::vector<rescan_entry>> queue = read_rescan_queue(ctx.fs, queue_path);
    status written = queue ? status{} : status{queue.error()};
    if (queue) {
      std::vector<rescan_entry>& entries = queue.value();
      for (const areafix_rescan& s : plan.rescans) {
        // One entry per area and link, with the most messages asked: the last 5 and the
        // last 100 are the last 100, and two entries would send those 5 twice.
        auto same = std::find_if(entries.begin(), entries.end(), [&](const rescan_entry& e) {
          return e.tag == s.tag && e.link == r.from;
        });
        if (same == entries.end())
          entries.push_back({s.tag, r.from, s.count});
        else
          same->count = std::max(same->count, s.count);
        std::printf(msg::AREAFIX_RESCAN_QUEUED, format_address(r.from).c_str(), s.count,
                    console_text(s.tag).c_str());
      }
      written = write_rescan_queue(ctx.fs, queue_path, entries);
    }
    if (!written) return say_failure(written.error());
  }
  // All the changes in one new file: a run killed midway leaves the old one or this one.
  if (!changes.empty()) {
    std::string text;
    if (!read_whole_file(ctx.fs, path, text))
      return say_failure(failure(failed::open, path, ctx.fs.last_error()));
    std::vector<areas_edit> outcomes;
    for (const areas_change& c : changes) outcomes.push_back(apply_areas_change(text, c, home));
    if (std::find(outcomes.begin(), outcomes.end(), areas_edit::changed) != outcomes.end())
      if (status written = replace_areas_file(ctx.fs, path, text); !written)
        return say_failure(written.error());
    std::string who = format_address(r.from);
    for (size_t i = 0; i < changes.size(); ++i) {
      std::string what = change_text(changes[i]);
      if (outcomes[i] == areas_edit::changed) {
        std::printf(msg::AREAFIX_CHANGED, who.c_str(), console_text(what).c_str());
        continue;
      }
      std::printf(msg::AREAFIX_UNCHANGED, who.c_str(), console_text(what).c_str(),
                  areas_edit_text(outcomes[i]));
      if (!harmless(outcomes[i]))
        notes.push_back("Not done: your system " + what + ": " + areas_edit_text(outcomes[i]));
    }
  }
  return forward_requests(run, r.from, plan.forwards, plan.withdrawn);
}

// Marks the answered request received, or deletes it; false (said) when neither could be
// done (the next run finds its answer and tries again).
bool mark_request(import_run& run, const request_in_hand& r, bool kill) {
  message_base& mail = netmail_base(run);
  if (kill ? mail.remove(r.number) : [&] {
        msg_header h = r.header;
        h.attribute |= MSG_RECEIVED;
        return mail.rewrite_header(r.number, h);
      }())
    return true;
  std::printf(msg::AREAFIX_NOT_MARKED, r.path.c_str(), disk_error_text(mail.fs()).c_str());
  return false;
}

void answer_request(import_run& run, request_in_hand& r, std::set<std::string>& answered) {
  command_context& ctx = run.ctx;
  // The areas file as it stands now: the requests before this one may have changed it.
  area_table areas;
  area_titles titles;
  config_warnings warnings;
  if (status read = read_areas_file(ctx.fs, ctx.session.settings.drives, ctx.config,
                                    run.opts.areas_file, areas, titles, warnings);
      !read) {
    std::printf(msg::AREAFIX_FILE_FAILED, console_text(read.error().path).c_str(),
                error_text(read.error().error).c_str(), r.path.c_str());
    return;
  }
  bool kill = areas.areafix.kill_answered;
  std::string shown_from = format_address(r.from);
  if (answered.count(answer_msgid(r))) {
    std::printf(msg::AREAFIX_ANSWERED_BEFORE, r.path.c_str(), shown_from.c_str());
    mark_request(run, r, kill);
    return;
  }
  areafix_request request = parse_areafix_request(field_text(r.header.subject), r.text);
  areafix_policy policy;
  for (const areafix_packer& p : areas.areafix.packers) policy.compressors.push_back(p.name);
  policy.rescan_limit = areas.areafix.rescan_limit;
  if (!areas.auto_create.empty()) policy.waiting = waiting_tags(run, r.from);
  areafix_plan plan = plan_areafix(request, r.from, areas, policy);
  std::vector<std::string> notes;
  if (plan.refused) {
    std::printf(msg::AREAFIX_REFUSED, r.path.c_str(), shown_from.c_str(),
                console_text(plan.answer.front()).c_str());
  } else {
    std::printf(msg::AREAFIX_REQUEST, r.path.c_str(), shown_from.c_str(),
                static_cast<int>(request.commands.size()),
                request.commands.size() == 1 ? "" : "s");
    for (const std::string& tag : plan.refused_tags)
      std::printf(msg::AREAFIX_TAG_REFUSED, shown_from.c_str(), console_text(tag).c_str());
    if (!make_changes(run, r, plan, areas, notes)) return;
  }
  int number = 0;
  if (!write_answer(run, r, plan, notes, areas, number)) return;
  answered.insert(answer_msgid(r));  // a second copy of the request is only marked
  if (mark_request(run, r, kill))
    std::printf(kill ? msg::AREAFIX_ANSWERED_KILLED : msg::AREAFIX_ANSWERED,
                netmail_base(run).message_name(number).c_str(), r.path.c_str());
}

}  // namespace

void answer_areafix_requests(import_run& run, int after) {
  command_context& ctx = run.ctx;
  if (!ctx.areas.robot_on()) return;
  const std::vector<std::string>& names = ctx.areas.areafix.names;
  message_base& mail = netmail_base(run);
  // The answers written before (their MSGIDs), and the requests not yet marked.
  std::set<std::string> answered;
  std::vector<request_in_hand> requests;
  for (int16_t n : mail.numbers()) {
    request_in_hand r;
    r.number = n;
    if (mail.read_header(n, r.header) < static_cast<long>(MSG_HEADER_SIZE)) continue;
    const msg_header& h = r.header;
    bool from_robot = is_areafix_name(field_text(h.from_user), names);
    bool ours = (h.attribute & MSG_LOCAL) && from_robot;
    // A robot's message to the robot is left for the sysop: answered, it would go to the
    // other robot, whose answer would come back here, and so on without end.
    bool request = n > after && !(h.attribute & (MSG_LOCAL | MSG_RECEIVED | MSG_SENT)) &&
                   !from_robot && is_areafix_name(field_text(h.to_user), names);
    if (!ours && !request) continue;
    r.path = mail.message_name(n);
    if (read_stored_message(mail, n, r.header, r.text, run.message_limit, 0) != read_status::ok) {
      if (request) std::printf(msg::AREAFIX_UNREADABLE, r.path.c_str());
      continue;
    }
    if (ours) {
      std::string_view id = kludge_value(r.text, "MSGID");
      if (!id.empty()) answered.emplace(id);
      continue;
    }
    read_ends(ctx.config, r);
    if (ctx.config.is_own(r.to)) requests.push_back(std::move(r));  // not mail in transit
  }
  for (request_in_hand& r : requests) {
    if (stop_signal() != 0) return;  // the others wait for the next run
    answer_request(run, r, answered);
  }
}

}  // namespace zv
