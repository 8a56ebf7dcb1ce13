// Edits of the areas file's text. The lines are taken apart as the reader takes them
// (text_reader: the file ends at a ^Z, CR LF is a line end; read_all_lines: blank lines,
// comments and option lines, then the board line, then area lines) so that the line
// changed is the one the reader reads for the tag, and nothing else is touched.
#include "config/areas_update.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "base/ascii.h"
#include "config/area_table.h"
#include "platform/disk.h"
#include "platform/text_reader.h"

namespace zv {
namespace {

// One word of a line: where it is in the file's text.
struct word_place {
  size_t start = 0, end = 0;  // offsets in the file's text
  std::string text;
};

// A line of the file as the reader sees it.
struct line_place {
  size_t start = 0;               // offset of its first byte
  size_t content = 0;             // bytes before its CR LF or LF
  std::vector<word_place> words;  // of a board or area line
  std::string view;               // what the reader reads of it
};

enum class line_kind { skipped, board, area, option };

// The reader's view of the line at `start` (up to and with its LF, a CR before the LF
// dropped, cut at a NUL), and its words.
line_place take_line(std::string_view text, size_t start, size_t& next) {
  size_t lf = text.find('\n', start);
  size_t stop = lf == std::string_view::npos ? text.size() : lf;
  next = lf == std::string_view::npos ? text.size() : lf + 1;
  line_place line{start, stop - start, {}, {}};
  bool crlf = stop > start && text[stop - 1] == '\r' && lf != std::string_view::npos;
  if (crlf) --line.content;
  std::string& view = line.view;
  view = text.substr(start, line.content);
  if (lf != std::string_view::npos) view += '\n';
  if (size_t nul = view.find('\0'); nul != std::string::npos) view.resize(nul);
  if (view.empty() || view[0] == ';' || view[0] == '-') return line;
  size_t cursor = 0;
  std::string word;
  while (next_word(view, cursor, word) > 0)
    line.words.push_back(word_place{start + cursor - word.size(), start + cursor, word});
  return line;
}

// The reader's text: up to the first ^Z.
std::string_view read_part(std::string_view text) {
  return text.substr(0, std::min(text.find('\x1A'), text.size()));
}

// The lines of the file with what the reader takes each for.
std::vector<std::pair<line_kind, line_place>> file_lines(std::string_view text) {
  std::vector<std::pair<line_kind, line_place>> out;
  bool board_seen = false;
  for (size_t at = 0, next = 0; at < text.size(); at = next) {
    line_place line = take_line(text, at, next);
    line_kind kind = !line.view.empty() && line.view[0] == '-' ? line_kind::option
                     : line.words.empty()                      ? line_kind::skipped
                     : board_seen                              ? line_kind::area
                                                               : line_kind::board;
    board_seen = board_seen || kind == line_kind::board;
    out.emplace_back(kind, std::move(line));
  }
  return out;
}

// The addresses of an area line's link words as the reader reads them: nothing for a
// word that is no address; a repeat reads as its address but leaves the context as it
// was, as it does for the reader.
std::vector<std::optional<ftn_address>> link_values(const std::vector<word_place>& words,
                                                    const address_context& home) {
  std::vector<std::optional<ftn_address>> out;
  std::vector<ftn_address> seen;
  address_context near = home;
  for (size_t i = 2; i < words.size(); ++i) {
    ftn_address a;
    if (!read_address_word(words[i].text, near, text_place{}, a)) {
      out.emplace_back();
      continue;
    }
    out.emplace_back(a);
    if (std::find(seen.begin(), seen.end(), a) != seen.end()) continue;
    seen.push_back(a);
    near.previous = a;
  }
  return out;
}

bool plain_word(std::string_view w) {
  return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) {
    return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
  });
}

// A word that can start an area line: no comment, no option.
bool path_word(std::string_view w) { return plain_word(w) && w[0] != ';' && w[0] != '-'; }

// Adds `line` as the last line the reader reads, ended as the file's lines end (a last
// line without its line end gets one first).
void append_line(std::string& text, std::string_view readable, const std::string& line) {
  size_t lf = readable.find('\n');
  std::string end =
      lf != std::string_view::npos && lf > 0 && readable[lf - 1] == '\r' ? "\r\n" : "\n";
  size_t at = readable.size();
  text.insert(at, (at > 0 && readable.back() != '\n' ? end : std::string()) + line + end);
}

// Takes the words of `link` off the line, each with the blanks before it; a later word
// that would now read as another address is written in full.
areas_edit remove_link(std::string& text, const line_place& line, const ftn_address& link,
                       const address_context& home) {
  std::vector<std::optional<ftn_address>> old = link_values(line.words, home);
  std::vector<bool> drop(line.words.size(), false);
  bool any = false;
  for (size_t i = 2; i < line.words.size(); ++i)
    if (old[i - 2] && old[i - 2]->same_as(link)) drop[i] = any = true;
  if (!any) return areas_edit::not_linked;
  // The new words, then the new line from them and the bytes between them.
  std::vector<word_place> kept;
  std::vector<size_t> blanks;  // of each kept word: the bytes between it and the word before
  std::vector<std::string> spelt;
  std::vector<ftn_address> seen;
  address_context near = home;
  for (size_t i = 0; i < line.words.size(); ++i) {
    if (drop[i]) continue;
    std::string word = line.words[i].text;
    if (i >= 2 && old[i - 2]) {
      ftn_address now;
      if (!read_address_word(word, near, text_place{}, now) || !(now == *old[i - 2]))
        word = format_address(*old[i - 2]);
      if (std::find(seen.begin(), seen.end(), *old[i - 2]) == seen.end()) {
        seen.push_back(*old[i - 2]);
        near.previous = *old[i - 2];
      }
    }
    kept.push_back(line.words[i]);
    blanks.push_back(i == 0 ? 0 : line.words[i].start - line.words[i - 1].end);
    spelt.push_back(std::move(word));
  }
  std::string out(text, 0, line.words.front().start);
  for (size_t k = 0; k < kept.size(); ++k) {
    if (k > 0) out.append(text, kept[k].start - blanks[k], blanks[k]);  // its own blanks
    out += spelt[k];
  }
  out.append(text, line.words.back().end);  // what follows the line's last word
  text = std::move(out);
  return areas_edit::changed;
}

// -KEYWORD=address value: the last such line for the address (the one the reader keeps)
// gets the new value, with its own line end; without one, a line is added at the end.
areas_edit set_option(std::string& text, const areas_change& change, const address_context& home,
                      const std::vector<std::pair<line_kind, line_place>>& lines,
                      std::string_view readable) {
  if (!change.keyword.starts_with('-') || !change.keyword.ends_with('=') ||
      !std::all_of(change.value.begin(), change.value.end(), [](char c) {
        return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7F;
      }))
    return areas_edit::bad_word;
  std::string line = upper_ascii(change.keyword) + format_address(change.link);
  if (!change.value.empty()) line += " " + change.value;
  if (line.size() >= AREAS_LINE) return areas_edit::line_too_long;
  const line_place* last = nullptr;
  for (const auto& [kind, place] : lines) {
    if (kind != line_kind::option || place.view.size() < change.keyword.size() ||
        !equal_ignoring_case(place.view.substr(0, change.keyword.size()), change.keyword))
      continue;
    size_t cursor = change.keyword.size();
    std::string word;
    ftn_address a;
    if (next_word(place.view, cursor, word) > 0 && read_address_word(word, home, text_place{}, a) &&
        a.same_as(change.link))
      last = &place;
  }
  if (last) {
    text.replace(last->start, last->content, line);
    return areas_edit::changed;
  }
  append_line(text, readable, line);
  return areas_edit::changed;
}

// The -PAUSED= lines: each with the addresses it names, read as the reader reads them.
struct paused_line {
  const line_place* place;
  std::vector<ftn_address> addresses;
};
std::vector<paused_line> paused_lines(const std::vector<std::pair<line_kind, line_place>>& lines,
                                      const address_context& home) {
  constexpr std::string_view KEYWORD = "-PAUSED=";
  std::vector<paused_line> out;
  for (const auto& [kind, place] : lines) {
    if (kind != line_kind::option || place.view.size() < KEYWORD.size() ||
        !equal_ignoring_case(place.view.substr(0, KEYWORD.size()), KEYWORD))
      continue;
    paused_line p{&place, {}};
    address_context near = home;
    size_t cursor = KEYWORD.size();
    std::string word;
    while (next_word(place.view, cursor, word) > 0) {
      ftn_address a;
      if (!read_address_word(word, near, text_place{}, a)) continue;
      p.addresses.push_back(a);
      near.previous = a;
    }
    out.push_back(std::move(p));
  }
  return out;
}

// %PAUSE and %RESUME: a line of its own for a link paused; a link resumed leaves every
// line that names it (the line goes when it named nothing else), last line first so that
// the offsets of the earlier ones hold.
areas_edit set_paused(std::string& text, const areas_change& change, const address_context& home,
                      const std::vector<std::pair<line_kind, line_place>>& lines,
                      std::string_view readable) {
  std::vector<paused_line> paused = paused_lines(lines, home);
  auto names = [&](const paused_line& p) {
    return std::any_of(p.addresses.begin(), p.addresses.end(),
                       [&](const ftn_address& a) { return a.same_as(change.link); });
  };
  bool named = std::any_of(paused.begin(), paused.end(), names);
  if (change.kind == areas_change_kind::pause_link) {
    if (named) return areas_edit::paused_already;
    append_line(text, readable, "-PAUSED=" + format_address(change.link));
    return areas_edit::changed;
  }
  if (!named) return areas_edit::not_paused;
  for (auto p = paused.rbegin(); p != paused.rend(); ++p) {
    if (!names(*p)) continue;
    std::string rest;
    for (const ftn_address& a : p->addresses)
      if (!a.same_as(change.link)) rest += (rest.empty() ? "" : " ") + format_address(a);
    const line_place& place = *p->place;
    if (rest.empty()) {
      // The whole line with its line end (CR LF or LF, or none for the last line).
      size_t end = place.start + place.content;
      if (end < text.size() && text[end] == '\r') ++end;
      if (end < text.size() && text[end] == '\n') ++end;
      text.erase(place.start, end - place.start);
    } else {
      text.replace(place.start, place.content, "-PAUSED=" + rest);
    }
  }
  return areas_edit::changed;
}

}  // namespace

areas_edit apply_areas_change(std::string& text, const areas_change& change,
                              const address_context& home) {
  std::string_view readable = read_part(text);
  auto lines = file_lines(readable);
  const line_place* area = nullptr;
  bool board = false;
  for (const auto& [kind, line] : lines) {
    board = board || kind == line_kind::board;
    if (kind == line_kind::area && line.words.size() >= 2 &&
        equal_ignoring_case(line.words[1].text, change.tag)) {
      area = &line;
      break;
    }
  }
  switch (change.kind) {
    case areas_change_kind::set_option: return set_option(text, change, home, lines, readable);
    case areas_change_kind::pause_link:
    case areas_change_kind::resume_link: return set_paused(text, change, home, lines, readable);
    case areas_change_kind::add_link: {
      if (!area) return areas_edit::no_such_area;
      for (const auto& a : link_values(area->words, home))
        if (a && a->same_as(change.link)) return areas_edit::already_linked;
      std::string word = " " + format_address(change.link);
      if (area->content + word.size() >= AREAS_LINE) return areas_edit::line_too_long;
      text.insert(area->words.back().end, word);
      return areas_edit::changed;
    }
    case areas_change_kind::remove_link:
      if (!area) return areas_edit::no_such_area;
      if (area->content >= AREAS_LINE) return areas_edit::line_too_long;
      return remove_link(text, *area, change.link, home);
    case areas_change_kind::set_path: {
      if (!area) return areas_edit::no_such_area;
      if (!path_word(change.dir)) return areas_edit::bad_word;
      const word_place& old = area->words.front();
      if (area->content - old.text.size() + change.dir.size() >= AREAS_LINE)
        return areas_edit::line_too_long;
      text.replace(old.start, old.end - old.start, change.dir);
      return areas_edit::changed;
    }
    case areas_change_kind::add_area: {
      if (area) return areas_edit::area_exists;
      if (!plain_word(change.tag) || !path_word(change.dir)) return areas_edit::bad_word;
      if (!board) return areas_edit::no_board_line;
      std::string line = change.dir + " " + change.tag;
      if (change.link.zone != 0) line += " " + format_address(change.link);
      if (line.size() >= AREAS_LINE) return areas_edit::line_too_long;
      append_line(text, readable, line);
      return areas_edit::changed;
    }
  }
  return areas_edit::no_such_area;
}

const char* areas_edit_text(areas_edit e) {
  switch (e) {
    case areas_edit::changed: return "changed";
    case areas_edit::no_such_area: return "no such area";
    case areas_edit::already_linked: return "linked already";
    case areas_edit::not_linked: return "not linked";
    case areas_edit::area_exists: return "the area exists already";
    case areas_edit::bad_word: return "the tag or directory cannot be written into the file";
    case areas_edit::no_board_line: return "the file has no board line";
    case areas_edit::line_too_long: return "the area line would be too long";
    case areas_edit::paused_already: return "paused already";
    case areas_edit::not_paused: return "not paused";
  }
  return "";
}

status replace_areas_file(disk& fs, const std::string& path, std::string_view text) {
  std::string target = fs.real_path(path);
  if (target.empty()) target = path;
  std::string temp = target + ".zvnew";
  std::unique_ptr<file> out = fs.open(temp, open_mode::create_replace);
  if (!out) return failure(failed::open, temp, fs.last_error());
  bool written = out->write(text).ok();
  written = out->close() && written;
  int error = fs.last_error();
  out.reset();
  if (written) {
    // The new file keeps the old one's permission bits: the areas file holds passwords.
    if (status kept = fs.exists(target) ? fs.copy_mode(target, temp) : status{}; !kept) {
      (void)fs.remove(temp);
      return kept.error();
    }
    status replaced = fs.replace(temp, target);
    if (replaced) return {};
    error = replaced.error().error;
  }
  (void)fs.remove(temp);
  return failure(failed::write, written ? target : temp, error);
}

result<areas_edit> change_areas_file(disk& fs, const std::string& path, const areas_change& change,
                                     const address_context& home) {
  return change_areas_file(fs, path, std::span<const areas_change>(&change, 1), home);
}

result<areas_edit> change_areas_file(disk& fs, const std::string& path,
                                     std::span<const areas_change> changes,
                                     const address_context& home) {
  std::string text;
  if (!read_whole_file(fs, path, text)) return failure(failed::open, path, fs.last_error());
  areas_edit first = areas_edit::changed;
  bool changed = false;
  for (size_t i = 0; i < changes.size(); ++i) {
    areas_edit edit = apply_areas_change(text, changes[i], home);
    if (i == 0) first = edit;
    changed |= edit == areas_edit::changed;
  }
  if (!changed) return first;
  if (status written = replace_areas_file(fs, path, text); !written) return written.error();
  return first;
}

}  // namespace zv
