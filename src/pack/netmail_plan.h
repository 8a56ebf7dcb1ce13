// What PACK decides for one stored netmail message, before anything is written: where
// it comes from and goes to, whether it is for this system, which node's packet takes
// it and in which flavour. Pure functions, so that each decision can be tested alone.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "config/netmail_routes.h"
#include "ftn/address.h"
#include "ftn/bso_names.h"
#include "ftn/msg_header.h"
#include "ftn/netmail_kludges.h"

namespace zv {

// The system's own addresses and the nodes it reaches directly.
struct pack_view {
  const mailer_config* config = nullptr;
  std::vector<ftn_address> links;  // areas-file links, -DIRECT= nodes, route targets
  const netmail_settings* settings = nullptr;
  const area_table* areas = nullptr;  // for the 4D address a point of the fakenet way shows
  int16_t primary_zone() const { return config->primary_zone(); }
  bool is_own(const ftn_address& a) const { return config->is_own(a); }
  // The own address a packet for `hop` is sent from, as the network knows it.
  ftn_address own_towards(const ftn_address& hop) const {
    ftn_address own = config->address_towards(hop);
    return areas ? public_address(own, *areas, *config) : own;
  }
};

struct netmail_ends {
  ftn_address orig, dest;
};

// Sender and addressee: zones from the INTL line (the header's net and node where there
// is none, in the primary zone), points from FMPT and TOPT.
netmail_ends read_netmail_ends(const msg_header& h, const netmail_kludges& k, int16_t primary_zone);

// Crash (attribute bit) gives crash, Hold hold, ^AFLAGS DIR or IMM direct; Hold wins over
// Crash, Crash over Direct; nothing of these: normal.
bso_flavour netmail_flavour(uint16_t attribute, const netmail_kludges& k);

// The node whose packet carries netmail for `dest`: the destination itself when it is a
// direct link; a point's boss node when that is one (and the boss is not this system);
// otherwise what the routes say, and for a system that is a point its boss node. None
// for mail to this system, when nothing reaches it, or when the way leads back here.
std::optional<ftn_address> next_hop(const pack_view& v, const ftn_address& dest);

// An ARCmail attach message of EXPORT's attach mode ("ARCmail" to "SysOp", File
// attached and Local): its archive is EXPORT's business, and marking it Sent would let
// EXPORT empty an archive nobody has sent.
bool is_arcmail_attach(const msg_header& h);

// The files a file-attach message names: the words of its subject.
std::vector<std::string> attached_names(const msg_header& h);

// The FLO line prefix for an attached file: "^" deletes it after sending (^AFLAGS KFS),
// "#" truncates it (TFS), "" leaves it.
std::string_view flow_prefix(const netmail_kludges& k);

// What a packed message keeps of the stored attribute: the bits that mean something to
// the systems after this one (not Sent, Local, In transit, Kill/sent, Orphan, Received).
constexpr uint16_t PACKED_NETMAIL_KEEP = MSG_PRIVATE | MSG_CRASH | MSG_FILE_ATTACHED | MSG_HOLD |
                                         MSG_FILE_REQUEST | MSG_RETURN_RECEIPT_REQUEST |
                                         MSG_IS_RETURN_RECEIPT | MSG_AUDIT_REQUEST |
                                         MSG_FILE_UPDATE_REQUEST;

// The packed message for one stored netmail, as bytes for a packet. Netmail gets an
// INTL line when it has none and a Via line naming `via` (this system) and `stamp`
// ("@YYYYMMDD.HHMMSS Zelvanor V3.31P"); echomail (EXPORT's netmail output) goes as it is
// stored. A file attach carries the bare file names in its subject.
std::string packed_netmail(const msg_header& h, std::string_view text, const netmail_ends& ends,
                           const ftn_address& via, std::string_view stamp);

}  // namespace zv
