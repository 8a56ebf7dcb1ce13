#!/usr/bin/env bash
# EXPORT against its floor, in both output forms, in one run: AREAS areas (default 50)
# with NODES linked nodes each (default 5) and MESSAGES new messages in all (default
# 100000), half written here and half in transit with SEEN-BY and PATH lines.
#
#   bench/export_bench.sh [MESSAGES [AREAS [NODES [ROUNDS [path/to/zv]]]]]
#
# Two identical trees are built. `zv EXPORT` runs on one in netmail output (a stored
# message per copy in the netmail directory), `zv EXPORT -o DIR` on the other in packet
# output (one packet per node). Each is compared with its floor: reading every message
# file of the tree once and writing as many bytes into as many new files as that
# EXPORT wrote. A second floor also grows every message file by its share of the bytes
# EXPORT added to the stored messages (one write into each file, which no large write
# can gather), shown for comparison. Each of ROUNDS rounds (default 3) starts from fresh copies of the trees;
# the best time of each measurement counts. The figures are ratios to the floor; the
# goal is at most 2.
#
# Without a zv path the script builds an optimised one in build-bench/.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
MESSAGES=${1:-100000}
AREAS=${2:-50}
NODES=${3:-5}
ROUNDS=${4:-3}
ZV=${5:-}
if [ -z "$ZV" ]; then
  cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF >/dev/null
  cmake --build "$ROOT/build-bench" --target zv -j 8 >/dev/null
  ZV="$ROOT/build-bench/zv"
fi
T=$(mktemp -d /tmp/export_bench.XXXXXX)
trap 'rm -rf "$T"' EXIT
g++ -O2 -std=c++20 -Wall -Wextra -o "$T/floor" "$ROOT/bench/export_floor.cc"

echo "tree: $AREAS areas x $NODES nodes, $MESSAGES new messages (half local, half in transit)"
for form in net pkt; do
  python3 "$ROOT/bench/export_fixture.py" "$T/$form" "$AREAS" "$NODES" "$MESSAGES"
done
for form in net pkt; do cp -a "$T/$form" "$T/$form.orig"; done

now() { date +%s.%N; }
# The scan must not stop at the default outbound limit of 32000 copies.
LIMIT=100000000
best() { if [ -z "$1" ] || (( $(echo "$2 < $1" | bc -l) )); then echo "$2"; else echo "$1"; fi; }
copies() { sed -n 's/.*created \([0-9]*\) outbound messages.*/\1/p' "$1"; }
sum_sizes() { find "$1" -maxdepth 1 -type f -name "$2" -printf '%s\n' | awk '{s += $1} END {print s + 0}'; }
count_files() { find "$1" -maxdepth 1 -type f -name "$2" | wc -l; }

export_net=; export_pkt=; floor_net=; floor_pkt=; grown_net=; grown_pkt=
for ((r = 1; r <= ROUNDS; r++)); do
  for form in net pkt; do
    rm -rf "$T/$form" "$T/floor-$form"
    cp -a "$T/$form.orig" "$T/$form"
    mkdir -p "$T/floor-$form"
  done
  find "$T/net" "$T/pkt" -type f -exec cat {} + >/dev/null  # both trees warm
  sync

  set +e
  t0=$(now)
  (cd "$T/net" && SEADOG="$T/net" "$ZV" EXPORT AREAS.BBS -q -m "$LIMIT" >"$T/net.out")
  rc_net=$?
  t1=$(now)
  (cd "$T/pkt" && SEADOG="$T/pkt" "$ZV" EXPORT AREAS.BBS -q -m "$LIMIT" -o "$T/pkt/OUT" >"$T/pkt.out")
  rc_pkt=$?
  t2=$(now)
  set -e
  if [ "$rc_net" -ne 0 ] || [ "$rc_pkt" -ne 0 ]; then
    echo "EXPORT ended with $rc_net (netmail) and $rc_pkt (packets), want 0 and 0" >&2
    tail -5 "$T/net.out" "$T/pkt.out" >&2
    exit 1
  fi

  net_copies=$(copies "$T/net.out")
  pkt_copies=$(copies "$T/pkt.out")
  net_files=$(count_files "$T/net/NETMAIL" '*.MSG')
  net_bytes=$(sum_sizes "$T/net/NETMAIL" '*.MSG')
  pkt_files=$(count_files "$T/pkt/OUT" '*.OUT')
  pkt_bytes=$(sum_sizes "$T/pkt/OUT" '*.OUT')
  [ "$net_files" -eq "$net_copies" ] || { echo "netmail: $net_files files for $net_copies copies" >&2; exit 1; }
  [ "$net_copies" -eq "$pkt_copies" ] || { echo "netmail made $net_copies copies, packets $pkt_copies" >&2; exit 1; }
  # Every packet ends with its terminator.
  for p in "$T/pkt/OUT"/*.OUT; do
    [ "$(tail -c 2 "$p" | od -An -tx1 | tr -d ' \n')" = 0000 ] || { echo "$p has no terminator" >&2; exit 1; }
  done

  t3=$(now)
  "$T/floor" "$T/net" "$T/floor-net" "$net_files" "$net_bytes" >"$T/floor-net.out"
  t4=$(now)
  "$T/floor" "$T/pkt" "$T/floor-pkt" "$pkt_files" "$pkt_bytes" >"$T/floor-pkt.out"
  t5=$(now)
  # The bytes EXPORT added to the stored messages (and the marks it created).
  growth=$(( $(find "$T/pkt" -path '*/AREA*/*' -name '*.MSG' -printf '%s\n' | awk '{s += $1} END {print s + 0}') -
             $(find "$T/pkt.orig" -path '*/AREA*/*' -name '*.MSG' -printf '%s\n' | awk '{s += $1} END {print s + 0}') ))
  for form in net pkt; do
    rm -rf "$T/grown" "$T/grown-out"
    cp -a "$T/$form.orig" "$T/grown"
    mkdir -p "$T/grown-out"
    find "$T/grown" -type f -exec cat {} + >/dev/null
    sync
    files=$net_files bytes=$net_bytes
    [ "$form" = pkt ] && files=$pkt_files bytes=$pkt_bytes
    g0=$(now)
    "$T/floor" "$T/grown" "$T/grown-out" "$files" "$bytes" "$growth" >"$T/grown-$form.out"
    g1=$(now)
    if [ "$form" = net ]; then grown_net=$(best "$grown_net" "$(echo "$g1 - $g0" | bc -l)"); fi
    if [ "$form" = pkt ]; then grown_pkt=$(best "$grown_pkt" "$(echo "$g1 - $g0" | bc -l)"); fi
  done
  printf 'round %d: netmail EXPORT %.3f s, floor %.3f s; packets EXPORT -o %.3f s, floor %.3f s\n' "$r" \
    "$(echo "$t1 - $t0" | bc -l)" "$(echo "$t4 - $t3" | bc -l)" "$(echo "$t2 - $t1" | bc -l)" \
    "$(echo "$t5 - $t4" | bc -l)"
  export_net=$(best "$export_net" "$(echo "$t1 - $t0" | bc -l)")
  export_pkt=$(best "$export_pkt" "$(echo "$t2 - $t1" | bc -l)")
  floor_net=$(best "$floor_net" "$(echo "$t4 - $t3" | bc -l)")
  floor_pkt=$(best "$floor_pkt" "$(echo "$t5 - $t4" | bc -l)")
done

printf 'copies written: %d (netmail: %d files, %d bytes; packets: %d files, %d bytes)\n' \
  "$net_copies" "$net_files" "$net_bytes" "$pkt_files" "$pkt_bytes"
printf 'best of %d rounds:\n' "$ROUNDS"
printf 'netmail output: EXPORT %.3f s, floor %.3f s (%s), ratio %.2f\n' "$export_net" "$floor_net" \
  "$(cat "$T/floor-net.out")" "$(echo "$export_net / $floor_net" | bc -l)"
printf 'packet output:  EXPORT -o %.3f s, floor %.3f s (%s), ratio %.2f\n' "$export_pkt" "$floor_pkt" \
  "$(cat "$T/floor-pkt.out")" "$(echo "$export_pkt / $floor_pkt" | bc -l)"
printf 'with the stored messages grown as well (%s):\n' "$(sed 's/.*and grown by \([0-9]*\) bytes.*/\1 bytes added/' "$T/grown-pkt.out")"
printf '  netmail output: floor %.3f s, ratio %.2f\n' "$grown_net" "$(echo "$export_net / $grown_net" | bc -l)"
printf '  packet output:  floor %.3f s, ratio %.2f\n' "$grown_pkt" "$(echo "$export_pkt / $grown_pkt" | bc -l)"
echo "goal: each ratio to the first floor at most 2"
