#!/usr/bin/env bash
# A closed console or log pipe, POST stopped after it posted, FIFOs and links in the
# outbound and the attach directory, log paths that are links or FIFOs, a blocked read
# ended by SIGTERM (tests/hostile_files.py).
set -uo pipefail
ZV=${1:?usage: hostile_files.sh path/to/zv}
HERE="$(cd "$(dirname "$0")" && pwd)"
. "$HERE/scenarios.bash"
run_scenarios "$HERE/hostile_files.py" "$ZV" closed_pipe post_signal outbound_specials log_paths \
  blocked_read
