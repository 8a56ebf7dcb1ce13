#!/usr/bin/env bash
# Runs stopped by SIGTERM, SIGINT and SIGHUP, EXPORT killed right after the archiver,
# a node whose busy flag is up, a full area and an oversized archive
# (tests/run_guarantees.py).
set -uo pipefail
ZV=${1:?usage: run_guarantees.sh path/to/zv}
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/scenarios.bash"
run_scenarios "$HERE/run_guarantees.py" "$ZV" signals_import signals_export kill_after_arc \
  busy_node full_area oversized_archive
