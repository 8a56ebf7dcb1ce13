#!/usr/bin/env bash
# What a new sysop sees after the usual slips: help and version, unknown functions,
# usage texts, errors that name the file and the reason, comment lines in a script,
# CHECK on a good and a broken set-up and on each slip of a first areas file (and IMPORT
# and EXPORT on an area whose directory is missing), POST, the log of a run and the
# paths, netmail and summaries it names, IMPORT -B of a refused packet, and
# ZV_MESSAGE_LIMIT
# (tests/sysop_slips.py).
set -euo pipefail
ZV=$(realpath "${1:?usage: sysop_slips.sh path/to/zv}")
exec python3 "$(dirname "$0")/sysop_slips.py" "$ZV"
