#!/usr/bin/env bash
# A packet that claims to be from this system, received inside an archive and loose in
# the inbound (tests/forged_packet.py): refused by IMPORT, never bundled by EXPORT.
set -uo pipefail
ZV=${1:?usage: forged_packet.sh path/to/zv}
exec python3 "$(cd "$(dirname "$0")" && pwd)/forged_packet.py" "$ZV"
