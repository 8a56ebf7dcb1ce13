#!/usr/bin/env bash
# IMPORT, EXPORT (netmail, packets, ARCmail), MAINT and RENUM started at once on one
# system, round after round (tests/overlap_runs.py): every message stored once, every
# outgoing copy there once.
set -uo pipefail
ZV=${1:?usage: overlap_runs.sh path/to/zv}
exec python3 "$(cd "$(dirname "$0")" && pwd)/overlap_runs.py" "$ZV" 20
