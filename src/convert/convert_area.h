// The work of CONVERT below its console: the messages of one base copied into another of
// the other kind, the copy checked against the old base, and a base removed.
//
// Message numbers stay as they are, with one exception: a *.MSG area keeps its high
// water mark in 1.MSG, so a JAM base that has a message 1 moves every message up by one
// on its way into a *.MSG area (the reply links and the marks with them). 1.MSG of a
// *.MSG area that holds the mark is no message and is not copied. The reply links go
// as they are (Fido reply_to and next_reply are JAM's ReplyTo and Reply1st); JAM's
// ReplyNext, which *.MSG has no field for, is made from them: the answers to one
// message are chained in the order of their numbers, the one its Reply1st names first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "msgstore/message_base.h"
#include "platform/system.h"

namespace zv {

class jam_base;

// What went wrong, and where.
enum class convert_fault {
  read,       // the old base could not be read (`where` the message or file, `error`)
  write,      // the new base could not be written
  remove,     // a file of a base could not be removed
  too_large,  // a message is larger than a JAM base takes (`where` the message)
  too_high,   // the JAM base has a message numbered past what *.MSG can hold
  damaged,    // the JAM base is damaged (`where` the file, `detail` what and where)
  differs,    // the new base does not read back as the old one (`where` the message)
  changed,    // the old base changed while it was copied (`where` the base)
};

struct convert_problem {
  convert_fault fault = convert_fault::read;
  std::string where;
  int error = 0;
  std::string detail;
};

// One base to be copied into another.
struct convert_job {
  message_base* from = nullptr;
  message_base* to = nullptr;
  jam_base* jam_from = nullptr;  // `from` when it is a JAM base, else nullptr
  jam_base* jam_to = nullptr;    // `to` when it is a JAM base
  local_time start;              // the date of a marker message written
};

// What was copied.
struct convert_copy {
  std::vector<int> numbers;  // of the old base, in the order copied
  int shift = 0;             // added to each for its number in the new base
  int marks[2] = {0, 0};     // the high water marks in the new base (slots 0 and 1)
  bool ring = false;         // the duplicate ring was copied
};

// A message and its reply links, for reply_next_links.
struct thread_link {
  int number = 0;
  int reply_to = 0;   // the message it answers, 0 for none
  int reply_1st = 0;  // the first answer to it, 0 for none
};

// The ReplyNext links of `messages` (ascending numbers): pairs of a message and the next
// answer to the message it answers, for every message that has one.
std::vector<std::pair<int, int>> reply_next_links(std::span<const thread_link> messages);

// How far the messages of `from` move on their way into the other kind of base: 1 for
// a JAM base with a message 1 going into a *.MSG area, else 0.
int number_shift(const convert_job& job);

// Refuses a JAM base when it is damaged (a base not created yet is an empty one) or has
// a message that would be numbered past MAX_MESSAGE_NUMBER after `shift`.
std::optional<convert_problem> check_jam_source(jam_base& from, int shift);

// Copies every message, the marks and the duplicate ring of job.from into job.to (which
// must be empty), then the ReplyNext links when job.to is a JAM base. `copy` says what
// was copied, also when a failure stopped it.
std::optional<convert_problem> copy_base(const convert_job& job, convert_copy& copy);

// Reads the old base once more and the new one: the same messages (each as the new base
// presents what was copied: for a JAM base the Fido bytes of its JAM shape), the same
// marks, the same ring, and a sound JAM base.
std::optional<convert_problem> verify_copy(const convert_job& job, const convert_copy& copy);

// Removes the messages `numbers` of `base`, then its mark, ring and files (a *.MSG
// directory only when nothing else is left in it). A JAM base's header file goes
// first, so that a base stopped half-way is no base. The first failure stops it.
std::optional<convert_problem> remove_base(message_base& base, jam_base* jam,
                                           std::span<const int> numbers);

}  // namespace zv
