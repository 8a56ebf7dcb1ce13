// Changes to the areas file made by the program itself (AreaFix, areas that create
// themselves): a pure function that applies one change to the file's text, keeping every
// other byte as it is, and the writer that puts the new text in place of the old file in
// one rename, so that a run killed at any point leaves the old file or the new one.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "config/config_text.h"
#include "ftn/address.h"

namespace zv {

class disk;

enum class areas_change_kind {
  add_link,     // link `link` to the area `tag`
  remove_link,  // take `link` off the area `tag`
  add_area,     // a new area line "dir tag link" at the end of the file
  set_option,   // the option line "KEYWORD link value" of a link (-PACKER=, -FLAVOUR=,
                // -AREAFIX=), the keyword written in upper case
  pause_link,   // a line "-PAUSED=link" at the end of the file
  resume_link,  // `link` taken off every -PAUSED= line (a line left empty goes)
  set_path,     // the path word (the first) of the area `tag`'s line becomes `dir`: the
                // area moves to another directory or base (CONVERT)
};

struct areas_change {
  areas_change_kind kind = areas_change_kind::add_link;
  std::string tag;      // any case; the first area line with the tag is the one changed
  ftn_address link;     // add_area: the area's first link (zone 0: none)
  std::string dir;      // add_area, set_path: the path word as the line is to give it
  std::string keyword;  // set_option: "-PACKER=" and the like
  std::string value;    // set_option: what follows the address, printable ASCII
};

// The changes, each with the fields it uses.
inline areas_change link_change(areas_change_kind kind, std::string tag, const ftn_address& link) {
  areas_change c;
  c.kind = kind;
  c.tag = std::move(tag);
  c.link = link;
  return c;
}
inline areas_change new_area_change(std::string dir, std::string tag,
                                    const ftn_address& first_link) {
  areas_change c = link_change(areas_change_kind::add_area, std::move(tag), first_link);
  c.dir = std::move(dir);
  return c;
}
inline areas_change option_change(std::string keyword, const ftn_address& link, std::string value) {
  areas_change c = link_change(areas_change_kind::set_option, {}, link);
  c.keyword = std::move(keyword);
  c.value = std::move(value);
  return c;
}

inline areas_change path_change(std::string tag, std::string dir) {
  areas_change c;
  c.kind = areas_change_kind::set_path;
  c.tag = std::move(tag);
  c.dir = std::move(dir);
  return c;
}

enum class areas_edit {
  changed,
  no_such_area,    // no area line has the tag
  already_linked,  // add_link: the line links the system already
  not_linked,      // remove_link: the line does not link the system
  area_exists,     // add_area: an area line has the tag
  bad_word,        // add_area: the tag or directory is empty, holds blanks or control
                   // bytes, or starts the line as a comment or option would; set_path:
                   // the directory so; set_option:
                   // the keyword is no -WORD=, the value holds control bytes
  no_board_line,   // add_area: the file has no first line, which a new line would become
  line_too_long,   // the line would be longer than the reader reads (AREAS_LINE)
  paused_already,  // pause_link: a -PAUSED= line names the system
  not_paused,      // resume_link: no -PAUSED= line names it
};

// Applies `change` to the areas file's text `text` (changed in place only when the result
// is `changed`). Addresses on an area line or a -PAUSED= line are read as the reader reads them, short forms
// after the address before them in the context `home`; a link that is added is written in
// full at the end of the line, a link taken off takes the blanks before it along, and an
// address after it that was short for something else now is written in full (a -PAUSED=
// line that keeps other addresses is written anew, each in full). Lines end as
// the file's lines end (CR LF or LF, LF for a file of one line); everything else stays
// byte for byte.
areas_edit apply_areas_change(std::string& text, const areas_change& change,
                              const address_context& home);

// What apply_areas_change's outcome says, for a log line or an AreaFix answer.
const char* areas_edit_text(areas_edit e);

// Writes `text` as the whole areas file `path` (the file a symbolic link leads to, when it
// is one): into a temporary file beside it, then renamed over it. Only under the run
// lock: another run must not be changing the file meanwhile. A failure names the file and
// the errno; the old file is then as it was and the temporary is gone.
status replace_areas_file(disk& fs, const std::string& path, std::string_view text);

// Reads the areas file `path`, applies `change` and, when it changed the text, puts the new
// file in place with replace_areas_file (the same conditions). The edit's outcome, or the
// failure to read or to write the file.
result<areas_edit> change_areas_file(disk& fs, const std::string& path, const areas_change& change,
                                     const address_context& home);
// The same for several changes applied one after the other, in one new file: the first
// change's outcome (the file is rewritten when any of them changed it).
result<areas_edit> change_areas_file(disk& fs, const std::string& path,
                                     std::span<const areas_change> changes,
                                     const address_context& home);

}  // namespace zv
