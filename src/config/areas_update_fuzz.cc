// Fuzzes the areas-file editor on any text: a link added is found linked, taken off is
// found unlinked, an area added exists; a change alters the size by what it adds, and
// nothing it does runs past the text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/area_table.h"
#include "config/areas_update.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zv::areas_change_kind;
  using zv::areas_edit;
  const zv::address_context home{2, {2, 5020, 100, 0}};
  const std::string input(reinterpret_cast<const char*>(data), size);
  const zv::ftn_address link{2, 5020, 7, 1};
  const std::string word = " 2:5020/7.1";

  std::string text = input;
  areas_edit added = zv::apply_areas_change(
      text, zv::link_change(areas_change_kind::add_link, "tech", link), home);
  if (added == areas_edit::changed) {
    check(text.size() == input.size() + word.size());
    std::string again = text;
    check(zv::apply_areas_change(again, zv::link_change(areas_change_kind::add_link, "TECH", link),
                                 home) == areas_edit::already_linked);
    check(again == text);
  } else {
    check(text == input);
  }
  areas_edit removed = zv::apply_areas_change(
      text, zv::link_change(areas_change_kind::remove_link, "TECH", link), home);
  if (removed == areas_edit::changed)
    check(zv::apply_areas_change(text,
                                 zv::link_change(areas_change_kind::remove_link, "TECH", link),
                                 home) == areas_edit::not_linked);

  text = input;
  areas_edit made =
      zv::apply_areas_change(text, zv::new_area_change("/m/new", "NEW.AREA", link), home);
  if (made == areas_edit::changed) {
    check(text.size() > input.size());
    check(zv::apply_areas_change(text, zv::new_area_change("/x", "new.area", link), home) ==
          areas_edit::area_exists);
  } else {
    check(text == input);
  }

  // A moved area is found again under its tag, and moving it to the same path once more
  // changes no byte.
  text = input;
  if (zv::apply_areas_change(text, zv::path_change("tech", "!/m/jam/tech"), home) ==
      areas_edit::changed) {
    std::string moved = text;
    check(zv::apply_areas_change(moved, zv::path_change("TECH", "!/m/jam/tech"), home) ==
          areas_edit::changed);
    check(moved == text);
    check(zv::apply_areas_change(moved, zv::new_area_change("/x", "tech", link), home) ==
          areas_edit::area_exists);
  } else {
    check(text == input);
  }

  text = input;
  areas_edit set =
      zv::apply_areas_change(text, zv::option_change("-PACKER=", link, "zip -j"), home);
  if (set == areas_edit::changed) {
    std::string again = text;
    check(zv::apply_areas_change(again, zv::option_change("-packer=", link, "zip -j"), home) ==
          areas_edit::changed);
    check(again == text);  // the line it set is the one it finds again
  }
  return 0;
}
