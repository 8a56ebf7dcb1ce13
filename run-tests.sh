#!/usr/bin/env bash
# Checks the include order of the source folders (tools/check-layers), builds zv twice
# (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and runs every test in
# both builds; builds a GCC Release and a clang Debug tree and runs their unit tests (the
# shell-level checks run in the first two only); then, when clang++ is there, builds the
# libFuzzer targets and runs each for a few seconds over its seed corpus (a crash fails).
# ZV_FUZZ_SECONDS sets the time per target (default 10; 0 skips the fuzzing).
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
for cfg in "${configs[@]}"; do
  IFS=: read -r dir compiler flags tests <<<"$cfg"
  echo "== $dir"
  # shellcheck disable=SC2086
  CXX=$compiler cmake -S . -B "$dir" -G Ninja $flags >/dev/null
  cmake --build "$dir" -j "$jobs"
  filter=()
  if [ "$tests" = unit ]; then filter=(-E '^shell\.'); fi
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs" "${filter[@]}"
done

fuzz_secs=${ZV_FUZZ_SECONDS:-10}
if [ "$fuzz_secs" = 0 ]; then
  echo "== fuzz: skipped (ZV_FUZZ_SECONDS=0)"
elif command -v clang++ >/dev/null 2>&1 &&
     echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' |
       clang++ -x c++ -fsanitize=fuzzer,address,undefined -o /dev/null - 2>/dev/null; then
  echo "== fuzz (${fuzz_secs}s per target)"
  bench/fuzz.sh "$fuzz_secs"
else
  echo "== fuzz: skipped, clang++ with its libFuzzer runtime (libclang-rt-14-dev) is not installed"
fi
