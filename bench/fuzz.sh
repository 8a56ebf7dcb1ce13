#!/usr/bin/env bash
# Builds the libFuzzer targets (src/*/*_fuzz.cc) with clang, ASan and UBSan, and runs
# each for a while from its seed corpus in fuzz/corpus/<target>/.
#   bench/fuzz.sh [seconds-per-target] [target ...]
# New inputs go to a scratch corpus, so the seeds in the repository stay as they are.
# A crash leaves its input as crash-* in the scratch directory and fails the script.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
CXX=${CXX:-clang++} cmake -S . -B build-fuzz -G Ninja -DZV_TESTS=OFF -DZV_FUZZ=ON >/dev/null
cmake --build build-fuzz >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for f in src/*/*_fuzz.cc; do targets+=("$(basename "$f" .cc)"); done
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for t in "${targets[@]}"; do
  seeds=$PWD/fuzz/corpus/${t%_fuzz}
  mkdir -p "$work/$t"
  args=("$work/$t")
  [ -d "$seeds" ] && args+=("$seeds")
  echo "== $t (${secs}s)"
  if ! (cd "$work" && ASAN_OPTIONS=detect_leaks=0 "$OLDPWD/build-fuzz/$t" -max_total_time="$secs" \
          -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "${args[@]}" 2>"$work/$t.log"); then
    status=1
    tail -n 40 "$work/$t.log"
    mkdir -p fuzz/crashes && cp "$work"/crash-* "$work"/timeout-* fuzz/crashes/ 2>/dev/null || true
  fi
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$work/$t.log" | tail -n 3
done
exit $status
