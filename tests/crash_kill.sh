#!/usr/bin/env bash
# IMPORT (also answering AreaFix requests, and into a JAM base), EXPORT, MAINT and PACK killed with SIGKILL at each of their writes, renames and
# deletions in turn, then run again (tests/crash_points.py): no stored message damaged,
# every message stored or exported by the re-run, MAINT deleting duplicates only.
# RENUM's own run of this is in renum_kill.sh.
set -uo pipefail
ZV=${1:?usage: crash_kill.sh path/to/zv}
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/scenarios.bash"
run_scenarios "$HERE/crash_points.py" "$ZV" import import_jam import_arcmail export export_arcmail export_flo \
  export_packets export_flo_many maint pack areafix
