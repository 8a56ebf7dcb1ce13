#!/usr/bin/env bash
# RENUM -K then -R on one area of COUNT messages (default 10000) of which every second
# carries the Received bit, with a USER.BBS of USERS users (default 10000), against the
# floor of reading each header once and renaming as many files as RENUM renames.
#
#   bench/renum_bench.sh [COUNT [USERS]]
#
# The area is named in SYSTEM5.BBS as .../srv/ftn/msgs/echo00/ (absolute, lower-case) in
# the real layout, as AREA/ below the board directory in the old one. Layout
# (BENCH_LAYOUT) and rounds: bench_lib.sh.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
COUNT=${1:-10000}
USERS=${2:-10000}
bench_work_dir
bench_build_zv
T=$W
g++ -O2 -std=c++20 -o "$T/floor" "$BENCH_ROOT/bench/renum_floor.cc"

mkdir -p "$T/board.orig"
if [ "$BENCH_LAYOUT" = real ]; then
  AREA=$T/board/srv/ftn/msgs/echo00
  AREA_NAME=$AREA/
else
  AREA=$T/board/AREA
  AREA_NAME=AREA/
fi
python3 "$BENCH_ROOT/bench/renum_fixture.py" area "$T/template" "$COUNT" 1 2
python3 "$BENCH_ROOT/bench/renum_fixture.py" system "$T/board.orig/SYSTEM5.BBS" "$AREA_NAME"
# Every user has read up to an odd (surviving) message within the 16-bit range.
LAST=$(( COUNT - 1 < 30001 ? COUNT - 1 : 30001 ))
LAST=$(( LAST % 2 == 1 ? LAST : LAST - 1 ))
python3 "$BENCH_ROOT/bench/renum_fixture.py" users "$T/board.orig/USER.BBS" "$USERS" 5 "$LAST"

fresh() {
  rm -rf "$T/board" "$T/floor-area"
  cp -a "$T/board.orig" "$T/board"
  mkdir -p "$(dirname "$AREA")"
  cp -a "$T/template" "$AREA"
  cp -a "$T/template" "$T/floor-area"
  find "$T/board" "$T/floor-area" -type f -exec cat {} + >/dev/null
  sync
}
renum() { (cd "$T/board" && "$ZV" RENUM -K 5 -R 5 >"$T/renum.out"); }

for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  fresh
  timed "$T/t.zv" renum
  timed "$T/t.floor" "$T/floor" "$T/floor-area" >"$T/floor.out"
done

left=$(find "$AREA" -name '*.MSG' | wc -l)
[ "$left" -eq $((COUNT - COUNT / 2)) ] || { echo "RENUM left $left messages"; exit 1; }
# The fixture's 1.MSG is a message, not the high water mark, so -R numbers from 2.MSG:
# the survivors are 2 ... left+1, and message N (odd) becomes (N+1)/2 + 1.
[ -e "$AREA/$((left + 1)).MSG" ] && [ ! -e "$AREA/1.MSG" ] ||
  { echo "RENUM did not renumber densely from 2.MSG"; exit 1; }
want=$(( (LAST + 1) / 2 + 1 ))
got=$(od -An -tu2 -j74 -N2 "$T/board/USER.BBS" | tr -d ' ')
[ "$got" = "$want" ] || { echo "user list holds $got, want $want"; exit 1; }

fresh
zc=$(syscalls "$T/board" "$ZV" RENUM -K 5 -R 5)
fc=$(syscalls "$T" "$T/floor" "$T/floor-area")
zt=$(median <"$T/t.zv"); ft=$(median <"$T/t.floor")
echo "== RENUM -K 5 -R 5, $COUNT messages, $USERS users, layout $BENCH_LAYOUT, medians of $BENCH_ROUNDS"
printf 'RENUM %s s, floor (%s) %s s, ratio %s (goal <= 1.3)\n' "$zt" "$(cat "$T/floor.out")" "$ft" "$(ratio "$zt" "$ft")"
echo "system calls per message: zv $(per "$zc" "$COUNT"), floor $(per "$fc" "$COUNT")"
result_line RENUM "$zt" "$ft" - "$(per "$zc" "$COUNT")" "$(per "$fc" "$COUNT")"
