#!/usr/bin/env bash
# Every benchmark on both layouts in one run, and the table of figures:
#   zv / floor, zv / crashmail where crashmail does the same job, and the system calls
#   per message of zv and of the floor; medians of BENCH_ROUNDS (3) rounds.
# BENCH_LAYOUTS="real" (or "old") runs one layout only; BENCH_HUB=1 adds a hub's night
# afterwards (bench/hub_bench.sh: EXPORT with 20, 100 and 200 links per area, IMPORT of
# a duplicate-heavy inbound from 50 links; its sizes from HUB_* variables, its own table),
# and BENCH_SCALE=1 the scale run (bench/scale_bench.sh: IMPORT, and with SCALE_LINKS also
# EXPORT, of SCALE_MESSAGES (1,000,000) against 10,000 messages; its sizes from SCALE_*
# variables).
# usage: bench/all.sh [MESSAGES]   (default 10000, IMPORT also ten times as many; the
#        layouts: bench_lib.sh)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
msgs=${1:-10000}
log=$(mktemp /tmp/zvbench-all.XXXXXX)
trap 'rm -f "$log"' EXIT
source "$here/bench_lib.sh"
bench_build_zv
export ZV
for layout in ${BENCH_LAYOUTS:-real old}; do
  export BENCH_LAYOUT=$layout
  echo "=== layout $layout"
  {
    "$here/import_bench.sh" "$msgs" 20 50
    "$here/import_bench.sh" $((msgs * 10)) 200 50
    "$here/export_bench.sh" "$msgs" 50 5
    "$here/maint_bench.sh" 1 1000
    "$here/maint_bench.sh" 1 30000
    "$here/renum_bench.sh" "$msgs"
    "$here/himark_bench.sh" 50 200
    "$here/jam_bench.sh" "$msgs" 20 50
  } 2>&1 | tee -a "$log" | grep -e '^RESULT' -e 'ratio' -e '/ floor' -e 'crashmail' || true
done
echo
printf '| %-18s | %-13s | %-12s | %-17s | %-16s | %-20s | %-20s |\n' command "zv/floor real" "zv/floor old" \
  "zv/crashmail real" "zv/crashmail old" "calls/msg real" "calls/msg old"
echo '|--------------------|---------------|--------------|-------------------|------------------|----------------------|----------------------|'
awk '$1 == "RESULT" {
  key = $3; if (!(key in seen)) { seen[key]; order[++n] = key }
  fl[key, $2] = ($5 > 0) ? sprintf("%.2f", $4 / $5) : "-"
  cm[key, $2] = ($6 != "-" && $6 > 0) ? sprintf("%.2f", $4 / $6) : "-"
  calls[key, $2] = $7 " vs " $8
}
END {
  for (i = 1; i <= n; i++) {
    k = order[i]
    printf "| %-18s | %-13s | %-12s | %-17s | %-16s | %-20s | %-20s |\n", k, fl[k, "real"], fl[k, "old"], cm[k, "real"], cm[k, "old"], calls[k, "real"], calls[k, "old"]
  }
}' "$log"
echo "(calls/msg: system calls per message, zv vs its floor)"
if [ "${BENCH_HUB:-0}" = 1 ]; then
  echo
  echo "=== a hub's night"
  "$here/hub_bench.sh"
fi
if [ "${BENCH_SCALE:-0}" = 1 ]; then
  echo
  echo "=== scale"
  "$here/scale_bench.sh" "${SCALE_MESSAGES:-1000000}" "${SCALE_AREAS:-500}"
fi
