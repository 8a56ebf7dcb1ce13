#!/usr/bin/env bash
# zv as a downlink of crashmail's AreaFix robot: `zv AREAFIX` writes the request (the
# password from the areas file's -FORWARD= line), PACK packs it for the uplink 1:100/1,
# crashmail's robot links the area and answers, and zv's IMPORT files the answer in the
# netmail directory like any netmail; a request without a password is refused and
# nothing is written.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail python3
work=$(mktemp -d /tmp/zv-afuplink.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }

d=$work/zv c=$work/cm
mkdir -p "$d"/{IN,OUT,MAIL,TECH} "$c"/{TECH,LINUX}
printf "NET 100\nNODE 1:100/2\nMAIL MAIL\nFILES IN\n" >"$d/CONFIG.DOG"
printf 'Hilltop ! Bea\nTECH TECHTALK 1:100/1\n-FORWARD=1:100/1 Secret\n' >"$d/AREAS.BBS"
crashmail_prefs "$c" 1:100/1 1:100/2 "$c/TECH" \
  'AREAFIXINFO "Secret" "A" "" ""' 'AREAFIXNAME "AreaFix"' \
  'AREA "LINUX" 1:100/1 MSG '"$c/LINUX" 'GROUP A'
sed -i 's|^NODE 1:100/2 "" ""|NODE 1:100/2 "" "" PACKNETMAIL|' "$c/prefs"
echo 'ROUTE "1:100/2" "1:100/2" 1:100/1' >>"$c/prefs"
cm() { crashmail_in "$c" "$@"; }
zv_run() { zv_in "$d" "$@"; }

# Without a password for that uplink nothing is written.
zv_run nopass.txt 2 AREAFIX 1:100/9 +LINUX
grep -q "No AreaFix password for 1:100/9" "$work/nopass.txt" || fail "no refusal without a password"
[ -z "$(ls "$d/MAIL")" ] || fail "a request without a password was written"

zv_run request.txt 0 AREAFIX 1:100/1 +LINUX %QUERY
grep -q "Request to AreaFix at 1:100/1 written as MAIL:1.MSG, 2 lines; PACK sends it" \
  "$work/request.txt" || fail "AREAFIX did not say what it wrote"
zv_run pack.txt 0 PACK AREAS.BBS -o OUT
[ -s "$d/OUT/00640001.out" ] || fail "PACK made no packet for the uplink"

# crashmail's robot links LINUX to us and answers; its answer reaches our netmail directory.
cp "$d/OUT/00640001.out" "$c/inbound/00000001.pkt"
cm crashmail TOSS
grep -A1 '^AREA "LINUX"' "$c/prefs" | grep -q '^EXPORT 1:100/2' || fail "crashmail's robot did not link LINUX"
[ "$(carry_outbound "$c/outbound" "$d/IN" 1000000)" -gt 0 ] || fail "crashmail sent no answer"
zv_run import.txt 0 IMPORT AREAS.BBS
python3 - "$d/MAIL" <<'PY' || fail "the robot's answer is not in the netmail directory"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
answers = [m for m in fido.read_dir(sys.argv[1], area=False).values()
           if fido.subject_of(m) == "AreaFix response"]
if len(answers) != 1 or b"Attached" not in answers[0] or b"+LINUX" not in answers[0]:
    print([fido.subject_of(m) for m in fido.read_dir(sys.argv[1], area=False).values()])
    sys.exit(1)
PY
echo "areafix_uplink: the request reached crashmail's robot, LINUX was linked, the answer is in MAIL"
