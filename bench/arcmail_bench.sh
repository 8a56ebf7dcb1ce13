#!/usr/bin/env bash
# ARCmail bundling benchmark: EXPORT -! bundles N waiting packets (one per node, 4 KB each)
# with Debian's arc, once announcing by attach message and once by FLO file, against the
# floor of running `arc a` on the same packets directly (one archiver run per packet is
# what bundling costs at least). Usage: bench/arcmail_bench.sh [packets] (default 300)
# On the real layout (BENCH_LAYOUT, bench_lib.sh) CONFIG.DOG names the netmail directory
# and the outbound is given by absolute lower-case paths.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
root=$BENCH_ROOT
build=${ZV_BENCH_BUILD:-$root/build-bench}
n=${1:-300}
command -v arc >/dev/null || { echo "arc is not installed" >&2; exit 1; }
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF >/dev/null
if ! log=$(cmake --build "$build" --target zv 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
zv=$build/zv
work=$(mktemp -d /tmp/zv-arcbench.XXXXXX)
trap 'rm -rf "$work"' EXIT
W=$work
unset SEADOG

head -c 4096 /dev/urandom | base64 -w 76 | head -c 4096 >"$work/body"
out_dir() { if [ "$BENCH_LAYOUT" = real ]; then echo "$1/srv/ftn/outbound"; else echo "$1/OUT"; fi; }
out_name() { if [ "$BENCH_LAYOUT" = real ]; then out_dir "$1"; else echo OUT; fi; }
make_system() {  # dir, where (here or out): system 1:100/1 with n temporary packets for 100/2 .. 100/n+1
  rm -rf "$1"
  mkdir -p "$(netmail_dir "$1")" "$(out_dir "$1")"
  printf 'NET 100\r\nNODE 1:100/1\r\nMAIL %s\r\n' "$(netmail_name "$1")" >"$1/CONFIG.DOG"
  printf 'Bench ! Sysop\r\n' >"$1/AREAS.BBS"
  local into=$1
  [ "$2" = out ] && into=$(out_dir "$1")
  for i in $(seq 2 $((n + 1))); do cp "$work/body" "$(printf '%s/0064%04x.FS$' "$into" "$i")"; done
}
seconds() { echo "$EPOCHREALTIME"; }

make_system "$work/floor" out
t0=$(seconds)
(cd "$(out_dir "$work/floor")" && for p in *.FS\$; do arc a "${p%.FS\$}.MO1" "$p" >/dev/null; done)
t1=$(seconds)

make_system "$work/attach" here
t2=$(seconds)
(cd "$work/attach" && "$zv" EXPORT -! -a arc a >/dev/null)
t3=$(seconds)

make_system "$work/flo" out
t4=$(seconds)
(cd "$work/flo" && "$zv" EXPORT -! -o "$(out_name "$work/flo")" -i -a arc a >/dev/null)
t5=$(seconds)

left=$(find "$work/attach" "$work/flo" -name '*.FS$' | wc -l)
[ "$left" -eq 0 ] || { echo "$left packets not bundled" >&2; exit 1; }
awk -v n="$n" -v t0="$t0" -v t1="$t1" -v t2="$t2" -v t3="$t3" -v t4="$t4" -v t5="$t5" 'BEGIN {
  f = t1 - t0; a = t3 - t2; o = t5 - t4
  printf "%d packets: arc alone %.2f s, EXPORT attach mode %.2f s (%.2fx), FLO mode %.2f s (%.2fx)\n", n, f, a, a / f, o, o / f
}'

# System calls per packet bundled (the archiver's included), in untimed runs.
make_system "$work/floor" out
c_floor=0
for p in "$(out_dir "$work/floor")"/*.FS\$; do
  c_floor=$((c_floor + $(syscalls "$(out_dir "$work/floor")" arc a "$(basename "${p%.FS\$}").MO1" "$(basename "$p")")))
done
make_system "$work/attach" here
c_attach=$(syscalls "$work/attach" "$zv" EXPORT -! -a arc a)
make_system "$work/flo" out
c_flo=$(syscalls "$work/flo" "$zv" EXPORT -! -o "$(out_name "$work/flo")" -i -a arc a)
echo "system calls per packet: arc alone $(per "$c_floor" "$n"), attach mode $(per "$c_attach" "$n")," \
  "FLO mode $(per "$c_flo" "$n")"
