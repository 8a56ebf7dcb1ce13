#!/usr/bin/env bash
# The layers hold: in a scratch copy of the sources, each way of reaching a layer above
# (or a command beside) is written into ftn/ or export/ in turn, and the build or
# tools/check-layers must refuse it, saying where. Prints one line per probe: what was
# tried, and what refused it.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
for tool in cmake ninja python3; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

S="$T/src-copy"
mkdir -p "$S"
cp -r "$ROOT/CMakeLists.txt" "$ROOT/zv.1" "$ROOT/src" "$ROOT/tools" "$S/"
python3 "$S/tools/check-layers" "$S" || fail "check-layers refuses the sources as they are"
cmake -S "$S" -B "$S/build" -G Ninja -DZV_TESTS=OFF >"$T/configure.log" 2>&1 ||
  { cat "$T/configure.log"; fail "the scratch copy does not configure"; }

# obj FILE: the object the build makes of src/FILE (folder/name.cc).
obj() { echo "CMakeFiles/zv_${1%%/*}.dir/src/$1.o"; }
ninja -C "$S/build" "$(obj ftn/address.cc)" "$(obj export/outbound.cc)" >/dev/null ||
  fail "the untouched sources do not compile"

# refused WHAT FILE LINE [EXTRA_FILE CONTENTS]: adds LINE at the top of src/FILE (and
# writes EXTRA_FILE), then expects the compiler and check-layers to refuse it; a probe
# whose WHAT starts with "beside:" is one the compiler finds, so check-layers alone must.
refused() {
  local what=$1 file=$2 line=$3 extra=${4:-} contents=${5:-}
  cp "$S/src/$file" "$T/saved"
  { echo "$line"; cat "$T/saved"; } >"$S/src/$file"
  if [ -n "$extra" ]; then
    mkdir -p "$(dirname "$S/src/$extra")"
    printf '%s\n' "$contents" >"$S/src/$extra"
  fi
  local compiler="compiles"
  # A header added to a folder is linked in when CMake runs again, as a build does.
  if ninja -C "$S/build" "$(obj "$file")" >"$T/build.log" 2>&1; then
    [[ $what == beside:* ]] || { cat "$T/build.log"; fail "$what: the compiler accepts it"; }
  else
    compiler=$(grep -m1 -o 'fatal error: .*' "$T/build.log" || true)
    [ -n "$compiler" ] || { cat "$T/build.log"; fail "$what: the build fails without naming the include"; }
  fi
  local check
  if check=$(python3 "$S/tools/check-layers" "$S" 2>&1); then
    fail "$what: check-layers accepts it"
  fi
  printf '%-44s | %s | %s\n' "$what" "$compiler" "$(echo "$check" | head -1)"
  cp "$T/saved" "$S/src/$file"
  if [ -n "$extra" ]; then rm -f "$S/src/$extra"; rmdir -p --ignore-fail-on-non-empty "$(dirname "$S/src/$extra")"; fi
}

refused "angle brackets: <export/export_run.h>" ftn/address.cc '#include <export/export_run.h>'
refused 'through own folder: "ftn/../export/..."' ftn/address.cc '#include "ftn/../export/export_run.h"'
refused 'in a .inc file' ftn/address.cc '#include "ftn/probe.inc"' \
  ftn/probe.inc '#include "export/export_run.h"'
refused 'in a header of a subfolder (ftn/detail/)' ftn/address.cc '#include "ftn/detail/probe.h"' \
  ftn/detail/probe.h '#include "export/export_run.h"'
refused 'command beside: <import/import_run.h>' export/outbound.cc '#include <import/import_run.h>'
refused 'beside: "../export/export_messages.h"' ftn/address.cc '#include "../export/export_messages.h"'

# DEPS import added to zv_ftn: CMake stops, and check-layers names the library.
cp "$S/CMakeLists.txt" "$T/saved"
sed -i '/^zv_layer(ftn /,/^zv_layer(/ s/^\( *DEPS platform\)$/\1 import/' "$S/CMakeLists.txt"
grep -q 'DEPS platform import' "$S/CMakeLists.txt" || fail "the DEPS probe was not written"
if cmake -S "$S" -B "$S/build" >"$T/configure.log" 2>&1; then fail "DEPS import on zv_ftn: CMake accepts it"; fi
configure=$(grep -m1 -A1 'CMake Error' "$T/configure.log" | tail -1 | sed 's/^ *//')
check=$(python3 "$S/tools/check-layers" "$S" 2>&1) && fail "DEPS import on zv_ftn: check-layers accepts it"
printf '%-44s | %s | %s\n' "DEPS import added to zv_ftn" "$configure" "$(echo "$check" | head -1)"
cp "$T/saved" "$S/CMakeLists.txt"
echo "every probe refused"
