#!/usr/bin/env bash
# RENUM -K then -R on one area of COUNT messages (default 50000) of which every second
# carries the Received bit, with a USER.BBS of USERS users (default 10000), against the
# floor of reading each header once and renaming as many files as RENUM renames.
#
#   bench/renum_bench.sh [COUNT] [USERS] [path/to/zv]
#
# Without a zv path the script builds an optimised one in build-bench/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
COUNT=${1:-50000}
USERS=${2:-10000}
ZV=${3:-}
if [ -z "$ZV" ]; then
  cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build-bench" --target zv >/dev/null
  ZV="$ROOT/build-bench/zv"
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
g++ -O2 -std=c++20 -o "$T/floor" "$ROOT/bench/renum_floor.cc"

mkdir -p "$T/board"
python3 "$ROOT/bench/renum_fixture.py" area "$T/template" "$COUNT" 1 2
python3 "$ROOT/bench/renum_fixture.py" system "$T/board/SYSTEM5.BBS" "$T/area/"
# Every user has read up to an odd (surviving) message within the 16-bit range.
LAST=$(( COUNT - 1 < 30001 ? COUNT - 1 : 30001 ))
LAST=$(( LAST % 2 == 1 ? LAST : LAST - 1 ))
python3 "$ROOT/bench/renum_fixture.py" users "$T/board/USER.BBS" "$USERS" 5 "$LAST"
cp -r "$T/template" "$T/area"
cp -r "$T/template" "$T/floor-area"
sync

now() { date +%s.%N; }
t0=$(now)
(cd "$T/board" && "$ZV" RENUM -K 5 -R 5 > "$T/renum.out")
t1=$(now)
"$T/floor" "$T/floor-area" > "$T/floor.out"
t2=$(now)

left=$(find "$T/area" -name '*.MSG' | wc -l)
[ "$left" -eq $((COUNT - COUNT / 2)) ] || { echo "RENUM left $left messages"; exit 1; }
[ -e "$T/area/$left.MSG" ] || { echo "RENUM did not renumber densely"; exit 1; }
want=$(( (LAST + 1) / 2 ))
got=$(od -An -tu2 -j74 -N2 "$T/board/USER.BBS" | tr -d ' ')
[ "$got" = "$want" ] || { echo "user list holds $got, want $want"; exit 1; }

renum=$(echo "$t1 - $t0" | bc -l)
floor=$(echo "$t2 - $t1" | bc -l)
printf 'messages %d, users %d\n' "$COUNT" "$USERS"
printf 'RENUM -K 5 -R 5: %.3f s\n' "$renum"
printf 'floor (%s): %.3f s\n' "$(cat "$T/floor.out")" "$floor"
printf 'ratio: %.2f (goal: at most 2)\n' "$(echo "$renum / $floor" | bc -l)"
