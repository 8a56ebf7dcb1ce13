#!/usr/bin/env bash
# Builds zv twice (plain, and with AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs every test in both builds.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc 2>/dev/null || echo 2)
for cfg in "build:-DCMAKE_BUILD_TYPE=Debug -DZV_TESTS=ON -DZV_SANITIZE=OFF" "build-asan:-DCMAKE_BUILD_TYPE=Debug -DZV_TESTS=ON -DZV_SANITIZE=ON"; do
  dir=${cfg%%:*}
  flags=${cfg#*:}
  echo "== $dir"
  # shellcheck disable=SC2086
  cmake -S . -B "$dir" -G Ninja $flags >/dev/null
  cmake --build "$dir" -j "$jobs"
  ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$dir" --output-on-failure -j "$jobs"
done
