#include "import/areafix_plan.h"

#include <algorithm>

#include "base/ascii.h"

namespace zv {
namespace {

// What one request works on: the areas a link may see, and which it is linked to as the
// request goes on (a later line sees what an earlier one changed).
struct plan_state {
  const area_table& areas;
  const ftn_address& from;
  const link_areafix& access;
  const areafix_policy& policy;
  areafix_plan& plan;
  std::vector<std::string> tags;        // the areas it may link, in file order
  std::vector<bool> linked;             // of each of `tags`
  std::vector<std::string> linked_now;  // tags this request linked, for %RESCAN
};

bool special(const area_entry& e) {
  return (e.flags & (AREA_PASSTHRU | AREA_ROUTETHRU | AREA_BAD_MSGS)) != 0;
}

bool open_to(const area_table& areas, const link_areafix& access, const std::string& tag) {
  char group = areas.group_of(tag);
  return group == 0 || access.groups.find(group) != std::string::npos;
}

bool has_wildcard(const std::string& pattern) {
  return pattern.find_first_of("*?") != std::string::npos;
}

void say(plan_state& s, const std::string& text) { s.plan.answer.push_back(text); }

// The uplink a request for an area not carried here goes on to: the first system with a
// -FORWARD= line whose new areas an -AUTOCREATE= line lets create themselves here.
const link_settings* forward_uplink(const area_table& areas) {
  for (const link_settings& l : areas.link_table) {
    if (!l.uplink) continue;
    for (const auto_create_rule& rule : areas.auto_create)
      if (std::any_of(rule.links.begin(), rule.links.end(),
                      [&](const ftn_address& a) { return a.same_as(l.address); }))
        return &l;
  }
  return nullptr;
}

// Plans a rescan of the last `asked` messages of `tag` (0: as many as the policy allows)
// and says so for the request line `line`.
void rescan(plan_state& s, const std::string& line, const std::string& tag, int asked) {
  int n = asked <= 0 ? s.policy.rescan_limit : std::min(asked, s.policy.rescan_limit);
  s.plan.rescans.push_back({tag, n});
  say(s, line + ": the last " +
             (n == 1 ? std::string("message") : std::to_string(n) + " messages") + " of " + tag +
             " go" + (n == 1 ? "es" : "") + " out again");
}

// +TAG, -TAG and =TAG,R=n on every area the pattern matches.
void tag_command(plan_state& s, const areafix_command& c) {
  bool any = false;
  for (size_t i = 0; i < s.tags.size(); ++i) {
    const std::string& tag = s.tags[i];
    if (!tag_matches(c.argument, tag)) continue;
    any = true;
    if (c.verb == areafix_verb::link) {
      if (s.linked[i]) {
        say(s, c.line + ": " + tag + " is linked already");
      } else {
        s.plan.changes.push_back(link_change(areas_change_kind::add_link, tag, s.from));
        s.linked[i] = true;
        s.linked_now.push_back(tag);
        say(s, c.line + ": " + tag + " linked");
      }
      if (c.rescan) {
        rescan(s, c.line, tag, *c.rescan);
      }
    } else if (c.verb == areafix_verb::unlink) {
      if (!s.linked[i]) {
        if (!has_wildcard(c.argument)) say(s, c.line + ": " + tag + " is not linked");
        continue;
      }
      s.plan.changes.push_back(link_change(areas_change_kind::remove_link, tag, s.from));
      s.linked[i] = false;
      say(s, c.line + ": " + tag + " unlinked");
    } else if (!s.linked[i]) {
      say(s, c.line + ": " + tag + " is not linked, nothing to rescan");
    } else {
      rescan(s, c.line, tag, c.rescan.value_or(0));
    }
  }
  if (any) return;
  // Nothing it may link matched: say why for a plain tag.
  bool carried = !has_wildcard(c.argument) &&
                 std::any_of(s.areas.entries.begin(), s.areas.entries.end(),
                             [&](const area_entry& e) { return e.tag == c.argument; });
  if (carried) {
    say(s, c.line + ": " + c.argument + " is not open to your system, refused");
    s.plan.refused_tags.push_back(c.argument);
    return;
  }
  // -TAG of an area asked for at an uplink: the link no longer waits for it.
  if (c.verb == areafix_verb::unlink && !has_wildcard(c.argument)) {
    std::string tag = upper_ascii(c.argument);
    size_t asked = std::erase_if(s.plan.forwards, [&](const areafix_forward& f) { return f.tag == tag; });
    const std::vector<std::string>& waiting = s.policy.waiting;
    if (std::find(waiting.begin(), waiting.end(), tag) != waiting.end()) {
      if (std::find(s.plan.withdrawn.begin(), s.plan.withdrawn.end(), tag) == s.plan.withdrawn.end())
        s.plan.withdrawn.push_back(tag);
      asked = 1;
    }
    if (asked) {
      say(s, c.line + ": not carried here; you no longer wait for it");
      return;
    }
  }
  const link_settings* uplink = c.verb == areafix_verb::link && !has_wildcard(c.argument) &&
                                        auto_create_name(c.argument) &&
                                        open_to(s.areas, s.access, c.argument)
                                    ? forward_uplink(s.areas)
                                    : nullptr;
  if (uplink) {
    std::string tag = upper_ascii(c.argument);
    std::string where = format_address(uplink->address);
    std::erase(s.plan.withdrawn, tag);
    if (std::none_of(s.plan.forwards.begin(), s.plan.forwards.end(),
                     [&](const areafix_forward& f) { return f.tag == tag; }))
      s.plan.forwards.push_back({tag, uplink->address});
    say(s, c.line + ": not carried here, asked for at " + where +
               "; linked to you when its first mail arrives");
  } else
    say(s, c.line + ": no area here " + (has_wildcard(c.argument) ? "matches it" : "has this tag"));
}

void list_command(plan_state& s, const areafix_command& c) {
  say(s, c.line + ":");
  int shown = 0;
  for (size_t i = 0; i < s.tags.size(); ++i) {
    bool wanted = c.verb == areafix_verb::list || (c.verb == areafix_verb::query) == s.linked[i];
    if (!wanted) continue;
    say(s, std::string(c.verb == areafix_verb::list && s.linked[i] ? "* " : "  ") + s.tags[i]);
    ++shown;
  }
  say(s, std::to_string(shown) + (shown == 1 ? " area" : " areas") +
             (c.verb == areafix_verb::list ? " (* linked)" : ""));
}

void compress_command(plan_state& s, const areafix_command& c) {
  const auto& names = s.policy.compressors;
  std::string all;
  for (const std::string& n : names) all += (all.empty() ? "" : " ") + n;
  if (c.argument == "?") {
    say(s, c.line + ": " + (all.empty() ? std::string("no choice is offered") : all));
    return;
  }
  auto it = std::find_if(names.begin(), names.end(),
                         [&](const std::string& n) { return equal_ignoring_case(n, c.argument); });
  if (it == names.end()) {
    say(s,
        c.line + ": not offered, refused (" + (all.empty() ? std::string("none are") : all) + ")");
    return;
  }
  s.plan.packer = *it;
  say(s, c.line + ": your mail is packed with " + *it + " from now on");
}

void one_command(plan_state& s, const areafix_command& c) {
  switch (c.verb) {
    case areafix_verb::link:
    case areafix_verb::unlink:
    case areafix_verb::rescan: tag_command(s, c); return;
    case areafix_verb::list:
    case areafix_verb::query:
    case areafix_verb::unlinked: list_command(s, c); return;
    case areafix_verb::help:
      s.plan.send_help = true;
      say(s, c.line + ": the help text follows");
      return;
    case areafix_verb::pause:
      s.plan.paused = true;
      say(s, c.line + ": your system gets no echomail until %RESUME");
      return;
    case areafix_verb::resume:
      s.plan.paused = false;
      say(s, c.line + ": your system gets its echomail again");
      return;
    case areafix_verb::rescan_all:
      if (s.linked_now.empty()) say(s, c.line + ": this request linked no area, nothing to rescan");
      for (const std::string& tag : s.linked_now) rescan(s, c.line, tag, 0);
      return;
    case areafix_verb::password:
      s.plan.password = c.argument;
      say(s, c.line.substr(0, 4) + ": your AreaFix password is changed");  // never echoed
      return;
    case areafix_verb::compress: compress_command(s, c); return;
    case areafix_verb::unknown: say(s, c.line + ": not understood, nothing done"); return;
  }
}

}  // namespace

areafix_plan plan_areafix(const areafix_request& r, const ftn_address& from,
                          const area_table& areas, const areafix_policy& policy) {
  areafix_plan plan;
  const link_settings* link = areas.settings_of(from);
  if (!link || !link->areafix) {
    plan.refused = true;
    plan.answer.push_back(format_address(from) +
                          " is no AreaFix link of this system: nothing was done");
    return plan;
  }
  if (!equal_ignoring_case(r.password, link->areafix->password)) {
    plan.refused = true;
    plan.answer.push_back("The password in the subject is wrong: nothing was done");
    return plan;
  }
  plan_state s{areas, from, *link->areafix, policy, plan, {}, {}, {}};
  // The areas it may link, and those it is linked to whatever their group (it may always
  // unlink one): linked under the tag by a link of any entry (an alias's links are also
  // its first entry's, with the alias's tag).
  auto linked_to = [&](const std::string& tag) {
    return std::any_of(areas.entries.begin(), areas.entries.end(), [&](const area_entry& e) {
      return std::any_of(e.links.begin(), e.links.end(), [&](const area_link& l) {
        return l.tag == tag && l.address.same_as(from);
      });
    });
  };
  for (const area_entry& e : areas.entries) {
    if (special(e) || std::find(s.tags.begin(), s.tags.end(), e.tag) != s.tags.end()) continue;
    bool linked = linked_to(e.tag);
    if (!linked && !open_to(areas, s.access, e.tag)) continue;
    s.tags.push_back(e.tag);
    s.linked.push_back(linked);
  }
  for (const areafix_command& c : r.commands) one_command(s, c);
  if (r.truncated)
    plan.answer.push_back("The request has more than " + std::to_string(AREAFIX_COMMANDS) +
                          " lines: the rest was not read");
  return plan;
}

}  // namespace zv
