/*
 * Connects the configuration readers and the message base openers to one command's context, and
 * prints what they have to say on standard output. Readers gather warnings in a list that is
 * printed when they return, ahead of any failure report. Failures a command can survive are
 * returned, while the others throw fatal_exit after their reason is printed. read_areas_file fills
 * ctx.areas, which written_charset, open_base and resolve_area_word consult, so it has to run
 * first if the areas file's settings are to count.
 */
#include "run/context.h"

#include <cstdio>

#include "base/fatal.h"
#include "base/version.h"
#include "config/config_messages.h"

namespace zv {

namespace msg = config_text;

std::string not_understood_line(std::string_view word) {
  std::string line = "Don't understand '";
  line += word;
  line += "'\n";
  return line;
}

std::string missing_argument_line(std::string_view option, std::string_view what) {
  std::string line(option);
  line += " needs ";
  line += what;
  line += '\n';
  return line;
}

void print_warnings(const config_warnings& warnings) {
  for (const std::string& line : warnings) std::fputs(line.c_str(), stdout);
}

result<mailer_config_file> load_mailer_config(command_context& ctx) {
  config_warnings warnings;
  result<mailer_config_file> got = read_mailer_config(
      ctx.fs, ctx.session.settings.drives, ctx.config, ctx.session.settings.seadog, warnings);
  print_warnings(warnings);
  if (!got) report_mailer_config_failure(ctx, got.error());
  return got;
}

mailer_config_file read_mailer_config(command_context& ctx) {
  result<mailer_config_file> got = load_mailer_config(ctx);
  // load_mailer_config has already printed the reason, so the exception carries only the exit
  // code.
  if (!got) throw fatal_exit{exit_code::failed};
  return got.value();
}

void report_mailer_config_failure(const command_context& ctx, const failure& f) {
  switch (f.what) {
    case failed::not_found: {
      std::string here = ctx.fs.current_directory();
      const std::string& seadog = ctx.config.seadog_dir;
      // The causes are positional: the first belongs to CONFIG.DOG, the second to MAIL.SYS. A
      // shorter list gives error 0 instead of reading past its end.
      int dog_error = f.causes.size() > 0 ? f.causes[0].error : 0;
      int sys_error = f.causes.size() > 1 ? f.causes[1].error : 0;
      std::fputs(msg::NO_MAILER_CONFIG, stdout);
      if (seadog.empty())
        std::printf(msg::LOOKED_FOR, "CONFIG.DOG", here.c_str(), "the current directory",
                    error_text(dog_error).c_str());
      else
        std::printf(msg::LOOKED_FOR, "CONFIG.DOG", strip_trailing_separator(seadog).c_str(),
                    "SEADOG", error_text(dog_error).c_str());
      std::printf(msg::LOOKED_FOR, "MAIL.SYS", here.c_str(), "the current directory",
                  error_text(sys_error).c_str());
      break;
    }
    case failed::read:
      std::fputs(msg::CANT_READ_MAIL_SYS, stdout);
      break;
    case failed::no_directory:
      std::printf(msg::NO_MESSAGE_PATH, f.path.c_str());
      break;
    // Without a default label, a compiler that checks switches over enumerations can point here
    // when failed gains a value.
    case failed::open:
    case failed::write:
    case failed::not_a_mark:
    case failed::out_of_memory:
    case failed::remove:
    case failed::rename:
    case failed::make_directory:
    case failed::remove_directory:
    case failed::change_directory:
    case failed::seek:
    case failed::truncate:
    case failed::close: break;  // not a failure of the mailer configuration
  }
}

status read_areas_file(command_context& ctx, std::string_view name) {
  config_warnings warnings;
  status got = read_areas_file(ctx.fs, ctx.session.settings.drives, ctx.config, name, ctx.areas,
                               ctx.session.titles, warnings);
  print_warnings(warnings);
  // Lack of memory ends the command here; another failure goes back to the caller, which can print
  // it with report_areas_file_failure.
  if (!got && got.error().what == failed::out_of_memory) {
    std::fputs(msg::OUT_OF_MEMORY, stdout);
    throw fatal_exit{exit_code::failed};
  }
  return got;
}

void report_areas_file_failure(const failure& f) {
  std::printf(msg::NO_AREAS_FILE, f.path.c_str(), error_text(f.error).c_str());
}

// The view points into ctx.areas or the session settings, so it must not be kept past a change to
// either.
std::string_view written_charset(const command_context& ctx) {
  return ctx.areas.charset.empty() ? std::string_view(ctx.session.settings.charset)
                                   : std::string_view(ctx.areas.charset);
}

std::string written_kludges(const command_context& ctx, const local_time& when,
                            std::string_view text) {
  // This picks the overload that takes the offset, charset and program id, so it is no recursion.
  return written_kludges(when.utc_offset, written_charset(ctx),
                         program_id(split_version().version), text);
}

std::string native_path(const command_context& ctx, std::string_view outside_path) {
  return native_path(outside_path, ctx.session.settings.drives);
}

std::unique_ptr<message_base> open_base(command_context& ctx, std::string_view path) {
  // A source set in ctx.bases takes precedence, and the name case and clock are then not used.
  return ctx.bases ? ctx.bases->open(path)
                   : open_message_base(ctx.fs, path,
                                       ctx.areas.lower_case_names ? message_case::lower
                                                                  : message_case::upper,
                                       static_cast<uint32_t>(ctx.clock.unix_now()));
}

void report_mark_not_stored(std::string_view tag, const failure& f) {
  // A not_a_mark failure is explained by its path, since the file was found to be a message; the
  // others are explained by their error number.
  std::string why = f.what == failed::not_a_mark
                        ? f.path + " is a message, not a mark (RENUM -R moves it)"
                        : error_text(f.error);
  std::printf("\nCould not store High Water Mark for area '%s': %s", std::string(tag).c_str(),
              why.c_str());
}

void require_outbound(const command_context& ctx, const std::string& dir) {
  if (ctx.fs.is_directory(dir)) return;
  // Drops one closing slash for display: "out/" is shown as "out", while "/" alone stays whole
  // because of the size test.
  std::string shown = dir.size() > 1 && dir.back() == '/' ? dir.substr(0, dir.size() - 1) : dir;
  std::printf("Outbound directory '%s' does not exist - exiting\n", shown.c_str());
  throw fatal_exit{exit_code::failed};
}

std::optional<area_word> resolve_area_word(command_context& ctx, const std::string& word) {
  config_warnings warnings;
  // The overload called here only collects its warnings; they are printed whether or not the word
  // named an area.
  std::optional<area_word> found =
      resolve_area_word(ctx.fs, ctx.session.settings.drives, ctx.areas, word, warnings);
  print_warnings(warnings);
  return found;
}

}  // namespace zv
