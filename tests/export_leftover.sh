#!/usr/bin/env bash
# EXPORT -a and -o -i -a killed between giving a packet its final name and running the
# archiver, then run with new mail for the same nodes (tests/export_leftover.py): every
# message reaches each node once, in an announced archive.
set -uo pipefail
ZV=${1:?usage: export_leftover.sh path/to/zv}
exec python3 "$(cd "$(dirname "$0")" && pwd)/export_leftover.py" "$ZV"
