#!/usr/bin/env bash
# The commands that write to the message base, run on a small tmpfs that fills up
# (tests/full_disk.py): exit codes, messages, and no message or list lost or left
# half-written. Needs root to mount; says so and passes without it.
set -uo pipefail
ZV=${1:?usage: full_disk.sh path/to/zv}
PY="$(cd "$(dirname "$0")" && pwd)/full_disk.py"
status=0
for scenario in renum import export; do
  python3 "$PY" "$scenario" "$ZV"
  rc=$?
  case $rc in
    0) ;;
    77) echo "$scenario: skipped" ;;
    *) status=1 ;;
  esac
done
exit $status
