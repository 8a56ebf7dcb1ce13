#!/usr/bin/env bash
# Scale: zv IMPORT tosses MESSAGES messages (default 1,000,000) over AREAS areas
# (default 500) in one run, and SMALL messages (default 10,000) over the same areas in
# another, on the layout of bench_lib.sh (BENCH_LAYOUT); it reports the cost per
# message of each, their ratio and the peak memory of each run.
# Beside each run the IMPORT floor (bench/floor.cc) stores the same files from the same
# packets in a fresh tree: its own ratio shows what the file system adds as its
# directories fill and its page cache grows, and zv's ratio over the floor's what zv
# adds to that (goal: within 1.1).
#
# With SCALE_LINKS=L (default 0: none) every area also lists L downlinks (400/1 ...),
# as a hub's areas do, and after each IMPORT `zv EXPORT -o OUT` sends the tossed
# messages to them, against the EXPORT floor (bench/export_floor.cc: every message
# read once and grown by its share of what EXPORT added, the bytes of the packets
# written into as many files in large writes), with the same growth figures and peak
# memory. SCALE_BODY=MIN-MAX sets the bytes of a message's words (default 900-2900);
# the packets of the EXPORT take MESSAGES x L copies of about 400 bytes more than that
# (plus 5 bytes a link in the SEEN-BY lines), so a million messages to 200 links need a
# small body or fewer links to fit a disk. Peak memory stays bounded whatever the size.
# BENCH_TMPFS=SIZE works on a tmpfs (bench_lib.sh). Not part of the tests: the large run
# needs some 5 GB of disk (IMPORT alone) and minutes.
#
# usage: bench/scale_bench.sh [MESSAGES [AREAS [SMALL]]]
#   e.g. SCALE_LINKS=4 SCALE_BODY=200-600 BENCH_TMPFS=16g bench/scale_bench.sh
set -euo pipefail
BENCH_TAG_FORMAT='BENCH.AREA%03d'
source "$(dirname "$0")/bench_lib.sh"
MSGS=${1:-1000000}
AREAS=${2:-500}
SMALL=${3:-10000}
LINKS=${SCALE_LINKS:-0}
BODY=${SCALE_BODY:-900-2900}
bench_work_dir
bench_build_zv
echo "work directory: $W, layout $BENCH_LAYOUT, $AREAS areas, message words of $BODY bytes, $LINKS downlinks"

g++ -O2 -std=c++20 -o "$W/floor" "$BENCH_ROOT/bench/floor.cc"
g++ -O2 -std=c++20 -o "$W/export_floor" "$BENCH_ROOT/bench/export_floor.cc"
links=100/2
[ "$LINKS" -gt 0 ] && links="100/2 400/$(seq -s ' ' 1 "$LINKS")"

declare -A per rss files floor_per x_per x_rss x_floor_per x_copies
us_per_message() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.2f", (b - a) / n * 1e6 }'; }
sum_sizes() { awk '{ s += $1 } END { printf "%.0f\n", s }'; }
area_bytes() { find "$1" -type f -iname '*.MSG' ! -path "$1/OUT/*" -printf '%s\n' | sum_sizes; }
for n in "$SMALL" "$MSGS"; do
  rm -rf "$W/gen" "$W/t"
  mkdir -p "$W/gen"
  # 500 messages a packet, no netmail or duplicates: every message goes to an area.
  python3 "$BENCH_ROOT/bench/gen_inbound.py" --order="$(packet_order)" --tag-format="$BENCH_TAG_FORMAT" \
    --body="$BODY" "$W/gen" "$n" $(( (n + 499) / 500 )) "$AREAS" 0 0 1
  make_import_tree "$W/t" "$AREAS" "$links"
  cp "$W/gen/"*.PKT "$W/t/INBOUND/"
  sync
  t0=$EPOCHREALTIME
  (cd "$W/t" && /usr/bin/time -f '%M' -o "$W/rss" "$ZV" IMPORT >"$W/t.log") || [ $? -eq 1 ]
  t1=$EPOCHREALTIME
  files[$n]=$(find "$W/t" -name '*.MSG' | wc -l)
  per[$n]=$(us_per_message "$t0" "$t1" "$n")
  rss[$n]=$(tail -1 "$W/rss")
  echo "$n messages: $(elapsed "$t0" "$t1") s, ${per[$n]} us per message, ${files[$n]} files, peak memory ${rss[$n]} KB"
  (cd "$W/t" && find . -type f -iname '*.MSG' -printf '%P %s\n') | sed "s|^|$W/f/|" >"$W/floor.list"
  if [ "$LINKS" -gt 0 ]; then
    before=$(area_bytes "$W/t")
    mkdir -p "$W/t/OUT"
    sync
    t0=$EPOCHREALTIME
    (cd "$W/t" && /usr/bin/time -f '%M' -o "$W/rss" "$ZV" EXPORT AREAS.BBS -q -m 2000000000 -o OUT >"$W/x.log")
    t1=$EPOCHREALTIME
    x_per[$n]=$(us_per_message "$t0" "$t1" "$n")
    x_rss[$n]=$(tail -1 "$W/rss")
    x_copies[$n]=$(sed -n 's/.*created \([0-9]*\) outbound messages.*/\1/p' "$W/x.log")
    out_files=$(find "$W/t/OUT" -type f | wc -l)
    out_bytes=$(find "$W/t/OUT" -type f -printf '%s\n' | sum_sizes)
    growth=$(( $(area_bytes "$W/t") - before ))
    echo "$n messages: EXPORT $(elapsed "$t0" "$t1") s, ${x_per[$n]} us per message, ${x_copies[$n]} copies," \
      "$out_files packets of $out_bytes bytes, peak memory ${x_rss[$n]} KB"
    # The floor reads the same message files (now grown) and grows them and writes as
    # much again: the same work on the file system.
    rm -rf "$W/t/OUT"
    mkdir -p "$W/xf"
    sync
    t0=$EPOCHREALTIME
    "$W/export_floor" "$W/t" "$W/xf" "$out_files" "$out_bytes" "$growth" >/dev/null
    t1=$EPOCHREALTIME
    x_floor_per[$n]=$(us_per_message "$t0" "$t1" "$n")
    echo "$n messages: EXPORT floor $(elapsed "$t0" "$t1") s, ${x_floor_per[$n]} us per message"
    rm -rf "$W/xf"
  fi
  rm -rf "$W/t"
  make_import_tree "$W/f" "$AREAS"
  mv "$W/gen/"*.PKT "$W/f/INBOUND/"
  sync
  t0=$EPOCHREALTIME
  "$W/floor" "$W/f/INBOUND/"*.PKT <"$W/floor.list" >/dev/null
  t1=$EPOCHREALTIME
  floor_per[$n]=$(us_per_message "$t0" "$t1" "$n")
  echo "$n messages: floor $(elapsed "$t0" "$t1") s, ${floor_per[$n]} us per message"
  rm -rf "$W/f"
done
# One summary line: label, goal, then the cost per message of zv at SMALL and at MSGS,
# of the floor at both, and zv's peak memory at both.
summary() {
  local zg fg
  zg=$(ratio "$4" "$3")
  fg=$(ratio "$6" "$5")
  echo "== scale, $1: per-message cost at $MSGS / at $SMALL: zv $zg, floor $fg, zv over the floor's" \
    "growth $(ratio "$zg" "$fg") (goal <= $2); zv / floor $(ratio "$3" "$5") at $SMALL and" \
    "$(ratio "$4" "$6") at $MSGS; peak memory $7 KB and $8 KB"
}
summary "IMPORT, layout $BENCH_LAYOUT" 1.1 "${per[$SMALL]}" "${per[$MSGS]}" "${floor_per[$SMALL]}" \
  "${floor_per[$MSGS]}" "${rss[$SMALL]}" "${rss[$MSGS]}"
if [ "$LINKS" -gt 0 ]; then
  summary "EXPORT to $LINKS links" 1.1 "${x_per[$SMALL]}" "${x_per[$MSGS]}" "${x_floor_per[$SMALL]}" \
    "${x_floor_per[$MSGS]}" "${x_rss[$SMALL]}" "${x_rss[$MSGS]}"
fi
