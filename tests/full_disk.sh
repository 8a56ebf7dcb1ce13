#!/usr/bin/env bash
# The commands that write to the message base, run on a small tmpfs that fills up
# (tests/full_disk.py): exit codes, messages, and no message or list lost or left
# half-written. Needs root to mount; without it CTest reports the test skipped.
set -uo pipefail
ZV=${1:?usage: full_disk.sh path/to/zv}
PY="$(cd "$(dirname "$0")" && pwd)/full_disk.py"
status=0
ran=0
for scenario in renum import export export_arcmail; do
  python3 "$PY" "$scenario" "$ZV"
  rc=$?
  case $rc in
    0) ran=1 ;;
    77) echo "$scenario: skipped" ;;
    *) status=1 ;;
  esac
done
# Nothing could run here: CTest reports the test as skipped.
if [ "$status" = 0 ] && [ "$ran" = 0 ]; then exit 77; fi
exit $status
