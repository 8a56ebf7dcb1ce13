/*
 * Builds message files and user records byte by byte, puts them in a scratch directory and reads
 * the results back as fields. Each message carries its first number in its subject, so origin can
 * tell which message a renamed file holds. The set-up files are written directly, not through the
 * fixture's fault disk, while the base under test is opened through ctx and so meets the faults a
 * test asks for.
 */
#include "renum/renum_test_support.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/bytes.h"
#include "config/config_test_support.h"
#include "config/mailer_config.h"
#include "platform/disk.h"
#include "renum/kill_passes.h"
#include "renum/user_list.h"

namespace zv::renum_testing {

using testing_support::read_file;
using testing_support::write_file;

std::string message_bytes(const msg_spec& m) {
  msg_header h;
  set_field(h.from_user, "Alice");
  set_field(h.to_user, "Bob");
  set_field(h.subject, "orig " + std::to_string(m.number));
  // A date longer than the field is cut to fit; a shorter one leaves the rest of the field as it
  // was.
  std::memcpy(h.date_time, m.date.data(), std::min(m.date.size(), sizeof h.date_time));
  h.attribute = m.attribute;
  h.reply_to = m.reply_to;
  h.next_reply = m.next_reply;
  std::string out(MSG_HEADER_SIZE, '\0');
  encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(reinterpret_cast<uint8_t*>(out.data()),
                                                       MSG_HEADER_SIZE));
  return out + "Some text\r";
}

std::string user_record(std::vector<std::pair<int16_t, int16_t>> slots, char fill) {
  std::string rec(USER_RECORD_SIZE, fill);
  auto* p = reinterpret_cast<uint8_t*>(rec.data());
  // A slot is four bytes, the area and then the last-read number. Only the area half is set to -1
  // here; the other half keeps the fill until a given pair overwrites it. At most USER_SLOTS pairs
  // fit.
  for (int k = 0; k < USER_SLOTS; ++k) put_i16(p + USER_SLOTS_OFFSET + 4 * k, -1);
  for (size_t k = 0; k < slots.size(); ++k) {
    put_i16(p + USER_SLOTS_OFFSET + 4 * k, slots[k].first);
    put_i16(p + USER_SLOTS_OFFSET + 4 * k + 2, slots[k].second);
  }
  return rec;
}

int16_t slot_value(const std::string& file, size_t record, int slot) {
  return get_i16(reinterpret_cast<const uint8_t*>(file.data()) + record * USER_RECORD_SIZE +
                 USER_SLOTS_OFFSET + 4 * slot + 2);
}

// The members are built in declaration order, so home exists before faults wraps it, and faults
// and session before ctx refers to them.
renum_fixture::renum_fixture() : faults(home), ctx(faults, session) {}

std::string renum_fixture::area(const std::string& name) {
  std::string d = tmp / name;
  testing_support::make_dirs(d);
  return d;
}

void renum_fixture::put(const std::string& dir, const msg_spec& m) {
  write_file(message_path(dir, m.number), message_bytes(m));
}

void renum_fixture::put_all(const std::string& dir, const std::vector<msg_spec>& ms) {
  for (const auto& m : ms) put(dir, m);
}

msg_header renum_fixture::header(const std::string& dir, int number) {
  msg_header h;
  read_header(system_disk(), message_path(dir, number), h);
  return h;
}

std::vector<int> renum_fixture::numbers(const std::string& dir) {
  std::vector<int> out;
  for (const auto& n : testing_support::list_names(dir)) {
    // The conversion stops at the dot, giving 12 for "12.MSG"; a .MSG name that starts with no
    // number would throw.
    if (n.size() > 4 && n.substr(n.size() - 4) == ".MSG") out.push_back(std::stoi(n));
  }
  std::sort(out.begin(), out.end());
  return out;
}

int renum_fixture::origin(const std::string& dir, int number) {
  std::string bytes = read_file(message_path(dir, number));
  if (bytes.size() < MSG_HEADER_SIZE) return -1;
  int v = -1;
  // The subject starts at byte 72. When it does not read "orig N", v keeps its -1.
  std::sscanf(bytes.c_str() + 72, "orig %d", &v);
  return v;
}

void renum_fixture::system_file(int n, const std::string& dir, size_t size) {
  std::string rec = config_testing::system_bbs(dir + "/");
  // Cuts the record short or pads it with zero bytes, so a test can choose the file's length.
  rec.resize(size);
  write_file(tmp / system_file_name(n), rec);
}

renum_state renum_fixture::state_for(const std::string& dir) {
  renum_state st;
  st.base = open_base(ctx, dir);
  return st;
}

renum_state renum_fixture::scan_quietly(const std::string& dir) {
  renum_state st = state_for(dir);
  st.opts.quiet = true;
  scan_area(st);
  return st;
}

}  // namespace zv::renum_testing
