#include "config/mailer_config.h"

#include <cstring>

#include "base/bytes.h"
#include "base/console_text.h"
#include "config/config_messages.h"
#include "config/config_text.h"
#include "platform/disk.h"
#include "platform/system.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

namespace msg = config_text;

constexpr size_t CONFIG_DOG_LINE = 254;  // characters taken per read of CONFIG.DOG
constexpr size_t MAIL_SYS_SIZE = 174;    // bytes of MAIL.SYS the reader needs

// Reads exactly n bytes from the start of a binary file; fails when it cannot be opened
// (failed::open) or is shorter or cannot be read (failed::read).
status read_head(disk& fs, const std::string& path, uint8_t* buf, size_t n) {
  auto f = fs.open(path, open_mode::read);
  if (!f) return failure(failed::open, path, fs.last_error());
  long got = f->read(buf, n);
  if (got != static_cast<long>(n))
    return failure(failed::read, path, got < 0 ? fs.last_error() : 0);
  return {};
}

// A directory word of CONFIG.DOG in the program's path form: upper-cased, one trailing
// separator removed.
std::string config_dir_word(std::string_view rest, const drive_map& drives) {
  std::string word;
  size_t cursor = 0;
  while (cursor < rest.size() && is_blank(rest[cursor])) ++cursor;
  while (cursor < rest.size() && !is_blank(rest[cursor])) word += rest[cursor++];
  return strip_trailing_separator(native_path(upper_ascii(word), drives));
}

// The addresses of a NODE or AKA line, each appended as the next own address. Each word
// starts at its first digit or dot. A bare node is in the NET line's net and zone 1,
// net/node in the primary address's zone (the zone stays unknown while that has none).
// A point address is taken as the first, primary address only (this system is then that
// point); a later one and words that are no address are reported and left out.
void read_address_list(mailer_config& cfg, std::string_view rest, const text_place& at) {
  size_t p = 0;
  for (;;) {
    while (p < rest.size() && !is_digit(rest[p]) && rest[p] != '.') ++p;
    if (p >= rest.size()) return;
    size_t end = p;
    while (end < rest.size() && !is_blank(rest[end])) ++end;
    std::string_view word = rest.substr(p, end - p);
    p = end;
    address_context near{cfg.addresses.empty() ? int16_t{0} : cfg.addresses[0].zone,
                         ftn_address{1, cfg.default_net, 0, 0}};
    ftn_address a;
    if (!read_address_word(word, near, at, a)) continue;
    if (a.is_point() && !cfg.addresses.empty()) {
      if (at.warnings)
        at.warnings->push_back(formatted(msg::OWN_POINT_ADDRESS, std::string(at.file).c_str(),
                                         at.line, printable_word(word).c_str()));
      continue;
    }
    cfg.add_address(a);
  }
}

void read_config_line(mailer_config& cfg, const drive_map& drives, std::string_view line,
                      const text_place& at) {
  if (line.empty() || line[0] == ';' || line[0] == '\n' || line[0] == '\r') return;
  size_t p = 0;
  while (p < line.size() && is_blank(line[p])) ++p;
  size_t start = p;
  while (p < line.size() && !is_blank(line[p])) ++p;
  std::string keyword = upper_ascii(line.substr(start, p - start));
  std::string_view rest = line.substr(p);
  if (keyword == "NET") {
    cfg.default_net = static_cast<int16_t>(leading_int(rest));
  } else if (keyword == "NODE" || keyword == "AKA") {
    read_address_list(cfg, rest, at);
  } else if (keyword == "MAIL" || keyword == "FILES") {
    std::string dir = config_dir_word(rest, drives);
    if (dir.empty()) return;  // no value: the directory stays as it was
    (keyword == "MAIL" ? cfg.mail_dir : cfg.files_dir) = std::move(dir);
  }
  // BAUD, COM, MODEM and every other keyword: nothing to take.
}

// The netmail and inbound directories as they are spelt on disk (they are read in
// upper case and found without regard to case), so that the paths made from them and
// shown on the console and in the log are paths that exist.
void resolve_directories(disk& fs, mailer_config& cfg) {
  for (std::string* dir : {&cfg.mail_dir, &cfg.files_dir})
    if (!dir->empty()) *dir = fs.resolve(*dir);
}

}  // namespace

status read_config_dog(disk& fs, const drive_map& drives, mailer_config& cfg,
                       std::string_view seadog, config_warnings& warnings) {
  std::string path = "CONFIG.DOG";
  cfg.seadog_dir.clear();
  if (!seadog.empty()) {
    std::string dir = strip_trailing_separator(native_path(seadog, drives));
    path = join_path(dir, "CONFIG.DOG");
    cfg.seadog_dir = dir.back() == '/' ? dir : dir + "/";
  }
  text_reader in(fs, path);
  if (!in.ok()) return failure(failed::open, path, fs.last_error());
  cfg.addresses.clear();
  std::string line;
  text_place at{path, 0, &warnings};
  bool line_starts = true;  // a long line comes in pieces; they share its number
  while (in.next_line(line, CONFIG_DOG_LINE)) {
    if (line_starts) ++at.line;
    line_starts = !line.empty() && line.back() == '\n';
    // A NUL ends the line.
    if (size_t nul = line.find('\0'); nul != std::string::npos) line.resize(nul);
    read_config_line(cfg, drives, line, at);
  }
  resolve_directories(fs, cfg);
  return {};
}

status read_mail_sys(disk& fs, const drive_map& drives, mailer_config& cfg) {
  uint8_t buf[MAIL_SYS_SIZE];
  if (status got = read_head(fs, "MAIL.SYS", buf, sizeof buf); !got) return got;
  const char* text = reinterpret_cast<const char*>(buf);
  std::string mail = native_path(cut_trailing_backslash(c_text(text + 8, 80)), drives);
  std::string files = native_path(cut_trailing_backslash(c_text(text + 88, 80)), drives);
  if (!fs.is_directory(mail)) return failure(failed::no_directory, mail);
  cfg.mail_dir = mail;
  cfg.files_dir = files;
  resolve_directories(fs, cfg);
  int16_t net = get_i16(buf + 168);
  cfg.default_net = net;
  cfg.addresses.clear();
  cfg.add_address(ftn_address{0, net, get_i16(buf + 0), 0});
  cfg.add_address(ftn_address{0, get_i16(buf + 172), get_i16(buf + 170), 0});
  return {};
}

result<mailer_config_file> read_mailer_config(disk& fs, const drive_map& drives, mailer_config& cfg,
                                              std::string_view seadog, config_warnings& warnings) {
  status dog = read_config_dog(fs, drives, cfg, seadog, warnings);
  if (dog) return mailer_config_file::config_dog;
  status sys = read_mail_sys(fs, drives, cfg);
  if (sys) return mailer_config_file::mail_sys;
  if (sys.error().what != failed::open) return sys.error();
  // Neither could be opened: where each was looked for, and why it could not be read.
  failure none(failed::not_found);
  none.causes = {dog.error(), sys.error()};
  return none;
}

std::string system_file_name(int64_t area) {
  return area > 0 ? "SYSTEM" + std::to_string(area) + ".BBS" : "SYSTEM.BBS";
}

std::string system_record_path(const uint8_t (&record)[SYSTEM_BBS_SIZE]) {
  return c_text(reinterpret_cast<const char*>(record) + SYSTEM_PATH_AT,
                SYSTEM_BBS_SIZE - SYSTEM_PATH_AT);
}

std::optional<std::string> lookup_area_path(disk& fs, const drive_map& drives,
                                            const std::string& word, bool report,
                                            config_warnings& warnings, std::string* as_written) {
  if (word.empty() || word.size() > 2 || !is_digit(word[0]) || leading_int(word) > 99) {
    if (report) warnings.push_back(formatted(msg::NO_DIRECTORY, word.c_str()));
    return std::nullopt;
  }
  int area = leading_int(word);
  std::string file = system_file_name(area);
  uint8_t buf[SYSTEM_BBS_SIZE];
  if (status got = read_head(fs, file, buf, sizeof buf); !got) {
    if (got.error().what == failed::read)
      warnings.push_back(formatted(msg::CANT_READ_FILE, file.c_str()));
    else if (report)
      warnings.push_back(formatted(msg::NO_FIDO_AREA, file.c_str()));
    return std::nullopt;
  }
  std::string dos = cut_trailing_backslash(system_record_path(buf));
  std::string path = native_path(dos, drives);
  if (!fs.is_directory(path)) {
    warnings.push_back(formatted(msg::NO_MESSAGE_PATH, path.c_str()));
    return std::nullopt;
  }
  if (as_written) *as_written = system_record_path(buf);
  return dos;
}

bool lookup_area_number(disk& fs, const drive_map& drives, std::string& word, bool report,
                        config_warnings& warnings) {
  std::optional<std::string> dos = lookup_area_path(fs, drives, word, report, warnings);
  if (!dos) return false;
  word = native_path(*dos, drives);
  return true;
}

}  // namespace zv
