#!/usr/bin/env bash
# Builds the libFuzzer targets (src/*/*_fuzz.cc) with clang, ASan and UBSan, and runs
# each for a while from its seed corpus in fuzz/corpus/<target>/.
#   bench/fuzz.sh [seconds-per-target] [target ...]
# FUZZ_PARALLEL (default 4) targets run at a time. New inputs go to a scratch corpus, so
# the seeds in the repository stay as they are (FUZZ_KEEP=dir keeps the scratch corpora
# there). A crash leaves its input in fuzz/crashes/ and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
parallel=${FUZZ_PARALLEL:-4}
CXX=${CXX:-clang++} cmake -S . -B build-fuzz -G Ninja -DZV_TESTS=OFF -DZV_FUZZ=ON -DZV_WERROR=ON >/dev/null
cmake --build build-fuzz -j 8 >build-fuzz/build.log 2>&1 || { tail -n 40 build-fuzz/build.log; exit 1; }
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in src/*/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$PWD

run_one() {
  local t=$1 seeds=$root/fuzz/corpus/${1%_fuzz}
  mkdir -p "$work/$t"
  local args=("$work/$t")
  [ -d "$seeds" ] && args+=("$seeds")
  # Each target works in its own scratch directory (TMPDIR) and leaves crash inputs in
  # $work/$t.art-*.
  mkdir -p "$work/$t.tmp"
  if ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      TMPDIR="$work/$t.tmp" "$root/build-fuzz/$t" -max_total_time="$secs" -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/$t.art-" \
      "${args[@]}" >"$work/$t.log" 2>&1; then
    echo ok >"$work/$t.status"
  else
    echo fail >"$work/$t.status"
  fi
}

running=0
for t in "${targets[@]}"; do
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

status=0
for t in "${targets[@]}"; do
  st=$(cat "$work/$t.status" 2>/dev/null || echo fail)
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log" | tail -n 1)
  # A target that stopped before its first coverage line has none: the others still get
  # their lines.
  cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+' "$work/$t.log" | tail -n 1 || true)
  printf '%-22s %-4s %ss  execs %s  %s\n' "$t" "$st" "$secs" "${execs:-?}" "${cov:-}"
  if [ "$st" != ok ]; then
    status=1
    grep -A 30 -E 'ERROR: |runtime error|deadly signal|timeout' "$work/$t.log" | head -n 40 || tail -n 40 "$work/$t.log"
    mkdir -p fuzz/crashes
    cp "$work/$t".art-* fuzz/crashes/ 2>/dev/null || true
  fi
  if [ -n "${FUZZ_KEEP:-}" ]; then
    mkdir -p "$FUZZ_KEEP/$t" && cp "$work/$t"/* "$FUZZ_KEEP/$t"/ 2>/dev/null || true
  fi
done
exit $status
