/*
 * Drives run_log through a writer that stores lines in memory, with a fixed timestamp and process
 * id so that whole lines can be compared. The cases feed console text, change the function, finish
 * a run or make the writer refuse, then look at the stored lines. Text waits in the log until a
 * line end, a function change or the summary pushes it out, so the order of the calls decides
 * which name a line carries.
 */
#include "run/run_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zv {
namespace {

// The writer captures `this`, so a copy of this struct would still write into the original.
// `lines` and `refuse` stand before `log` so that they exist before it and outlive it.
struct captured_log {
  std::vector<std::string> lines;
  bool refuse = false;
  run_log log{[this](std::string_view l) {
                if (refuse) return false;
                lines.emplace_back(l);
                return true;
              },
              [] { return std::string("2026-12-22T02:15:01+01:00"); }, 4711};
};

TEST(RunLog, ConsoleTextBecomesOneLinePerLineEndOrCarriageReturn) {
  struct example {
    const char* name;
    std::vector<std::string> writes;  // blocks as the console stream hands them on
    std::vector<std::string> want;    // log texts after "<stamp> zv[4711] EXPORT: "
  };
  // A leading CR meets an empty buffer and yields no line, and a stretch of spaces alone is
  // trimmed to nothing and dropped. The control character row gives its length, 18, because the
  // literal holds a NUL that would otherwise end the string early.
  const example table[] = {
      {"plain lines", {"one\ntwo\n"}, {"one", "two"}},
      {"progress lines overwritten by CR", {"\rTECH:0002.MSG -=> Node  100/2", "\rTECH:0003.MSG -=> Node  100/2", "\n"},
       {"TECH:0002.MSG -=> Node  100/2", "TECH:0003.MSG -=> Node  100/2"}},
      {"a line cut across blocks", {"Tossing pa", "cket 'x'\n"}, {"Tossing packet 'x'"}},
      {"empty lines dropped", {"\n\n\r\nend\n"}, {"end"}},
      {"control characters shown as ?", {std::string("bell\x07 esc\x1b[2J \0nul", 18) + "\n"}, {"bell? esc?[2J ?nul"}},
      {"padding at the end dropped", {"\rTECH:0002.MSG -=> Node  100/2   \r           \r"}, {"TECH:0002.MSG -=> Node  100/2"}},
      {"tab and high bytes kept", {"a\tb \xe4\n"}, {"a\tb \xe4"}},
  };
  for (const auto& ex : table) {
    captured_log c;
    c.log.set_function("EXPORT");
    for (const auto& w : ex.writes) c.log.console_bytes(w);
    std::vector<std::string> got;
    for (const auto& l : c.lines) {
      const std::string head = "2026-12-22T02:15:01+01:00 zv[4711] EXPORT: ";
      // Must stop the test on a mismatch: a line shorter than `head` would make the substr below
      // throw.
      ASSERT_EQ(l.substr(0, head.size()), head) << ex.name;
      got.push_back(l.substr(head.size()));
    }
    EXPECT_EQ(got, ex.want) << ex.name;
  }
}

TEST(RunLog, TextWithoutLineEndIsKeptUntilTheFunctionChangesOrTheRunEnds) {
  captured_log c;
  c.log.set_function("IMPORT");
  c.log.console_bytes("Unknown Area Name 'X'");  // completed later by its caller, or never
  // Flushes the waiting text before the name changes, which is why it is logged under IMPORT and
  // not MAINT.
  c.log.set_function("MAINT");
  c.log.console_bytes("Deleted #0007 - Keeping #");
  run_tally t;
  t.tossed = 12;
  t.duplicates = 1;
  t.archives = 1;
  // 3723.4 seconds round to 3723, which is 1 h, 2 min and 3 s.
  c.log.finish(t, 3723.4, 1);
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0], "2026-12-22T02:15:01+01:00 zv[4711] IMPORT: Unknown Area Name 'X'");
  EXPECT_EQ(c.lines[1], "2026-12-22T02:15:01+01:00 zv[4711] MAINT: Deleted #0007 - Keeping #");
  EXPECT_EQ(c.lines[2],
            "2026-12-22T02:15:01+01:00 zv[4711] summary: tossed 12, exported 0, duplicates 1, "
            "bad packets 0, archives 1, time 01:02:03, exit code 1");
}

// The summary names the function of the run and gives its counts: PACK its own, a
// script every function's, PACK's after the others when it ran.
TEST(RunLog, TheSummaryNamesTheFunctionAndItsCounts) {
  struct row {
    const char* function;
    bool pack_ran;
    const char* counts;
  } rows[] = {
      {"IMPORT", false, "IMPORT: tossed 12, exported 2, duplicates 1, bad packets 0, archives 1, "},
      {"PACK", true, "PACK: netmail packed 8, packets 3, systems 2, "},
      {"FILE", true,
       "FILE: tossed 12, exported 2, duplicates 1, bad packets 0, archives 1, "
       "netmail packed 8, packets 3, systems 2, "},
      {"", false, "tossed 12, exported 2, duplicates 1, bad packets 0, archives 1, "},
  };
  for (const row& r : rows) {
    captured_log c;
    run_tally t;
    t.function = r.function;
    t.tossed = 12;
    t.exported = 2;
    t.duplicates = 1;
    t.archives = 1;
    t.pack_ran = r.pack_ran;
    t.netmail_packed = 8;
    t.packets = 3;
    t.systems = 2;
    c.log.finish(t, 5, 0);
    ASSERT_EQ(c.lines.size(), 1u);
    EXPECT_EQ(c.lines[0], std::string("2026-12-22T02:15:01+01:00 zv[4711] summary: ") + r.counts +
                              "time 00:00:05, exit code 0");
  }
}

TEST(RunLog, AFailedWriteSilencesTheLogInsteadOfStoppingTheRun) {
  captured_log c;
  c.log.start(std::vector<std::string>{"IMPORT", "-A", "arc", "eo"}, "/srv/bbs");
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], "2026-12-22T02:15:01+01:00 zv[4711] start: zv IMPORT -A arc eo (in /srv/bbs)");
  c.refuse = true;
  c.log.note("lost");
  EXPECT_FALSE(c.log.healthy());
  // The writer would accept lines again, so a count still at 1 shows that the log itself stopped
  // calling it.
  c.refuse = false;
  c.log.note("not tried again");
  EXPECT_EQ(c.lines.size(), 1u);
}

}  // namespace
}  // namespace zv
