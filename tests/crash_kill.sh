#!/usr/bin/env bash
# IMPORT, EXPORT and MAINT killed with SIGKILL at each of their writes, renames and
# deletions in turn, then run again (tests/crash_points.py): no stored message damaged,
# every message stored or exported by the re-run, MAINT deleting duplicates only.
# RENUM's own run of this is in renum_kill.sh.
set -uo pipefail
ZV=${1:?usage: crash_kill.sh path/to/zv}
PY="$(cd "$(dirname "$0")" && pwd)/crash_points.py"
status=0
ran=0
for scenario in import import_arcmail export export_arcmail maint; do
  python3 "$PY" "$scenario" "$ZV"
  case $? in
    0) ran=1 ;;
    77) echo "$scenario: skipped" ;;
    *) status=1 ;;
  esac
done
# Nothing could run here: CTest reports the test as skipped.
if [ "$status" = 0 ] && [ "$ran" = 0 ]; then exit 77; fi
exit $status
