#!/usr/bin/env bash
# Checks the include order of the source folders (tools/check-layers), builds zv twice
# (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in
# both builds; builds a GCC Release and a clang Debug tree and runs their unit tests (the
# shell-level checks run in the first two only); then, when clang++ is there, builds the
# libFuzzer targets and runs each for a few seconds over its seed corpus (a crash fails).
# ZV_FUZZ_SECONDS sets the time per target (default 10; 0 skips the fuzzing).
# A failing test does not stop the run: the last line is the verdict over every test of
# every tree and every fuzz target ("N passed, N failed", ", N skipped" when some could
# not run), and the exit code is 1 when anything failed. A build that fails stops the run
# at once, counted as one failure.
set -euo pipefail
cd "$(dirname "$0")"
tools/need-packages.sh cmake:cmake ninja-build:ninja g++:g++ libgtest-dev:/usr/include/gtest/gtest.h \
  python3:python3 strace:strace arc:arc binkd:binkd crashmail:crashmail unzip:unzip zip:zip clang:clang++ libclang-rt-14-dev
tools/check-layers
jobs=$(nproc 2>/dev/null || echo 2)
if [ "$jobs" -gt 8 ]; then jobs=8; fi  # other builds share the machine
common="-DZV_TESTS=ON -DZV_WERROR=ON"
configs=("build:g++:-DCMAKE_BUILD_TYPE=Debug $common -DZV_SANITIZE=OFF:all"
         "build-asan:g++:-DCMAKE_BUILD_TYPE=Debug $common -DZV_SANITIZE=ON:all"
         "build-release:g++:-DCMAKE_BUILD_TYPE=Release $common:unit")
if command -v clang++ >/dev/null 2>&1; then
  configs+=("build-clang:clang++:-DCMAKE_BUILD_TYPE=Debug $common:unit")
else
  echo "== build-clang: skipped, clang++ is not installed"
fi
passed=0 failed=0 skipped=0
verdict() {
  local line="$passed passed, $failed failed"
  if [ "$skipped" -gt 0 ]; then line+=", $skipped skipped"; fi
  echo "$line"
}
# Adds up one tree's results from the JUnit file ctest wrote; a ctest that failed without
# a failed test in it (no tests found, ctest itself broke) counts as one failure.
count_ctest() {
  local junit=$1 rc=$2 p f s
  p=$(grep -c 'status="run"' "$junit" 2>/dev/null || true)
  s=$(grep -cE 'status="(notrun|disabled)"' "$junit" 2>/dev/null || true)
  f=$(grep -c '<testcase ' "$junit" 2>/dev/null || true)
  f=$((${f:-0} - ${p:-0} - ${s:-0}))
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then f=1; fi
  passed=$((passed + ${p:-0})) failed=$((failed + f)) skipped=$((skipped + ${s:-0}))
}
build_failed() {
  echo "== $1: build failed"
  failed=$((failed + 1))
  verdict
  exit 1
}
for cfg in "${configs[@]}"; do
  IFS=: read -r dir compiler flags tests <<<"$cfg"
  echo "== $dir"
  # shellcheck disable=SC2086
  CXX=$compiler cmake -S . -B "$dir" -G Ninja $flags >/dev/null || build_failed "$dir"
  cmake --build "$dir" -j "$jobs" || build_failed "$dir"
  filter=()
  if [ "$tests" = unit ]; then filter=(-E '^shell\.'); fi
  rm -f "$dir/junit.xml"
  rc=0
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" --output-junit junit.xml "${filter[@]}" || rc=$?
  count_ctest "$dir/junit.xml" "$rc"
done

fuzz_secs=${ZV_FUZZ_SECONDS:-10}
if [ "$fuzz_secs" = 0 ]; then
  echo "== fuzz: skipped (ZV_FUZZ_SECONDS=0)"
elif command -v clang++ >/dev/null 2>&1 &&
     echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
       clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null; then
  echo "== fuzz (${fuzz_secs}s per target)"
  # bench/fuzz.sh prints one line per target, "NAME ok|fail ...", once all have run.
  fuzz_log=$(mktemp)
  trap 'rm -f "$fuzz_log"' EXIT
  rc=0
  bench/fuzz.sh "$fuzz_secs" | tee "$fuzz_log" || rc=$?
  p=$(grep -cE '^[a-z0-9_]+_fuzz +ok ' "$fuzz_log" || true)
  f=$(grep -cE '^[a-z0-9_]+_fuzz +fail ' "$fuzz_log" || true)
  if [ "$rc" -ne 0 ] && [ "$f" -eq 0 ]; then build_failed build-fuzz; fi
  passed=$((passed + p)) failed=$((failed + f))
else
  echo "== fuzz: skipped, clang++ with its libFuzzer runtime (libclang-rt-14-dev) is not installed"
fi

verdict
[ "$failed" -eq 0 ]
