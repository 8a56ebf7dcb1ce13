#!/usr/bin/env bash
# HIMARK against its floor: `zv HIMARK` on AREAS areas (default 50) of MESSAGES stored
# messages each (default 200) whose high water marks exist already (a first, untimed run
# makes them), against the least a program must do for the same job: read the areas
# file, list each area for its highest number, read the header of its 1.MSG once and
# write back what changes (bench/himark_floor.cc). Both run the same way: from the
# system directory, their console output going to a file.
#
#   bench/himark_bench.sh [AREAS [MESSAGES]]
#
# Layout (BENCH_LAYOUT) and rounds: bench_lib.sh.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
areas=${1:-50}
messages=${2:-200}
bench_work_dir
bench_build_zv
g++ -std=c++20 -O2 -Wall -Wextra -o "$W/tool" "$BENCH_ROOT/bench/maint_bench_tool.cc"
g++ -std=c++20 -O2 -Wall -Wextra -o "$W/floor" "$BENCH_ROOT/bench/himark_floor.cc"

"$W/tool" make "$BENCH_LAYOUT" "$W/tree" "$areas" "$messages" 0
tags=()
for ((a = 1; a <= areas; a++)); do tags+=("$(printf 'AREA%03d' $a)"); done
himark() { (cd "$W/tree" && "$ZV" HIMARK "${tags[@]}" >"$W/himark.out"); }
floor() { (cd "$W/tree" && "$W/floor" AREAS.BBS "${tags[@]}" >"$W/floor.out"); }
himark  # the marks exist from now on
floor
[ "$(grep -c '^Changing High Water Mark' "$W/floor.out")" -eq "$areas" ] ||
  { echo "the floor set $(grep -c '^Changing' "$W/floor.out") marks, not $areas"; exit 1; }
sync

for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  timed "$W/t.zv" himark
  timed "$W/t.floor" floor
done
zc=$(syscalls "$W/tree" "$ZV" HIMARK "${tags[@]}")
fc=$(syscalls "$W/tree" "$W/floor" AREAS.BBS "${tags[@]}")
zt=$(median <"$W/t.zv"); ft=$(median <"$W/t.floor")
echo "== HIMARK, $areas areas x $messages messages, layout $BENCH_LAYOUT, medians of $BENCH_ROUNDS"
echo "HIMARK ${zt}s, floor ${ft}s, ratio $(ratio "$zt" "$ft") (goal <= 1.5);" \
  "system calls per area zv $(per "$zc" "$areas"), floor $(per "$fc" "$areas")"
# System calls per area here: the work does not grow with the messages.
result_line HIMARK "$zt" "$ft" - "$(per "$zc" "$areas")/area" "$(per "$fc" "$areas")/area"
