// The steps of writing one new message, shared by POST and by AREAFIX (which posts a
// request to an uplink's robot). Each step that fails prints its console line and ends the
// run with fatal_exit{exit_code::failed}, as the commands' own failures do.
#pragma once

#include <string>

#include "ftn/address.h"
#include "run/context.h"

namespace zv {

// What the command line asks for.
struct post_args {
  std::string areas_file = "AREAS.BBS";
  std::string area;         // an area word, or "" for netmail
  std::string destination;  // the netmail address as given, for netmail
  std::string from, to, subject, input;
  bool has_subject = false;
  bool is_private = false;
};

// Where the message goes: the base's directory, its name on the console, and the
// addresses of the header.
struct post_place {
  bool netmail = false;
  std::string dir;
  std::string shown;  // the area's tag, or MAIL
  ftn_address own, dest;
};

// What was written.
struct posted_message {
  int number = 0;
  std::string number_text;  // as a console line names it after the area ("12.MSG", "#12")
  std::string sender, addressee;
};

// Reads the areas file `areas_file` into ctx.areas; a file that cannot be read ends the run.
void read_post_areas_file(command_context& ctx, const std::string& areas_file);

// The area or netmail address of `a` resolved; an unknown area, a directory that is no
// area's or an address that cannot be read ends the run.
post_place resolve_post_place(command_context& ctx, const post_args& a);

// The text of the message from a.input (a file; "" or "-": standard input), stored as a
// reader expects it (stored_text); a text that cannot be read or is too long ends the run.
std::string text_of_input(command_context& ctx, const post_args& a);

// A field value holding a control character (an escape sequence, a line end) ends the run:
// names and the subject reach every reader's screen as they are.
void refuse_control_characters(const char* what, char letter, const std::string& value);

// Writes the message, with its MSGID and the kludges of messages written here, at the
// first free number after the highest; a base that cannot be written ends the run.
posted_message write_post(command_context& ctx, const post_args& a, const post_place& p,
                          const std::string& text);

}  // namespace zv
