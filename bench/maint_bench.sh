#!/usr/bin/env bash
# MAINT against its floor: over AREAS areas of MESSAGES stored messages each (about
# DUP_PERCENT duplicates in a hundred, subjects shared by about four messages each).
#
#   bench/maint_bench.sh [AREAS [MESSAGES [DUP_PERCENT]]]   (default 10 1000 5)
#
# Each round runs MAINT on a fresh copy of the tree (the first run: deletes the
# duplicates and writes the reply links) and once more on that copy (again: nothing left
# to delete, and only the links the deletions made possible). The floor of a run lists
# every area and reads each message MAINT compares (the last 1,000 of the area's
# listing, of which only those are put in order; all of a smaller area) once, whole, and
# deletes as many files and rewrites as many headers as MAINT did in that run.
# Layout (BENCH_LAYOUT) and rounds: bench_lib.sh.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
areas=${1:-10}
messages=${2:-1000}
dups=${3:-5}
bench_work_dir
bench_build_zv
tool=$W/maint_bench_tool
g++ -std=c++20 -O2 -Wall -Wextra -o "$tool" "$BENCH_ROOT/bench/maint_bench_tool.cc"

echo "tree: $areas areas x $messages messages, ${dups}% duplicates, layout $BENCH_LAYOUT"
# Made where MAINT runs (the real layout names the areas by absolute paths), then kept.
"$tool" make "$BENCH_LAYOUT" "$W/run" "$areas" "$messages" "$dups"
mv "$W/run" "$W/pristine"

fresh() {  # a copy of the pristine tree at $1 (MAINT's at $W/run)
  rm -rf "$1"
  cp -a "$W/pristine" "$1"
  find "$1" -type f -exec cat {} + >/dev/null
  sync
}
maint() { (cd "$W/run" && "$ZV" MAINT -f AREAS.LST >"$W/$1.out") || [ $? -le 1 ]; }
# The floor is started the same way (a subshell, its output to a file), so that the
# cost of starting each is the same on both sides.
floor() { (cd "$W" && "$tool" floor "$BENCH_LAYOUT" "$@" >"$W/floor.out"); }

# What each run does, to give its floor the same deletions and rewrites. (A second run
# still links the messages that followed a duplicate the first run deleted.)
deletions() { grep -c 'Deleted #' "$1" || true; }
rewrites() {
  awk '/^Loading messages/ { delete seen } /Linked Message #/ { split($0, w, "#"); a = w[2] + 0; b = w[3] + 0;
    if (!(a in seen)) { seen[a]; n++ } if (!(b in seen)) { seen[b]; n++ } } END { print n + 0 }' "$1"
}
fresh "$W/run"
maint first
maint again
deleted=$(deletions "$W/first.out") rewritten=$(rewrites "$W/first.out")
deleted2=$(deletions "$W/again.out") rewritten2=$(rewrites "$W/again.out")
echo "first run: $deleted duplicates deleted, $rewritten headers rewritten with reply links"
echo "again:     $deleted2 duplicates deleted, $rewritten2 headers rewritten with reply links"

for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  fresh "$W/floor1"
  timed "$W/t.floor1" floor "$W/floor1" "$areas" "$deleted" "$rewritten"
  timed "$W/t.floor2" floor "$W/floor1" "$areas" "$deleted2" "$rewritten2"
  fresh "$W/run"
  timed "$W/t.first" maint first
  timed "$W/t.again" maint again
done

fresh "$W/run"
c_first=$(syscalls "$W/run" "$ZV" MAINT -f AREAS.LST)
c_again=$(syscalls "$W/run" "$ZV" MAINT -f AREAS.LST)
fresh "$W/floor1"
c_floor1=$(syscalls "$W" "$tool" floor "$BENCH_LAYOUT" "$W/floor1" "$areas" "$deleted" "$rewritten")
c_floor2=$(syscalls "$W" "$tool" floor "$BENCH_LAYOUT" "$W/floor1" "$areas" "$deleted2" "$rewritten2")
n=$((areas * messages))

f1=$(median <"$W/t.floor1"); f2=$(median <"$W/t.floor2")
m1=$(median <"$W/t.first"); m2=$(median <"$W/t.again")
echo
echo "== MAINT, $areas areas x $messages messages, layout $BENCH_LAYOUT, medians of $BENCH_ROUNDS"
echo "first run: MAINT ${m1}s, floor ${f1}s, ratio $(ratio "$m1" "$f1") (goal <= 1.5);" \
  "system calls per message $(per "$c_first" "$n") vs $(per "$c_floor1" "$n")"
echo "again:     MAINT ${m2}s, floor ${f2}s, ratio $(ratio "$m2" "$f2") (goal <= 1.3);" \
  "system calls per message $(per "$c_again" "$n") vs $(per "$c_floor2" "$n")"
result_line "MAINT-first-${messages}" "$m1" "$f1" - "$(per "$c_first" "$n")" "$(per "$c_floor1" "$n")"
result_line "MAINT-again-${messages}" "$m2" "$f2" - "$(per "$c_again" "$n")" "$(per "$c_floor2" "$n")"
