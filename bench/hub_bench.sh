#!/usr/bin/env bash
# A hub's night in one run, on the real layout: EXPORT to packets (-o) and to ARCmail in
# FLO mode (-o -i -a arc a) with each area linked to the same LINKS downlinks (20, 100
# and 200), and IMPORT of a hub's inbound (a packet from each of 50 links, every message
# arriving from 4 of them: three copies in four are duplicates). Each against its floor
# and crashmail, with system calls per message and peak memory (export_bench.sh and
# import_bench.sh do the measuring; medians of BENCH_ROUNDS). The work tree is on a
# tmpfs (BENCH_TMPFS, default 8g) when run as root, so the kernel's writeback of the
# gigabytes of packets does not decide the figures.
#
# usage: bench/hub_bench.sh   sizes from the environment:
#   HUB_MESSAGES (2000) new messages in HUB_AREAS (50) areas for EXPORT,
#   HUB_LINKS ("20 100 200") links per area, one EXPORT run each,
#   HUB_IMPORT_MESSAGES (20000) messages in the inbound (copies counted), from
#   HUB_IMPORT_LINKS (50) links, each message from HUB_FEEDS (4) of them.
# A quick run: HUB_MESSAGES=500 HUB_LINKS=200 HUB_IMPORT_MESSAGES=4000 BENCH_ROUNDS=1.
# HUB_LINKS="250 400" shows the open-packet limit (run under `ulimit -n 1024` for a cron
# job's descriptors); the tmpfs must hold about four times the packets of one run
# (HUB_MESSAGES x links x 2.6 KB).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
export BENCH_LAYOUT=real
source "$here/bench_lib.sh"
bench_build_zv
export ZV BENCH_TMPFS=${BENCH_TMPFS:-8g}
command -v crashmail >/dev/null || { echo "crashmail is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed (Debian package time)" >&2; exit 1; }
msgs=${HUB_MESSAGES:-2000}
areas=${HUB_AREAS:-50}
log=$(mktemp /tmp/zvbench-hub.XXXXXX)
trap 'rm -f "$log"' EXIT
{
  for links in ${HUB_LINKS:-20 100 200}; do
    RESULT_SUFFIX=-$links EXPORT_FORMS="packets flo" EXPORT_LINKS=shared \
      "$here/export_bench.sh" "$msgs" "$areas" "$links"
  done
  IMPORT_FEEDS=${HUB_FEEDS:-4} "$here/import_bench.sh" "${HUB_IMPORT_MESSAGES:-20000}" "${HUB_IMPORT_LINKS:-50}" "$areas"
} 2>&1 | tee "$log" | grep -e '^RESULT' -e 'copies' -e 'ratio' -e '/ floor' -e 'crashmail' -e 'hub' || true
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-19s | %8s | %8s | %8s | %8s | %9s | %-13s | %-22s |\n' command "zv s" "floor s" "cm s" zv/floor zv/cm \
  "calls/msg" "peak KB zv/floor/cm"
echo '|---------------------|----------|----------|----------|----------|-----------|---------------|------------------------|'
awk '$1 == "RESULT" {
  printf "| %-19s | %8s | %8s | %8s | %8s | %9s | %-13s | %-22s |\n", $3, $4, $5, $6,
    ($5 > 0) ? sprintf("%.2f", $4 / $5) : "-", ($6 != "-" && $6 > 0) ? sprintf("%.2f", $4 / $6) : "-",
    $7 " vs " $8, $9 "/" $10 "/" $11
}' "$log"
echo "(EXPORT-FORM-LINKS: $msgs messages in $areas areas; calls/msg: system calls per message, zv vs its floor)"
