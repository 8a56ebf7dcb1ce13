#!/usr/bin/env bash
# Scale: zv IMPORT tosses MESSAGES messages (default 1,000,000) over AREAS areas
# (default 500) in one run, and SMALL messages (default 10,000) over the same areas in
# another, on the layout of bench_lib.sh (BENCH_LAYOUT); it reports the cost per
# message of each, their ratio (goal: within 1.2) and the peak memory of each run.
# Beside each run the IMPORT floor (bench/floor.cc) stores the same files from the same
# packets in a fresh tree: its own ratio shows what the file system adds as its
# directories fill and its page cache grows, and zv's ratio over the floor's what zv
# adds to that. Not part of the tests: the large run needs some 5 GB of disk and minutes.
#
# usage: bench/scale_bench.sh [MESSAGES [AREAS [SMALL]]]
set -euo pipefail
BENCH_TAG_FORMAT='BENCH.AREA%03d'
source "$(dirname "$0")/bench_lib.sh"
MSGS=${1:-1000000}
AREAS=${2:-500}
SMALL=${3:-10000}
bench_work_dir
bench_build_zv
echo "work directory: $W, layout $BENCH_LAYOUT"

g++ -O2 -std=c++20 -o "$W/floor" "$BENCH_ROOT/bench/floor.cc"

declare -A per rss files floor_per
us_per_message() { awk -v a="$1" -v b="$2" -v n="$3" 'BEGIN { printf "%.2f", (b - a) / n * 1e6 }'; }
for n in "$SMALL" "$MSGS"; do
  rm -rf "$W/gen" "$W/t"
  mkdir -p "$W/gen"
  # 500 messages a packet, no netmail or duplicates: every message goes to an area.
  python3 "$BENCH_ROOT/bench/gen_inbound.py" --order="$(packet_order)" --tag-format="$BENCH_TAG_FORMAT" \
    "$W/gen" "$n" $(( (n + 499) / 500 )) "$AREAS" 0 0 1
  make_import_tree "$W/t" "$AREAS"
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
zv_growth=$(ratio "${per[$MSGS]}" "${per[$SMALL]}")
floor_growth=$(ratio "${floor_per[$MSGS]}" "${floor_per[$SMALL]}")
echo "== scale, layout $BENCH_LAYOUT: per-message cost at $MSGS / at $SMALL: zv $zv_growth (goal <= 1.2)," \
  "floor $floor_growth, zv over the floor's growth $(ratio "$zv_growth" "$floor_growth");" \
  "zv / floor $(ratio "${per[$SMALL]}" "${floor_per[$SMALL]}") at $SMALL and" \
  "$(ratio "${per[$MSGS]}" "${floor_per[$MSGS]}") at $MSGS; peak memory ${rss[$SMALL]} KB and ${rss[$MSGS]} KB"
