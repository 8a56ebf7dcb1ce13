// The control lines of a netmail text that say where it comes from and where it goes:
// ^AINTL (zones), ^AFMPT and ^ATOPT (points) and ^AFLAGS (handling words such as DIR,
// KFS, TFS). A stored netmail's header holds only net and node; these lines give the
// rest of the two addresses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"

namespace zv {

struct netmail_kludges {
  // From "^AINTL <dest zone:net/node> <orig zone:net/node>"; empty when the text has
  // none, or when its two words are not both full addresses.
  std::optional<ftn_address> intl_dest, intl_orig;
  int16_t fmpt = 0, topt = 0;      // points of the sender and the addressee, 0 for none
  std::vector<std::string> flags;  // the words of every ^AFLAGS line, upper-cased

  bool has_flag(std::string_view word) const;
};

// Reads the control lines (lines that begin with ^A, ended by CR or LF) of a message
// text. The first line of each kind counts; a line whose value cannot be read is as if
// it were not there. Never reads past the text.
netmail_kludges read_netmail_kludges(std::string_view text);

// The control lines of a netmail written here from `orig` to `dest`, each ended by CR:
// "^AINTL <dest> <orig>" (zone:net/node) when `with_intl`, then "^AFMPT" and "^ATOPT" for
// the ends that are points.
std::string netmail_kludge_lines(const ftn_address& orig, const ftn_address& dest,
                                 bool with_intl);

}  // namespace zv
