#!/usr/bin/env bash
# A request for an area the hub does not carry goes on to its uplink: crashmail's
# downlink 1:100/2 asks zv's robot (hub 1:100/1) for NEWS; zv answers that it asked its
# uplink, crashmail 1:100/5, whose robot links NEWS to the hub. The uplink's first NEWS
# message then creates the area at the hub (-AUTOCREATE=) linked to the uplink and to
# the downlink, and the next EXPORT sends it to the downlink alone.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail crashwrite python3
work=$(mktemp -d /tmp/zv-afforward.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt "$work"/*/log; do echo "== $f"; cat "$f"; done; exit 1; }

d=$work/zv dn=$work/down up=$work/up
mkdir -p "$d"/{IN,OUT,MAIL,TECH,echo} "$dn"/{TECH,new} "$up"/{TECH,NEWS}
printf "NET 100\nNODE 1:100/1\nMAIL MAIL\nFILES IN\n" >"$d/CONFIG.DOG"
printf '%s\n' 'Hub ! Sysop' '-AREAFIX=1:100/2 DownPw' '-FORWARD=1:100/5 UpPw' \
  "-AUTOCREATE=$d/echo/%t 1:100/5" 'TECH TECHTALK 1:100/2 1:100/5' >"$d/AREAS.BBS"
crashmail_prefs "$dn" 1:100/2 1:100/1 "$dn/TECH"
sed -i 's|^NODE 1:100/1 "" ""|NODE 1:100/1 "" "" PACKNETMAIL|' "$dn/prefs"
echo 'ROUTE "1:100/1" "1:100/1" 1:100/2' >>"$dn/prefs"
crashmail_prefs "$up" 1:100/5 1:100/1 "$up/TECH" 'AREAFIXINFO "UpPw" "A" "" ""' \
  'AREAFIXNAME "AreaFix"' "AREA \"NEWS\" 1:100/5 MSG $up/NEWS" 'GROUP A'
# Its answers say each request line's outcome: one line more would be a request it refused.
sed -i 's|^NODE 1:100/1 "" ""|NODE 1:100/1 "" "" PACKNETMAIL|' "$up/prefs"
echo 'ROUTE "1:100/1" "1:100/1" 1:100/5' >>"$up/prefs"
zv_run() { zv_in "$d" "$@"; }

# The downlink asks the hub's robot for NEWS.
echo "+NEWS" >"$dn/text.txt"
(cd "$dn" && crashwrite DIR "$dn/new" FROMNAME "Down Sysop" FROMADDR 1:100/2 TONAME AreaFix \
  TOADDR 1:100/1 SUBJECT DownPw TEXT "$dn/text.txt" >/dev/null)
crashmail_in "$dn" crashmail TOSSDIR "$dn/new" NOSECURITY
[ "$(carry_outbound "$dn/outbound" "$d/IN" 1000000)" -gt 0 ] || fail "the downlink sent no request"
zv_run import1.txt 0 IMPORT AREAS.BBS
grep -q "AreaFix: MAIL/[0-9]*.MSG asks 1:100/5's robot for 1 area(s) not carried here" \
  "$work/import1.txt" || fail "the hub did not ask its uplink"
[ "$(cat "$d/AREAS.BBS.forward")" = "NEWS 1:100/2 1:100/5" ] || fail "the downlink does not wait for NEWS"
grep -q NEWS "$d/AREAS.BBS" && fail "NEWS is in the areas file before its first mail"
zv_run pack.txt 0 PACK AREAS.BBS -o OUT

# The uplink's robot links NEWS to the hub; its first NEWS message goes to the hub.
cp "$d/OUT/00640005.out" "$up/inbound/00000001.pkt"
crashmail_in "$up" crashmail TOSS
grep -A1 '^AREA "NEWS"' "$up/prefs" | grep -q '^EXPORT 1:100/1' || fail "the uplink did not link NEWS"
grep -aq "Unknown area\|don't have access" "$up"/pkt/*.pkt && fail "the uplink's robot refused a line"
python3 - "$up/NEWS/2.msg" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
with open(sys.argv[1], "wb") as f:
    f.write(fido.header("Up Sysop", "All", "First news", attr=0x100, orig=(100, 5)) +
            b"\x01MSGID: 1:100/5 00000001\rThe news of the day.\r")
PY
crashmail_in "$up" crashmail SCAN
[ "$(carry_outbound "$up/outbound" "$d/IN" 2000000)" -gt 0 ] || fail "the uplink sent no news"

# The hub creates NEWS linked to both, files the message, and exports it to the downlink.
zv_run import2.txt 1 IMPORT AREAS.BBS
grep -qx "$d/echo/news NEWS 1:100/5 1:100/2" "$d/AREAS.BBS" ||
  fail "NEWS was not created linked to the uplink and the downlink"
[ ! -e "$d/AREAS.BBS.forward" ] || fail "the forward queue kept NEWS"
rm -f "$d"/OUT/*
zv_run export.txt 0 EXPORT AREAS.BBS -o OUT
[ -s "$d/OUT/00640002.OUT" ] || fail "the downlink got no NEWS"
[ -e "$d/OUT/00640005.OUT" ] && fail "the news went back to the uplink"
python3 - "$d/OUT/00640002.OUT" <<'PY' || fail "the downlink's packet does not hold the news"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
dest, subjects = fido.read_packet(open(sys.argv[1], "rb").read())
sys.exit(0 if subjects == ["First news"] else 1)
PY
echo "areafix_forward: the downlink's request went to the uplink, and NEWS came linked to both"
