#!/usr/bin/env bash
# The commands that write to the message base, run on a small tmpfs that fills up
# (tests/full_disk.py): exit codes, messages, and no message or list lost or left
# half-written. Needs root to mount; without it CTest reports the test skipped.
set -uo pipefail
ZV=${1:?usage: full_disk.sh path/to/zv}
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/scenarios.bash"
run_scenarios "$HERE/full_disk.py" "$ZV" renum import import_jam export export_arcmail export_flo \
  export_arcmail_many export_flo_many export_packets_many pack
