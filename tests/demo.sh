#!/usr/bin/env bash
# ./run-demo.sh with the zv under test, in a directory of its own: the mail cycle between
# the two sample nodes must end as the demo tells (it checks that itself).
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v arc >/dev/null; then
  [ "${CI:-}" = true ] && { echo "arc is not installed"; exit 1; }
  echo "arc is not installed: skipped"
  exit 77
fi
work=$(mktemp -d /tmp/zv-demo.XXXXXX)
trap 'rm -rf "$work"' EXIT
if ! ZV_DEMO_ZV=$zv ZV_DEMO_WORK=$work/cycle "$src/run-demo.sh" >"$work/out.txt" 2>&1; then
  cat "$work/out.txt"
  echo "FAIL: the demo did not end as it tells"
  exit 1
fi
echo "ok"
