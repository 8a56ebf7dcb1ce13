#!/usr/bin/env bash
# MAINT against its floor: over AREAS areas of MESSAGES stored messages each (about
# DUP_PERCENT duplicates in a hundred, subjects shared by about four messages each),
# the time of `zv MAINT` compared with the time of merely opening and reading the
# 190-byte header of every message once.
#
#   bench/maint_bench.sh [AREAS [MESSAGES [DUP_PERCENT [ROUNDS]]]]   (default 100 1000 5 3)
#
# Each round runs the floor on the pristine tree, then MAINT on a fresh copy of it (the
# first run: deletes the duplicates and writes the reply links), then MAINT once more
# on that copy (the steady state: nothing left to delete or link). The best time of the
# rounds counts; the figures are ratios to the floor of the same run.
set -euo pipefail
areas=${1:-100}
messages=${2:-1000}
dups=${3:-5}
rounds=${4:-3}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
work=$(mktemp -d /tmp/maint_bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF >/dev/null
cmake --build "$build" --target zv >/dev/null
g++ -std=c++20 -O2 -Wall -Wextra -o "$build/maint_bench_tool" "$root/bench/maint_bench_tool.cc"
zv=$build/zv
tool=$build/maint_bench_tool

echo "tree: $areas areas x $messages messages, ${dups}% duplicates"
"$tool" make "$work/pristine" "$areas" "$messages" "$dups"

now() { date +%s.%N; }
best_floor=; best_first=; best_again=
for ((r = 1; r <= rounds; r++)); do
  rm -rf "$work/run"
  cp -a "$work/pristine" "$work/run"
  find "$work/pristine" "$work/run" -type f -exec cat {} + >/dev/null  # both trees warm

  t0=$(now); "$tool" floor "$work/pristine" "$areas" >/dev/null; t1=$(now)
  floor=$(echo "$t1 - $t0" | bc -l)

  set +e
  t0=$(now); (cd "$work/run" && "$zv" MAINT -f AREAS.LST >"$work/first.out"); rc=$?; t1=$(now)
  first=$(echo "$t1 - $t0" | bc -l)
  t0=$(now); (cd "$work/run" && "$zv" MAINT -f AREAS.LST >"$work/again.out"); rc2=$?; t1=$(now)
  again=$(echo "$t1 - $t0" | bc -l)
  set -e
  if [[ $rc -ne 1 || $rc2 -ne 0 ]]; then
    echo "unexpected exit codes: first run $rc (want 1), second run $rc2 (want 0)" >&2
    exit 1
  fi
  printf 'round %d: floor %.3fs  MAINT first %.3fs  MAINT again %.3fs\n' "$r" "$floor" "$first" "$again"
  if [[ -z $best_floor ]] || (( $(echo "$floor < $best_floor" | bc -l) )); then best_floor=$floor; fi
  if [[ -z $best_first ]] || (( $(echo "$first < $best_first" | bc -l) )); then best_first=$first; fi
  if [[ -z $best_again ]] || (( $(echo "$again < $best_again" | bc -l) )); then best_again=$again; fi
done

deleted=$(grep -c 'Deleted #' "$work/first.out" || true)
linked=$(grep -c 'Linked Message #' "$work/first.out" || true)
echo "first run: $deleted duplicates deleted, $linked reply links written"
printf 'best: floor %.3fs, MAINT first run %.3fs (%.2fx floor), again %.3fs (%.2fx floor)\n' \
  "$best_floor" "$best_first" "$(echo "$best_first / $best_floor" | bc -l)" \
  "$best_again" "$(echo "$best_again / $best_floor" | bc -l)"
