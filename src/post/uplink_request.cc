#include "post/uplink_request.h"

#include <cstdio>

#include "base/console_text.h"
#include "base/fatal.h"
#include "config/area_table.h"
#include "config/mailer_config.h"
#include "post/post_message.h"

namespace zv {
namespace {

constexpr const char* TITLE = "Sending an AreaFix request in Zelvanor System:\n\n";
constexpr const char* NO_PASSWORD =
    "No AreaFix password for %s: give -w password, or a line -FORWARD=%s password in %s\n";
constexpr const char* NO_ADDRESS = "Give the address of the uplink whose robot gets the request\n";
constexpr const char* NO_REQUEST = "The request has no line - nothing sent\n";
constexpr const char* WRITTEN =
    "Request to %s at %s written as MAIL:%d.MSG, %d line%s; PACK sends it\n";

struct request_args {
  post_args post;
  std::string password;
  std::vector<std::string> lines;
};

[[noreturn]] void usage_error() {
  std::fputs(AREAFIX_USAGE, stdout);
  throw fatal_exit{exit_code::failed};
}

request_args read_arguments(std::span<std::string> words) {
  request_args a;
  a.post.to = "AreaFix";
  size_t i = 1;
  if (i < words.size() && !words[i].empty() && words[i][0] == '+')
    a.post.areas_file = words[i++].substr(1);
  while (i < words.size() && a.post.destination.empty()) {
    const std::string& w = words[i++];
    if (w.size() == 2 && w[0] == '-') {
      char letter = static_cast<char>(w[1] | 0x20);
      std::string* value = letter == 't'   ? &a.post.to
                           : letter == 'w' ? &a.password
                           : letter == 'i' ? &a.post.input
                                           : nullptr;
      if (value && i < words.size()) {
        *value = words[i++];
        continue;
      }
      if (value) {
        const char* what = letter == 't' ? "a name" : letter == 'w' ? "a password" : "a file";
        std::fputs(missing_argument_line(w, what).c_str(), stdout);
        usage_error();
      }
    } else if (!w.empty() && w[0] != '-') {
      a.post.destination = w;
      continue;
    }
    std::fputs(not_understood_line(w).c_str(), stdout);
    usage_error();
  }
  if (a.post.destination.empty()) {
    std::fputs(NO_ADDRESS, stdout);
    usage_error();
  }
  // What follows the address is the request, "-TAG" included.
  for (; i < words.size(); ++i) {
    refuse_control_characters("request", 'r', words[i]);
    a.lines.push_back(words[i]);
  }
  refuse_control_characters("robot's name", 't', a.post.to);
  refuse_control_characters("password", 'w', a.password);
  return a;
}

}  // namespace

int uplink_request_command(command_context& ctx, std::span<std::string> words) {
  std::fputs(TITLE, stdout);
  read_mailer_config(ctx);
  request_args a = read_arguments(words);
  read_post_areas_file(ctx, a.post.areas_file);
  post_place p = resolve_post_place(ctx, a.post);
  if (a.password.empty()) {
    const link_settings* s = ctx.areas.settings_of(p.dest);
    if (s && s->uplink) a.password = s->uplink->password;
  }
  std::string shown = format_address(p.dest);
  if (a.password.empty()) {
    std::printf(NO_PASSWORD, shown.c_str(), shown.c_str(), console_text(a.post.areas_file).c_str());
    throw fatal_exit{exit_code::failed};
  }
  // The robot reads the password from the subject; the message is netmail to it alone.
  a.post.subject = a.password;
  a.post.has_subject = true;
  std::string text;
  if (!a.lines.empty()) {
    for (const std::string& line : a.lines) text += line + "\r";
  } else {
    text = text_of_input(ctx, a.post);
  }
  int count = 0;
  for (char c : text) count += c == '\r';
  if (!text.empty() && text.back() != '\r') ++count;
  if (count == 0) {
    std::fputs(NO_REQUEST, stdout);
    throw fatal_exit{exit_code::failed};
  }
  posted_message m = write_post(ctx, a.post, p, text);
  std::printf(WRITTEN, console_text(m.addressee).c_str(), shown.c_str(), m.number, count,
              count == 1 ? "" : "s");
  return static_cast<int>(exit_code::ok);
}

}  // namespace zv
