#include "arcmail/arcmail_step.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <filesystem>

#include "base/bytes.h"
#include "base/fatal.h"
#include "ftn/msg_header.h"
#include "ftn/packet_format.h"
#include "ftn/packet_header2.h"
#include "msgstore/msg_dir.h"
#include "testing/fake_clock.h"
#include "testing/fake_processes.h"
#include "testing/fault_disk.h"
#include "testing/test_support.h"

namespace zv {
namespace {

using testing_support::file_exists;
using testing_support::list_names;
using testing_support::make_dirs;
using testing_support::read_file;
using testing_support::scratch_dir;
using testing_support::write_file;

constexpr int SUNDAY = 0, MONDAY = 1, TUESDAY = 2;

// Archivers are called "ARCHIVER a ARCHIVE PACKET". The good one, a fake that starts no
// process, appends the packet to the archive and notes the packet's name in arc.log
// beside the archiver; others are shell scripts (archiver()).
void good_archiver_work(const fake_processes::call& c) {
  std::ofstream(c.argv[2], std::ios::binary | std::ios::app) << read_file(c.argv[3]);
  std::string log = std::filesystem::path(c.argv[0]).parent_path() / "arc.log";
  std::ofstream(log, std::ios::app) << c.argv[3] << "\n";
}

// A system 107/5 with its netmail directory MAIL, temporary packets in PKTS and archives
// in ARC; the step runs with the given weekday as the command's start.
class Arcmail : public ::testing::Test {
 protected:
  void SetUp() override {
    make_dirs(tmp / "MAIL");
    make_dirs(tmp / "PKTS");
    make_dirs(tmp / "ARC");
    session.config.addresses = {{1, 107, 5, 0}};
    session.config.mail_dir = tmp / "MAIL";
    session.packet_dir = tmp / "PKTS/";
    session.arcmail_dir = tmp / "ARC/";
    good_archiver.action = good_archiver_work;
    programs = &good_archiver;
  }

  // The archiver becomes a shell script, run as a process.
  void archiver(const std::string& body) {
    write_file(tmp / "arc.sh", "#!/bin/sh\n" + body + "\n");
    ::chmod((tmp / "arc.sh").c_str(), 0755);
    programs = nullptr;
  }
  void packet(const std::string& name, const std::string& bytes) {
    write_file(tmp / ("PKTS/" + name), bytes);
  }

  // Runs the step; `result` is 0, or the fatal exit code.
  std::string run(int weekday, std::vector<std::string> arc = {}, disk* fs = nullptr) {
    command_context ctx(fs ? *fs : system_disk(), session,
                        programs ? *programs : system_processes(), clock);
    arcmail_options o = opts;
    o.arc_command = arc.empty() ? std::vector<std::string>{tmp / "arc.sh", "a"} : arc;
    mail_highest = message_number_range(system_disk(), tmp / "MAIL").highest;  // as EXPORT does
    local_time start;
    start.year = 126;
    start.month = 11;
    start.day = 21 + weekday;
    start.hour = 4;
    start.minute = 30;
    start.weekday = weekday;
    ::testing::internal::CaptureStdout();
    result = 0;
    try {
      arcmail_step(ctx, session_outbound_dirs(ctx), o, mail_highest, start);
    } catch (const fatal_exit& e) {
      result = static_cast<int>(e.code);
    }
    return ::testing::internal::GetCapturedStdout();
  }

  // Runs the step on a disk whose first file creation fails: the announcement (attach
  // message or FLO file) cannot be written.
  std::string run_failing_first_create(int weekday, int create = 1) {
    fault_disk fs(system_disk());
    fs.fail_create_at = create;
    return run(weekday, {}, &fs);
  }

  msg_header header(int n) {
    msg_header h;
    read_header(system_disk(), message_path(tmp / "MAIL", n), h);
    return h;
  }
  void attach_message(int n, int16_t net, int16_t node, const std::string& subject) {
    msg_header h;
    set_field(h.from_user, "ARCmail");
    set_field(h.to_user, "SysOp");
    set_field(h.subject, subject);
    h.dest_net = net;
    h.dest_node = node;
    h.orig_net = 107;
    h.orig_node = 5;
    h.attribute = 0x0191;
    uint8_t raw[MSG_HEADER_SIZE];
    encode_header(h, std::span<uint8_t, MSG_HEADER_SIZE>(raw, MSG_HEADER_SIZE));
    write_file(message_path(tmp / "MAIL", n),
               std::string(reinterpret_cast<char*>(raw), sizeof raw));
  }

  scratch_dir tmp;
  session_state session;
  fake_clock clock;  // the packet names' stamps come from it
  arcmail_options opts;
  int result = 0;
  fake_processes good_archiver;
  process_runner* programs = nullptr;  // the archivers' runner; nullptr: the system's
  int mail_highest = 0;
};

TEST_F(Arcmail, ArchivesAreNamedByAddressDifferenceAndAnnouncedByAttachMessages) {
  packet("006b0002.FS$", "PACKET-107/2");
  packet("006c0005.FS$", "PACKET-108/5");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "PACKET-107/2");
  EXPECT_EQ(read_file(tmp / "ARC/ffff0000.MO1"), "PACKET-108/5");
  EXPECT_EQ(list_names(tmp / "PKTS"), std::vector<std::string>{})
      << "packets are deleted once archived";
  EXPECT_NE(out.find("ARCmailing to 107/2\nCreating new archive '" + tmp.path() +
                     "/ARC/00000003.MO1'and new MAIL:0001.MSG\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(mail_highest, 2);

  EXPECT_EQ(read_file(message_path(tmp / "MAIL", 1)).size(), MSG_HEADER_SIZE);
  msg_header h = header(1);
  EXPECT_EQ(field_text(h.from_user), "ARCmail");
  EXPECT_EQ(field_text(h.to_user), "SysOp");
  EXPECT_EQ(field_text(h.subject), "00000003.MO1");  // bare name: no -d
  EXPECT_EQ(field_text(h.date_time), "22 Dec 26  04:30:00");
  EXPECT_EQ(h.attribute, 0x0191);
  EXPECT_EQ(h.dest_net, 107);
  EXPECT_EQ(h.dest_node, 2);
  EXPECT_EQ(h.orig_net, 107);
  EXPECT_EQ(h.orig_node, 5);
  EXPECT_EQ(h.times_read | h.cost | h.reply_to | h.next_reply, 0);
  EXPECT_EQ(field_text(header(2).subject), "FFFF0000.MO1");
}

// An archiver that plainly makes another kind than the waiting archive's (a link's
// archiver changed while its archive waits) is not run on it: the packet waits for the
// archive to be sent, and the step goes on. An archiver of the same kind, or one whose
// name does not say its kind, adds as always.
TEST_F(Arcmail, AWaitingArchiveOfAnotherKindIsLeftToBeSent) {
  struct c {
    std::string archive;
    std::vector<std::string> archiver;
    bool added;
  };
  for (const auto& k : std::vector<c>{
           {"\x1a\x08ARC", {"zip", "-q"}, false},
           {"PK\x03\x04ZIP", {"arc", "a"}, false},
           {"\x1a\x08ARC", {"arc", "a"}, true},
           {"PK\x03\x04ZIP", {"zip", "-q"}, true},
           {"\x1a\x08ARC", {"my-packer", "a"}, true},
       }) {
    good_archiver.calls.clear();
    write_file(tmp / "ARC/00000003.MO1", k.archive);
    attach_message(1, 107, 2, "00000003.MO1");
    packet("006b0002.FS$", "PACKET");
    packet("006b0004.FS$", "OTHER");
    // The program in the scratch directory (the fake logs its work beside it); its
    // name alone tells its kind.
    std::vector<std::string> archiver = k.archiver;
    archiver[0] = tmp / archiver[0];
    std::string out = run(MONDAY, archiver);
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), k.archive + (k.added ? "PACKET" : ""))
        << k.archiver[0];
    EXPECT_EQ(file_exists(tmp / "PKTS/006b0002.FS$"), !k.added) << k.archiver[0];
    EXPECT_EQ(read_file(tmp / "ARC/00000001.MO1"), "OTHER") << "the step went on";
    EXPECT_EQ(out.find("the packet waits until the archive is sent") != std::string::npos, !k.added)
        << out;
    std::remove((tmp / "ARC/00000001.MO1").c_str());
    std::remove((tmp / "PKTS/006b0002.FS$").c_str());
  }
}

TEST_F(Arcmail, FinalPacketNamesAreEightDigitsAndNeverRepeatWithinAStep) {
  for (const char* n : {"006b0001.FS$", "006b0002.FS$", "006b0003.FS$", "006b0004.FS$"})
    packet(n, n);
  std::string out = run(MONDAY);
  ASSERT_EQ(result, 0) << out;
  std::string log = read_file(tmp / "arc.log");
  std::vector<long> stamps;
  for (size_t pos = 0; (pos = log.find("/PKTS/", pos)) != std::string::npos; pos += 6) {
    std::string name = log.substr(pos + 6, 12);
    ASSERT_EQ(name.substr(8), ".PKT") << log;
    stamps.push_back(std::stol(name.substr(0, 8)));
  }
  ASSERT_EQ(stamps.size(), 4u) << log;
  for (size_t i = 1; i < stamps.size(); ++i) EXPECT_GT(stamps[i], stamps[i - 1]) << log;
}

TEST_F(Arcmail, FinalPacketNameNeverReplacesAnExistingFile) {
  // Names for this second and the next nine are taken: the packet counts on past them.
  local_time t = clock.now_local();
  long now = ((t.day * 100L + t.hour) * 100L + t.minute) * 100L + t.second;
  for (long s = now; s < now + 10; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "PKTS/%08ld.PKT", s);
    write_file(tmp / name, "OLD");
  }
  packet("006b0002.FS$", "NEW");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "NEW");
  std::vector<std::string> names = list_names(tmp / "PKTS");
  EXPECT_EQ(names.size(), 10u);
  for (const std::string& n : names) EXPECT_EQ(read_file(tmp / ("PKTS/" + n)), "OLD") << n;
  std::string log = read_file(tmp / "arc.log");
  long used = std::stol(log.substr(log.find("/PKTS/") + 6, 8));
  EXPECT_GE(used, now + 10) << log;
}

// An archiver replaces a member of the same name: a packet given a name that the archive
// holds from an earlier run within the same seconds would take that mail with it.
TEST_F(Arcmail, FinalPacketNamesTheArchiveHoldsArePassedOver) {
  local_time t = clock.now_local();
  long now = ((t.day * 100L + t.hour) * 100L + t.minute) * 100L + t.second;
  std::string held;
  for (long s = now; s < now + 5; ++s) {
    char name[32];
    std::snprintf(name, sizeof name, "hdr%08ld.pkt;", s);  // names in any case
    held += name;
  }
  write_file(tmp / "ARC/00000003.MO1", held);
  attach_message(1, 107, 2, "00000003.MO1");
  packet("006b0002.FS$", "NEW");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), held + "NEW");
  std::string log = read_file(tmp / "arc.log");
  long used = std::stol(log.substr(log.find("/PKTS/") + 6, 8));
  EXPECT_GE(used, now + 5) << log;
}

// The number chosen for a new attach message was taken meanwhile (a netmail that a
// writer outside the lock stored there): the attach message takes the next free number.
TEST_F(Arcmail, NewAttachMessageNeverReplacesAMessageStoredSince) {
  command_context ctx(system_disk(), session);
  local_time start;
  arcmail_work w(ctx, session_outbound_dirs(ctx), opts, mail_highest, start);
  write_file(message_path(tmp / "MAIL", 1), std::string(MSG_HEADER_SIZE, 'N') + "netmail");
  write_attach(w, 1, 107, 2, "00000003.MO1");
  EXPECT_EQ(read_file(message_path(tmp / "MAIL", 1)),
            std::string(MSG_HEADER_SIZE, 'N') + "netmail");
  EXPECT_EQ(field_text(header(2).subject), "00000003.MO1");
  EXPECT_EQ(mail_highest, 2);
  // The node's own attach message of that number is written again in place.
  write_attach(w, 2, 107, 2, "00000003.MO2");
  EXPECT_EQ(field_text(header(2).subject), "00000003.MO2");
  EXPECT_EQ(list_names(tmp / "MAIL"), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

// A node whose mailer session is on (its busy flag in the outbound) keeps its packet for
// the next run; the others are bundled as usual.
TEST_F(Arcmail, BusyNodeKeepsItsPacketForTheNextRun) {
  packet("006b0002.FS$", "TWO;");
  packet("006b0003.FS$", "THREE;");
  write_file(tmp / "ARC/006b0002.bsy", "");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Node 107/2 is busy ('" + tmp.path() + "/ARC/006b0002.bsy')"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(tmp / "PKTS/006b0002.FS$"), "TWO;");
  EXPECT_FALSE(file_exists(tmp / "ARC/00000003.MO1"));
  EXPECT_EQ(read_file(tmp / "ARC/00000002.MO1"), "THREE;");
  (void)system_disk().remove(tmp / "ARC/006b0002.bsy");
  out = run(MONDAY);
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "TWO;") << out;
}

TEST_F(Arcmail, SecondRunOfTheDayAddsToTheWaitingArchiveAndRewritesItsAttachMessage) {
  packet("006b0002.FS$", "ONE;");
  run(MONDAY);
  packet("006b0002.FS$", "TWO;");
  opts.attach_attr = MSG_CRASH;
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Adding to archive '" + tmp.path() +
                     "/ARC/00000003.MO1' for node 107/2 (MAIL:0001.MSG)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "ONE;TWO;");
  EXPECT_EQ(header(1).attribute, 0x0193);
  EXPECT_FALSE(file_exists(message_path(tmp / "MAIL", 2)));
  EXPECT_EQ(list_names(tmp / "MAIL"), std::vector<std::string>{"1.MSG"})
      << "no scratch file is left";
}

TEST_F(Arcmail, SentArchiveIsZappedThenReplacedByTheNextSequenceCharacter) {
  write_file(tmp / "ARC/00000003.MO1", "SENT");  // its attach message is gone: sent
  std::string out = run(MONDAY);
  EXPECT_NE(out.find("Zapping sent ARCmail to 0 length\nArchive '" + tmp.path() +
                     "/ARC/00000003.MO1' to 107/2 sent, zapping\nNo packets generated\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "");
  ASSERT_TRUE(file_exists(tmp / "ARC/00000003.MO1")) << "the empty archive stays as the marker";

  packet("006b0002.FS$", "NEW");
  out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Deleting SENT archive '" + tmp.path() +
                     "/ARC/00000003.MO1' creating new MAIL:0001.MSG\n"),
            std::string::npos)
      << out;
  EXPECT_FALSE(file_exists(tmp / "ARC/00000003.MO1"));
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO2"), "NEW");
  EXPECT_EQ(field_text(header(1).subject), "00000003.MO2");
}

TEST_F(Arcmail, SentArchiveOfAnotherDayIsDeletedAndTheNewOneTakesTodaysName) {
  write_file(tmp / "ARC/00000003.MO2", "SENT");
  packet("006b0002.FS$", "NEW");
  std::string out = run(TUESDAY);
  EXPECT_NE(out.find("Archive '" + tmp.path() + "/ARC/00000003.MO2' to 107/2 sent, deleting\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(list_names(tmp / "ARC"), std::vector<std::string>{"00000003.TU1"});
}

TEST_F(Arcmail, SequenceCharacters) {
  struct row {
    char from;
    bool zap_numeric_only;
    char to;
  } rows[] = {{'1', true, '2'}, {'9', true, '0'}, {'0', true, 'A'}, {'0', false, '1'},
              {'A', true, 'B'}, {'Z', true, '1'}, {'z', true, '1'}, {'m', true, 'N'}};
  for (const row& r : rows)
    EXPECT_EQ(next_sequence(r.from, r.zap_numeric_only), r.to)
        << r.from << " " << r.zap_numeric_only;
  EXPECT_EQ(weekday_extension(SUNDAY), "SU1");
  EXPECT_EQ(weekday_extension(6), "SA1");

  // A sent archive at sequence 0 is followed by A, or by 1 after EXPORT -b.
  for (bool zap : {true, false}) {
    write_file(tmp / "ARC/00000003.MO0", "");
    packet("006b0002.FS$", "P");
    opts.zap_numeric_only = zap;
    run(MONDAY);
    EXPECT_EQ(list_names(tmp / "ARC"),
              std::vector<std::string>{zap ? "00000003.MOA" : "00000003.MO1"});
    std::remove((tmp / (zap ? "ARC/00000003.MOA" : "ARC/00000003.MO1")).c_str());
    std::remove(message_path(tmp / "MAIL", 1).c_str());
  }
}

TEST_F(Arcmail, CleanupTouchesOnlyArchiveNamesThatAreNotWaiting) {
  struct row {
    const char* name;
    bool zap_numeric_only;
    bool cleaned;
  } rows[] = {
      {"00000003.MO1", true, true},  {"00000003.mo1", true, true},  {"0000FFFD.MO1", true, true},
      {"00000004.MO1", true, false},  // its attach message waits
      {"0000003.MO1", true, false},  {"0000000g.MO1", true, false}, {"000000033.MO1", true, false},
      {"00000003.MOA", true, false}, {"00000003.MOA", false, true}, {"00000003.MO_", false, false},
  };
  attach_message(7, 107, 1, "00000004.MO1");
  for (const row& r : rows) {
    write_file(tmp / ("ARC/" + std::string(r.name)), "DATA");
    opts.zap_numeric_only = r.zap_numeric_only;
    std::string out = run(MONDAY);
    EXPECT_EQ(read_file(tmp / ("ARC/" + std::string(r.name))), r.cleaned ? "" : "DATA")
        << r.name << "\n"
        << out;
    std::remove((tmp / ("ARC/" + std::string(r.name))).c_str());
  }
}

TEST_F(Arcmail, SubjectNamesTheDirectoryWhenEXPORTWasGivenOne) {
  opts.arc_default_dir = false;
  packet("006b0002.FS$", "P");
  run(MONDAY);
  std::string want = tmp / "ARC/00000003.MO1";
  for (char& c : want) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  EXPECT_EQ(field_text(header(1).subject), want);
}

// Every way the archiver can fail leaves the packet under its temporary name and ends
// the command with 3; nothing is announced and the next packet is not touched. The
// archiver's line says why it failed.
TEST_F(Arcmail, ArchiverFailuresKeepThePacket) {
  struct row {
    run_result end;
    bool makes_empty_archive;
    const char* reason;  // nullptr: the errorlevel line alone
    int errorlevel;
  } rows[] = {
      {fake_processes::exited(1), false, nullptr, 1},
      {fake_processes::exited(7), false, nullptr, 7},
      {fake_processes::signaled(9), false, "Archiver 'ARC' was ended by a signal (9, Killed)\n",
       -1},
      {fake_processes::timed_out(), false,
       "Archiver 'ARC' ran longer than 1 seconds and was stopped\n", -1},
      {fake_processes::not_started(ENOENT), false,
       "Archiver 'ARC' could not be started: No such file or directory\n", -1},
      {fake_processes::not_started(EACCES), false,
       "Archiver 'ARC' could not be started: Permission denied\n", -1},
      {fake_processes::exited(0), false, "Archiver 'ARC' did not add", 0},
      {fake_processes::exited(0), true, "Archiver 'ARC' did not add", 0},  // made but empty
  };
  session.settings.archiver_timeout = 1;
  for (const row& r : rows) {
    packet("006b0002.FS$", "FIRST");
    packet("006b0003.FS$", "SECOND");
    fake_processes fake;
    fake.answer = r.end;
    if (r.makes_empty_archive)
      fake.action = [](const fake_processes::call& c) { write_file(c.argv[2], ""); };
    programs = &fake;
    std::string out = run(MONDAY, {"ARC", "a"});
    programs = &good_archiver;
    std::string name = program_end_text(r.end, 1);
    EXPECT_EQ(result, 3) << name << "\n" << out;
    ASSERT_EQ(fake.calls.size(), 1u) << name;
    const std::vector<std::string>& argv = fake.calls[0].argv;  // the packet's final name
    ASSERT_EQ(argv.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 3),
              (std::vector<std::string>{"ARC", "a", tmp / "ARC/00000003.MO1"}));
    EXPECT_TRUE(argv[3].starts_with(tmp / "PKTS/") && argv[3].ends_with(".PKT")) << argv[3];
    EXPECT_EQ(fake.calls[0].timeout_seconds, 1);
    char want[512];
    std::snprintf(want, sizeof want, "Errorlevel %d for ARCmail of '%s' - exiting\n", r.errorlevel,
                  (tmp / "PKTS/006b0002.FS$").c_str());
    EXPECT_NE(out.find(want), std::string::npos) << name << "\n" << out;
    if (r.reason) {
      EXPECT_NE(out.find(r.reason), std::string::npos) << name << "\n" << out;
    } else {
      EXPECT_EQ(out.find("Archiver"), std::string::npos) << name << "\n" << out;
    }
    EXPECT_EQ(list_names(tmp / "PKTS"), (std::vector<std::string>{"006b0002.FS$", "006b0003.FS$"}))
        << name;
    EXPECT_EQ(read_file(tmp / "PKTS/006b0002.FS$"), "FIRST");
    EXPECT_FALSE(file_exists(message_path(tmp / "MAIL", 1))) << name;
    std::remove((tmp / "ARC/00000003.MO1").c_str());
  }
}

TEST_F(Arcmail, AttachMessageThatCannotBeWrittenKeepsThePacket) {
  packet("006b0002.FS$", "P");
  std::string out = run_failing_first_create(MONDAY);
  EXPECT_EQ(result, 2);
  EXPECT_NE(out.find("\n'" + message_path(tmp / "MAIL", 1) +
                     "' could not be opened for file attach: Input/output error - exiting\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(list_names(tmp / "PKTS"), std::vector<std::string>{"006b0002.FS$"});
  EXPECT_EQ(list_names(tmp / "MAIL"), std::vector<std::string>{});
  EXPECT_TRUE(list_names(tmp / "ARC").empty());

  // The next run makes the archive again, with its attach message.
  out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "P");
  EXPECT_EQ(field_text(header(1).subject), "00000003.MO1");
}

// A run killed after giving a packet its final name and before deleting it leaves it in
// the packet directory: the next run bundles it (under a new final name) and announces
// its archive. Packets of another maker or of another name are left alone.
TEST_F(Arcmail, PacketLeftUnderItsFinalNameIsBundledByTheNextRun) {
  auto packet_from = [](int16_t orig_node, int16_t dest_node) {
    pkt_header h;
    h.orig_net = h.dest_net = 107;
    h.orig_node = orig_node;
    h.dest_node = dest_node;
    uint8_t raw[PKT_HEADER_SIZE];
    encode_pkt_header(h, std::span<uint8_t, PKT_HEADER_SIZE>(raw, PKT_HEADER_SIZE));
    return std::string(reinterpret_cast<char*>(raw), sizeof raw) + std::string(2, '\0');
  };
  const std::string ours = packet_from(5, 2);
  packet("21043000.PKT", ours);
  packet("21043001.PKT", packet_from(9, 2));  // made by another system
  packet("2104300.PKT", ours);                // not a final name
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Packet '" + tmp.path() +
                     "/PKTS/21043000.PKT' was left by an earlier run - bundling it\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(list_names(tmp / "PKTS"), (std::vector<std::string>{"2104300.PKT", "21043001.PKT"}));
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), ours);
  EXPECT_EQ(field_text(header(1).subject), "00000003.MO1");
}

// A killed run left a packet under its final name before the archiver ran; the next run
// has new mail for the same node. The archive that the leftover goes into is waiting
// (its attach message was just written): the new packet is added to it, not taken for
// a sent archive that is deleted with the leftover's mail. In FLO mode alike.
TEST_F(Arcmail, LeftoverPacketAndNewMailShareOneWaitingArchive) {
  for (bool flo : {false, true}) {
    for (const char* d : {"MAIL", "PKTS", "ARC"}) {
      std::filesystem::remove_all(tmp / d);
      make_dirs(tmp / d);
    }
    opts.outbound_arcmail = flo;
    pkt_header h;
    h.orig_net = h.dest_net = 107;
    h.orig_node = 5;
    h.dest_node = 2;
    uint8_t raw[PKT_HEADER_SIZE];
    encode_pkt_header(h, std::span<uint8_t, PKT_HEADER_SIZE>(raw, PKT_HEADER_SIZE));
    const std::string left = std::string(reinterpret_cast<char*>(raw), sizeof raw) + "LEFT";
    packet("21043000.PKT", left);
    packet("006b0002.FS$", "NEW");
    std::string out = run(MONDAY);
    EXPECT_EQ(result, 0) << out;
    EXPECT_EQ(out.find("Deleting"), std::string::npos) << flo << "\n" << out;
    EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), left + "NEW") << flo << "\n" << out;
    EXPECT_TRUE(list_names(tmp / "PKTS").empty()) << flo;
    if (!flo) {
      EXPECT_EQ(list_names(tmp / "MAIL"), (std::vector<std::string>{"1.MSG"}));
      EXPECT_EQ(field_text(header(1).subject), "00000003.MO1");
    }
  }
}

TEST_F(Arcmail, TemporaryNamesThatNameNoNodeAreLeftAlone) {
  packet("junk.FS$", "J");
  packet("0064zz02.FS$", "Z");
  packet("006b0002.FS$", "P");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(
      out.find("'" + tmp.path() + "/PKTS/0064zz02.FS$' is not named for a node - left alone\n"),
      std::string::npos)
      << out;
  EXPECT_EQ(list_names(tmp / "PKTS"), (std::vector<std::string>{"0064zz02.FS$", "junk.FS$"}));
  EXPECT_EQ(read_file(tmp / "ARC/00000003.MO1"), "P");
}

TEST_F(Arcmail, AttachListHoldsEveryWaitingAttachMessage) {
  // 150 waiting attach messages (more than the historical 100), and messages that are not
  // waiting attach messages: truncated, from someone else, to ourselves, not Local.
  for (int i = 1; i <= 150; ++i) attach_message(i, 107, static_cast<int16_t>(1000 + i), "X");
  attach_message(151, 107, 2, "00000003.MO1");
  std::string full = read_file(message_path(tmp / "MAIL", 151));
  write_file(message_path(tmp / "MAIL", 151), full.substr(0, 100));
  attach_message(152, 107, 3, "X");
  msg_header h = header(152);
  set_field(h.from_user, "Somebody");
  rewrite_header(system_disk(), message_path(tmp / "MAIL", 152), h);
  attach_message(153, 107, 5, "X");
  attach_message(154, 107, 4, "X");
  h = header(154);
  h.attribute = 0x0091;
  rewrite_header(system_disk(), message_path(tmp / "MAIL", 154), h);

  command_context ctx(system_disk(), session);
  int highest = 154;
  arcmail_work w(ctx, session_outbound_dirs(ctx), arcmail_options{}, highest, local_time{});
  ::testing::internal::CaptureStdout();
  collect_attach_messages(w);
  collect_attach_messages(w);  // once per command
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "Scanning for old ARCmail\n");
  ASSERT_EQ(w.attach_list.size(), 150u);
  EXPECT_EQ(w.arcmail_count, 150);
  EXPECT_EQ(w.attach_list.back().node, 1150);
  EXPECT_EQ(w.attach_list.back().number, 150);

  // An archive whose attach message is entry 140 is still waiting.
  write_file(tmp / "ARC/0000fb8b.MO1", "OLD;");  // 107/5 - 107/1146
  packet("006b047a.FS$", "NEW;");
  out = run(MONDAY);
  EXPECT_NE(out.find("(MAIL:0146.MSG)"), std::string::npos) << out;
  EXPECT_EQ(read_file(tmp / "ARC/0000fb8b.MO1"), "OLD;NEW;");
}

// Announcing in FLO files: the Binkley-style outbound holds packets, archives and FLO
// files in one directory.
class ArcmailFlo : public Arcmail {
 protected:
  void SetUp() override {
    Arcmail::SetUp();
    make_dirs(tmp / "OUT");
    session.packet_dir = tmp / "OUT/";
    session.arcmail_dir = tmp / "OUT/";
    opts.outbound_arcmail = true;
  }
  void packet(const std::string& name, const std::string& bytes) {
    write_file(tmp / ("OUT/" + name), bytes);
  }
};

// The node's busy flag is up while its archive and FLO file change, so that binkd never
// sends a file being written, and down again afterwards. binkd's own flag keeps the
// node's packet waiting; one that a killed zv left (its process is gone) is taken over.
TEST_F(ArcmailFlo, BusyFlagIsHeldWhileTheNodeChanges) {
  archiver("[ -f \"$(dirname \"$2\")/006b0002.bsy\" ] || exit 7; cat \"$3\" >> \"$2\"");
  struct c {
    const char* name;
    const char* flag;  // nullptr: none before the run
    bool bundled;
  } cases[] = {
      {"no flag", nullptr, true},
      {"binkd's flag", "1234 binkd\n", false},
      {"a killed zv's flag", "zv EXPORT 999999\n", true},
  };
  for (const c& k : cases) {
    std::filesystem::remove_all(tmp / "OUT");
    make_dirs(tmp / "OUT");
    packet("006b0002.FS$", "P");
    if (k.flag) write_file(tmp / "OUT/006b0002.bsy", k.flag);
    std::string out = run(MONDAY);
    EXPECT_EQ(result, 0) << k.name << "\n" << out;
    EXPECT_EQ(file_exists(tmp / "OUT/00000003.MO1"), k.bundled) << k.name << "\n" << out;
    EXPECT_EQ(file_exists(tmp / "OUT/006b0002.FS$"), !k.bundled) << k.name;
    EXPECT_EQ(file_exists(tmp / "OUT/006b0002.bsy"), !k.bundled) << k.name;
  }
}

TEST_F(ArcmailFlo, NewArchiveGetsOneFloLineWithItsAbsolutePathUntilItIsSent) {
  packet("006b0002.FS$", "ONE;");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Creating new archive '" + tmp.path() + "/OUT/00000003.MO1'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Scanning for old ARCmail"), std::string::npos)
      << "no attach messages in FLO mode";
  const std::string line = "#" + tmp.path() + "/OUT/00000003.MO1\r\n";
  EXPECT_EQ(read_file(tmp / "OUT/006b0002.FLO"), line);
  EXPECT_EQ(list_names(tmp / "MAIL"), std::vector<std::string>{});

  packet("006b0002.FS$", "TWO;");
  out = run(MONDAY);
  EXPECT_NE(out.find("Adding to archive '" + tmp.path() + "/OUT/00000003.MO1' for node 107/2\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(tmp / "OUT/00000003.MO1"), "ONE;TWO;");
  EXPECT_EQ(read_file(tmp / "OUT/006b0002.FLO"), line) << "announced once";

  // The mailer sent it: archive cut to zero length, FLO file gone.
  write_file(tmp / "OUT/00000003.MO1", "");
  std::remove((tmp / "OUT/006b0002.FLO").c_str());
  packet("006b0002.FS$", "THREE;");
  out = run(MONDAY);
  EXPECT_NE(out.find("Deleting SENT archive '" + tmp.path() + "/OUT/00000003.MO1'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(tmp / "OUT/006b0002.FLO"), "#" + tmp.path() + "/OUT/00000003.MO2\r\n");
  EXPECT_FALSE(file_exists(tmp / "OUT/00000003.MO1"));
}

// The line of each packet names its addressee: net/node for a node of the primary zone
// (or a packet whose header cannot be read), the full address for a point (its packet
// is named by the point number) and for a system of another zone.
TEST_F(ArcmailFlo, ArcmailingLinesNamePointsAndOtherZonesInFull) {
  auto header_to = [](ftn_address to) {
    uint8_t raw[PKT_HEADER_SIZE] = {};
    write_packet_ends(packet_ends{{1, 107, 5, 0}, to, true},
                      std::span<uint8_t, PKT_HEADER_SIZE>(raw));
    return std::string(reinterpret_cast<char*>(raw), sizeof raw) + std::string(2, '\0');
  };
  packet("00000003.FS$", header_to({1, 107, 5, 3}));
  packet("00fa0001.FS$", header_to({2, 250, 1, 0}));
  packet("006b0002.FS$", header_to({1, 107, 2, 0}));
  packet("006b0007.FS$", "SHORT;");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  for (const char* line : {"ARCmailing to 1:107/5.3\n", "ARCmailing to 2:250/1\n",
                           "ARCmailing to 107/2\n", "ARCmailing to 107/7\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST_F(ArcmailFlo, WaitingArchiveThatNoFloLineNamesIsAnnouncedAgain) {
  packet("006b0002.FS$", "ONE;");
  run(MONDAY);
  std::remove((tmp / "OUT/006b0002.FLO").c_str());
  packet("006b0002.FS$", "TWO;");
  run(MONDAY);
  EXPECT_EQ(read_file(tmp / "OUT/006b0002.FLO"), "#" + tmp.path() + "/OUT/00000003.MO1\r\n");
}

TEST_F(ArcmailFlo, FloLineNamesTheArchiveAsItIsOnDisk) {
  // The outbound given in another case and relative to the current directory: the
  // mailer matches names exactly and resolves relative ones against its own directory.
  // The archiver, a real program, is handed relative words: the process's directory is
  // the point here.
  std::string start = system_disk().current_directory();
  ASSERT_TRUE(system_disk().change_directory(tmp.path()));
  session.packet_dir = "./out/";
  session.arcmail_dir = "./out/";
  packet("006b0002.FS$", "P");
  std::string out = run(MONDAY);
  EXPECT_TRUE(system_disk().change_directory(start));
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "OUT/00000003.MO1"), "P");
  EXPECT_EQ(read_file(tmp / "OUT/006b0002.FLO"), "#" + tmp.path() + "/OUT/00000003.MO1\r\n");
}

TEST_F(ArcmailFlo, FloFileAndPacketSharingTheArchivesHexNameAreNoArchive) {
  // Own 200/5 to 100/3 gives 00640002, the name of 100/2's FLO file and packet.
  session.config.addresses[0].net = 200;
  write_file(tmp / "OUT/00640002.FLO", "#/somewhere/else.MO1\r\n");
  write_file(tmp / "OUT/00640002.PKT", "LOOSE");
  packet("00640003.FS$", "P");
  std::string out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_NE(out.find("Creating new archive '" + tmp.path() + "/OUT/00640002.MO1'\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(read_file(tmp / "OUT/00640002.FLO"), "#/somewhere/else.MO1\r\n");
  EXPECT_EQ(read_file(tmp / "OUT/00640002.PKT"), "LOOSE");
  EXPECT_EQ(read_file(tmp / "OUT/00640003.FLO"), "#" + tmp.path() + "/OUT/00640002.MO1\r\n");
}

TEST_F(ArcmailFlo, FloFileThatCannotBeOpenedKeepsThePacket) {
  packet("006b0002.FS$", "P");
  std::string out = run_failing_first_create(MONDAY, 2);  // the first is the busy flag's
  EXPECT_EQ(result, 2);
  EXPECT_NE(out.find("Cannot open '" + tmp.path() + "/OUT/006b0002.FLO': Input/output error - exiting\n"),
            std::string::npos)
      << out;
  EXPECT_TRUE(file_exists(tmp / "OUT/006b0002.FS$"));
  // The archive made for the packet goes with the announcement that failed: the next
  // run bundles the packet once.
  EXPECT_FALSE(file_exists(tmp / "OUT/00000003.MO1"));

  out = run(MONDAY);
  EXPECT_EQ(result, 0) << out;
  EXPECT_EQ(read_file(tmp / "OUT/00000003.MO1"), "P");
  EXPECT_EQ(read_file(tmp / "OUT/006b0002.FLO"), "#" + tmp.path() + "/OUT/00000003.MO1\r\n");
}

TEST_F(Arcmail, OutgoingPacketsAreThoseFromUsToAnotherSystem) {
  session.config.addresses = {{1, 107, 5, 0}, {2, 250, 10, 0}, {1, 107, 9, 0}};
  command_context ctx(system_disk(), session);
  struct row {
    ftn_address orig, dest;
    bool outgoing;
  } rows[] = {
      {{1, 107, 5, 0}, {1, 107, 2, 0}, true},
      {{1, 107, 5, 0}, {1, 107, 5, 0}, false},
      {{1, 107, 5, 0}, {1, 107, 5, 3}, true},   // to our point: written here for it
      {{1, 107, 5, 3}, {1, 107, 5, 0}, false},  // from our point (its boss node at 0/20)
      {{1, 107, 2, 0}, {1, 107, 3, 0}, false},
      {{2, 250, 10, 0}, {2, 250, 1, 0}, true},  // our AKA in zone 2
      {{1, 107, 9, 0}, {1, 107, 2, 0}, false},  // an AKA of the primary zone writes nothing
  };
  for (const row& r : rows) {
    uint8_t raw[PKT_HEADER_SIZE] = {};
    pkt_header h;
    encode_pkt_header(h, raw);
    write_packet_ends(packet_ends{r.orig, r.dest, true}, raw);
    decode_pkt_header(raw, h);
    EXPECT_EQ(is_outgoing_packet(ctx, h), r.outgoing) << format_address(r.dest);
  }

  // A point writes its boss node and its point number; the boss node alone, in a type 2+
  // header or a plain one, is its boss's packet. A point of the fakenet way (6000/1 under
  // the boss 100/1) writes the same, and older runs wrote its fakenet node.
  struct point_row {
    ftn_address own;
    bool fakenet;  // -POINTNET=6000 -BOSSNODE=100/1
    ftn_address orig, dest;
    bool type2plus, outgoing;
  } point_rows[] = {
      {{2, 5020, 100, 1}, false, {2, 5020, 100, 1}, {2, 5020, 100, 0}, true, true},
      {{2, 5020, 100, 1}, false, {2, 5020, 100, 0}, {2, 5020, 100, 1}, true, false},
      {{2, 5020, 100, 1}, false, {2, 5020, 100, 0}, {2, 5020, 100, 0}, false, false},
      {{2, 5020, 100, 1}, false, {2, 5020, 100, 2}, {2, 5020, 100, 0}, true, false},
      {{1, 6000, 1, 0}, true, {1, 100, 1, 1}, {1, 100, 1, 0}, true, true},
      {{1, 6000, 1, 0}, true, {1, 6000, 1, 0}, {1, 100, 1, 0}, false, true},
      {{1, 6000, 1, 0}, true, {1, 100, 1, 0}, {1, 100, 1, 1}, true, false},
  };
  for (const point_row& r : point_rows) {
    session.config.addresses = {r.own};
    ctx.areas.point_net = r.fakenet ? 6000 : 0;
    ctx.areas.boss_net = r.fakenet ? 100 : 0;
    ctx.areas.boss_node = r.fakenet ? 1 : 0;
    uint8_t raw[PKT_HEADER_SIZE] = {};
    pkt_header h;
    encode_pkt_header(h, raw);
    if (r.type2plus) {
      write_packet_ends(packet_ends{r.orig, r.dest, true}, raw);
    } else {
      put_u16(raw + 0, static_cast<uint16_t>(r.orig.node));
      put_u16(raw + 2, static_cast<uint16_t>(r.dest.node));
      put_u16(raw + 20, static_cast<uint16_t>(r.orig.net));
      put_u16(raw + 22, static_cast<uint16_t>(r.dest.net));
    }
    decode_pkt_header(raw, h);
    EXPECT_EQ(is_outgoing_packet(ctx, h), r.outgoing)
        << format_address(r.own) << ": " << format_address(r.orig) << " to " << format_address(r.dest);
  }
}

}  // namespace
}  // namespace zv
