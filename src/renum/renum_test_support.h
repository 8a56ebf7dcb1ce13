// Shared set-up of the RENUM tests: a scratch board directory, message files built from
// a few fields, and a command context whose disk may fail on cue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "ftn/msg_header.h"
#include "renum/renum_list.h"
#include "run/context.h"
#include "testing/fault_disk.h"
#include "testing/rooted_disk.h"
#include "testing/test_support.h"

namespace zv::renum_testing {

struct msg_spec {
  int number;
  uint16_t attribute = 0;
  int16_t reply_to = 0;
  int16_t next_reply = 0;
  std::string date = "05 Jan 26 14:07:09";
};

// A message file: header with the given fields (subject "orig N") and a short text.
std::string message_bytes(const msg_spec& m);

// A USER.BBS record with the given (area, last read) slots, the other slots unused (area
// -1); every other byte is `fill`.
std::string user_record(std::vector<std::pair<int16_t, int16_t>> slots, char fill = 'u');
// The last-read value of slot `slot` of record `record` of a user list's bytes.
int16_t slot_value(const std::string& file, size_t record, int slot);

class renum_fixture {
 public:
  renum_fixture();

  testing_support::scratch_dir tmp;
  rooted_disk home{tmp.path()};  // the board directory is its current one
  fault_disk faults;             // on home
  session_state session;
  command_context ctx;

  std::string area(const std::string& name = "AREA");  // makes and returns a directory
  void put(const std::string& dir, const msg_spec& m);
  void put_all(const std::string& dir, const std::vector<msg_spec>& ms);
  msg_header header(const std::string& dir, int number);
  // The message numbers present in dir, ascending.
  std::vector<int> numbers(const std::string& dir);
  // The original number (from the subject) of message n in dir; -1 when missing.
  int origin(const std::string& dir, int number);
  // SYSTEMn.BBS (n 0: SYSTEM.BBS) in the board directory naming dir.
  void system_file(int n, const std::string& dir, size_t size = 206);
  // RENUM's state with dir selected (its base open); the board directory stays the
  // current one.
  renum_state state_for(const std::string& dir);
  // state_for, then pass 1 over dir with -Q switched on (and left on): the pass tests
  // look at the progress lines of the pass under test only.
  renum_state scan_quietly(const std::string& dir);
};

// One area of the scratch board and RENUM's list for it.
struct area_run {
  renum_fixture fx;
  std::string dir = fx.area();
  renum_state st;
};

}  // namespace zv::renum_testing
