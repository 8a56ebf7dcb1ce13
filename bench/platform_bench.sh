#!/usr/bin/env bash
# Builds the library in release mode and runs the platform disk benchmark: the per-operation
# cost of opening by an other-cased name, creating and listing, in a directory of 20,000
# files against one of 20. Usage: bench/platform_bench.sh [parent-directory]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZV_BENCH_BUILD:-$root/build-bench}
# RelWithDebInfo (-O2): g++ 12 at -O3 stops the platform code with a false -Wrestrict.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF >/dev/null
if ! log=$(cmake --build "$build" --target zv_platform 2>&1); then
  printf '%s\n' "$log" >&2
  exit 1
fi
g++ -std=c++20 -O2 -Wall -Wextra -Werror -I"$root/src" "$root/bench/platform_bench.cc" \
  "$build/libzv_platform.a" "$build/libzv_base.a" -o "$build/platform_bench"
"$build/platform_bench" "$@"
