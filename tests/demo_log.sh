#!/usr/bin/env bash
# The log of a full demo run (run-demo.sh on a copy of the sample nodes, with the zv under
# test): every line starts with an ISO 8601 local timestamp and the process id, each of
# the five zv runs ends with one summary line, and no line carries a carriage return
# (EXPORT's progress lines, joined by CR on the console, are lines of their own).
# usage: tests/demo_log.sh path/to/zv
set -euo pipefail
ZV=$(realpath "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v arc >/dev/null; then
  if [ "${CI:-}" = true ]; then echo "arc is missing in CI"; exit 1; fi
  echo "arc is not installed; skipped"
  exit 77
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; echo "--- log"; cat "$LOG"; exit 1; }

LOG=$T/work/zv.log
ZV_DEMO_ZV=$ZV ZV_DEMO_WORK=$T/work bash "$ROOT/run-demo.sh" >"$T/demo.out" || fail "the demo failed"
[ -s "$LOG" ] || fail "no log"
stamp='^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2} zv\[[0-9]+\] '
if grep -Evq "$stamp" "$LOG"; then fail "a line without timestamp: $(grep -Ev "$stamp" "$LOG" | head -1)"; fi
if grep -q $'\r' "$LOG"; then fail "a line with a carriage return"; fi
[ "$(grep -c ' start: zv ' "$LOG")" -eq 5 ] || fail "not five start lines"
[ "$(grep -c ' summary: ' "$LOG")" -eq 5 ] || fail "not one summary line per run"
# Each run's summary follows its own start line, before the next run starts.
awk '/ start: /{ if (open) exit 1; open=1 } / summary: /{ if (!open) exit 1; open=0 } END { exit open }' "$LOG" ||
  fail "start and summary lines out of step"
# EXPORT's copies, overwritten on the console, are lines of their own.
grep -Eq ' EXPORT: TECHTALK:[0-9]{4}\.MSG -=> Node +100/2' "$LOG" || fail "no EXPORT copy line"
# The summaries of EXPORT and IMPORT count what the demo moves: four messages (one of them
# in JAM bases), exported in one archive and tossed from it.
got=$(sed -n 's/.* summary: \([A-Z]*: .*\), time [0-9][0-9]:[0-9][0-9]:[0-9][0-9], \(exit code [0-9]*\)$/\1, \2/p' "$LOG")
[ "$(echo "$got" | sed -n 2p)" = "EXPORT: tossed 0, exported 4, duplicates 0, bad packets 0, archives 1, exit code 0" ] ||
  fail "EXPORT's summary: $got"
[ "$(echo "$got" | sed -n 3p)" = "IMPORT: tossed 4, exported 0, duplicates 0, bad packets 0, archives 1, exit code 1" ] ||
  fail "IMPORT's summary: $got"
echo "demo log ok: $(wc -l <"$LOG") lines"
