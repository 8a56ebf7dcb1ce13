// Tossing one packet: every message into the netmail directory, its echomail area, the
// ROUTETHRU area or the BAD_MSGS area.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/mailer_config.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "import/import_run.h"

namespace zv {

enum class toss_result {
  processed,  // the sweep deletes the packet
  rejected,   // the sweep keeps it under a .BAD name
  outgoing,   // from this system to another one (is_outgoing_packet): the caller decides
};

// The packet password test: true when the packet may be tossed. Only packets addressed
// to one of our addresses are tested, against every password entry of the maker.
bool packet_password_ok(const pkt_header& h, const mailer_config& cfg, const area_table& areas);

// Tosses the packet at `path`. `sender` is the system the packet came from when it was
// unpacked from an ARCmail archive; for a loose packet the maker named in its header is
// taken. A packet that ends early is processed (the messages before the end are
// stored). A packet that holds invalid data is rejected after the messages before the
// fault are stored, so that it is kept with the messages after it; so is a packet of
// which a message could not be stored.
toss_result toss_packet(import_run& run, const std::string& path,
                        std::optional<net_node> sender = std::nullopt);

// Stores a message under counter + 1 in `base` and raises the counter; messages not
// addressed to one of our addresses get the In transit bit and lose the file attach
// and request bits. A failure is reported ("Message lost") and false returned; the
// number stays used.
bool write_mail_message(import_run& run, msg_header h, std::string_view text,
                        message_base& base, int& counter);
// Stores a message into a special area (ROUTETHRU, BAD_MSGS) under its next number,
// as write_mail_message does.
bool write_to_area(import_run& run, const msg_header& h, std::string_view text, int area);

// The received header of a packed message: its strings and fields, the attribute as
// the netmail area keeps it, and the date converted.
msg_header received_header(const import_run& run, const packed_msg& m);

}  // namespace zv
