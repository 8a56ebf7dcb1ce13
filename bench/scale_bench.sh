#!/usr/bin/env bash
# Scale: zv IMPORT tosses MESSAGES messages (default 1,000,000) over AREAS areas
# (default 500) in one run, and SMALL messages (default 10,000) over the same areas in
# another, on the layout of bench_lib.sh (BENCH_LAYOUT); it reports the cost per
# message of each, their ratio (goal: within 1.2) and the peak memory of each run.
# Not part of the tests: the large run needs some 5 GB of disk and minutes.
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

declare -A per rss files
for n in "$SMALL" "$MSGS"; do
  rm -rf "$W/gen" "$W/t"
  mkdir -p "$W/gen"
  # 500 messages a packet, no netmail or duplicates: every message goes to an area.
  python3 "$BENCH_ROOT/bench/gen_inbound.py" --order="$(packet_order)" --tag-format="$BENCH_TAG_FORMAT" \
    "$W/gen" "$n" $(( (n + 499) / 500 )) "$AREAS" 0 0 1
  make_import_tree "$W/t" "$AREAS"
  mv "$W/gen/"*.PKT "$W/t/INBOUND/"
  sync
  t0=$EPOCHREALTIME
  (cd "$W/t" && /usr/bin/time -f '%M' -o "$W/rss" "$ZV" IMPORT >"$W/t.log") || [ $? -eq 1 ]
  t1=$EPOCHREALTIME
  files[$n]=$(find "$W/t" -name '*.MSG' | wc -l)
  per[$n]=$(awk -v a="$t0" -v b="$t1" -v n="$n" 'BEGIN { printf "%.2f", (b - a) / n * 1e6 }')
  rss[$n]=$(tail -1 "$W/rss")
  echo "$n messages: $(elapsed "$t0" "$t1") s, ${per[$n]} us per message, ${files[$n]} files, peak memory ${rss[$n]} KB"
  rm -rf "$W/t"
done
echo "== scale, layout $BENCH_LAYOUT: per-message cost at $MSGS / at $SMALL: $(ratio "${per[$MSGS]}" "${per[$SMALL]}")" \
  "(goal <= 1.2); peak memory ${rss[$SMALL]} KB and ${rss[$MSGS]} KB"
