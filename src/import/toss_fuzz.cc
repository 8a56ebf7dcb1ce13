// Fuzzes the tosser: each input is tossed as a packet into a small system on a disk in
// memory (netmail directory, one echomail area, BAD_MSGS; the node 100/1 or its point
// .5), which is emptied again afterwards. Every message stored must be a whole header
// plus text; nothing may crash.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "base/fatal.h"
#include "config/area_table.h"
#include "config/mailer_config.h"
#include "import/toss_packet.h"
#include "msgstore/msg_dir.h"
#include "run/context.h"
#include "testing/memory_disk.h"

namespace {

void put(zv::disk& fs, const std::string& path, const std::string& bytes) {
  auto f = fs.open(path, zv::open_mode::create_replace);
  if (!f || !f->write(bytes) || !f->close()) __builtin_trap();
}

void empty_dir(zv::disk& fs, const std::string& dir) {
  for (const auto& e : fs.list(dir + "/*.*", zv::ATTR_NORMAL))
    if (!fs.remove(dir + "/" + e.name)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zv::memory_disk fs;
  static const bool ready = [&] {
    for (const char* d : {"/MAIL", "/ECHO", "/BAD"})
      if (!fs.make_directory(d)) __builtin_trap();
    put(fs, "/CONFIG.DOG", "NET 100\r\nNODE 100/1\r\nMAIL MAIL\r\nFILES MAIL\r\n");
    put(fs, "/AREAS.BBS",
        "Fuzz ! Sysop\r\n-PASSWORD 100/3 SECRET\r\nECHO FIDO 100/2\r\nBAD BAD_MSGS\r\n");
    return std::freopen("/dev/null", "w", stdout) != nullptr;  // log lines go nowhere
  }();
  (void)ready;
  put(fs, "X.PKT", std::string(reinterpret_cast<const char*>(data), size));
  zv::session_state session;
  zv::command_context ctx(fs, session);
  zv::read_mailer_config(ctx);
  // Every fifth input is tossed at a point of the same node (1:100/1.5), for which the
  // messages naming 100/1 are its boss's.
  if (size % 5 == 0) ctx.config.addresses = {zv::ftn_address{1, 100, 1, 5}};
  if (!zv::read_areas_file(ctx, "AREAS.BBS")) __builtin_trap();
  zv::import_run run(ctx);
  run.opts.date_mode = size % 2 ? 1 : 0;
  run.opts.kill_null = size % 3 == 0;
  run.opts.dups_window = 16;
  try {
    zv::toss_packet(run, "X.PKT");
  } catch (const zv::fatal_exit&) {
  }
  for (const char* d : {"MAIL", "ECHO", "BAD"}) {
    for (const auto& e : zv::find_entry_size(fs, std::string(d) + "/*.MSG"))
      if (e.size < zv::MSG_HEADER_SIZE) __builtin_trap();  // never half a message
    empty_dir(fs, d);
  }
  return 0;
}
