#!/usr/bin/env bash
# A new node's night on a live link, as a Linux sysop sets it up: AREAS.BBS and
# CONFIG.DOG name every directory by an absolute lower-case path, binkd (on loopback)
# is the mailer, and the nightly command script tosses, exports as ARCmail and packs the
# netmail. zv is 1:100/1 with the AKA 2:250/10; three crashmail systems poll it with
# their own binkd: 1:100/2 sends ARC bundles, 2:250/1 ZIP bundles, the point 1:100/1.5
# loose packets.
# Checked: the one inbound holding all three kinds is emptied in one IMPORT; every
# system gets every other system's echomail once and never its own back; the sysop's
# netmail reaches 100/2 (normal and crash), 2:250/1, the point and, routed through
# 100/2, 1:100/77, each once; the messages packed are marked Sent.
set -euo pipefail
zv=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/binkd_nodes.bash"
need_tools arc zip unzip binkd crashmail crashwrite python3
work=$(mktemp -d /tmp/zv-live.XXXXXX)
work=$(cd "$work" && pwd -P)
unset SEADOG
zv_binkd=""
cleanup() {
  stop_process "$zv_binkd"
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
Z=$work/bbs
fail() {
  echo "FAIL: $*"
  for f in "$Z"/log/*.txt "$work"/*/log/binkd.log "$work"/*/crashmail.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -30 "$f"; }
  done
  exit 1
}

# ---- zv, 1:100/1 and 2:250/10 ---------------------------------------------------------
mkdir -p "$Z"/{msgs/tech,msgs/world,msgs/bad,mail,inbound,outbound,files,insecure,tmp,log,run}
cat >"$Z/CONFIG.DOG" <<EOF
NET 100
NODE 1:100/1
AKA 2:250/10
MAIL $Z/mail
FILES $Z/inbound
EOF
cat >"$Z/AREAS.BBS" <<EOF
Riverbank BBS ! Jo Sysop
$Z/msgs/tech   TECHTALK  100/2 1:100/1.5
$Z/msgs/world  WORLDNET  100/2 2:250/1 1:100/1.5
$Z/msgs/bad    BAD_MSGS
-PASSWORD 100/2 N2PASS
-PASSWORD 2:250/1 Z2PASS
-PASSWORD 1:100/1.5 PTPASS
-ROUTE=100/2 *
-ATTACHDIR=$Z/files
EOF
# The archiver's name comes in as %1: the words of a script are upper-cased.
cat >"$Z/NIGHTLY.ZV" <<EOF
import AREAS.BBS -S -A %1 eo
export AREAS.BBS -o $Z/outbound -i -r -a %1 a
pack AREAS.BBS -o $Z/outbound
EOF
for area in "$Z/msgs/tech" "$Z/msgs/world"; do (cd "$Z" && "$zv" HIMARK "$area" >/dev/null); done

# The sysop's netmail: subject, destination, attribute, kludge lines.
PYTHONPATH=$here python3 - "$Z/mail" <<'EOF'
import os, sys
from fido import header
mail = sys.argv[1]
PRIVATE, CRASH, LOCAL = 0x1, 0x2, 0x100
for n, (subj, dest, attr, kludges) in enumerate([
        ("netmail to two", (100, 2), 0, b""),
        ("crash to two", (100, 2), CRASH, b""),
        ("netmail to zone two", (250, 1), 0, b"\x01INTL 2:250/1 1:100/1\r"),
        ("netmail to the point", (100, 1), 0, b"\x01TOPT 5\r"),
        ("netmail via two", (100, 77), 0, b"")], start=1):
    with open(os.path.join(mail, "%d.MSG" % n), "wb") as f:
        f.write(header("Jo Sysop", "Sysop", subj, attr=PRIVATE | LOCAL | attr,
                       orig=(100, 1), dest=dest) + kludges + b"Text of " + subj.encode() + b"\r")
EOF

# ---- the crashmail systems ------------------------------------------------------------
N2=$work/n2 Z2=$work/z2 PT=$work/pt
crashmail_prefs() {  # dir own-address zone link password packer area...
  local d=$1 own=$2 zone=$3 link=$4 pw=$5 packer=$6 area
  shift 6
  mkdir -p "$d"/{inb,outb,tmp,w,insecure,log,run,msg/BAD,msg/NETMAIL}
  cat >"$d/crashmail.prefs" <<EOF
SYSOP "Sysop of $own"
LOGFILE "$d/crashmail.log"
LOGLEVEL 3
DUPEFILE "$d/dupes" 200
DUPEMODE BAD
INBOUND "$d/inb"
OUTBOUND "$d/outb"
TEMPDIR "$d/tmp"
CREATEPKTDIR "$d/tmp"
PACKETDIR "$d/outb"
STATSFILE "$d/stats"
DEFAULTZONE $zone
PACKER "ARC" "arc a %a %f" "arc eo %a" "\$1a"
PACKER "ZIP" "zip -j %a %f" "unzip -j %a" "PK"
AKA $own
DOMAIN "FidoNet"
NODE $link "$packer" "$pw" PACKNETMAIL
ROUTE "1:100/77" "1:100/77" $own
ROUTE "*" "$link" $own
NETMAIL "NETMAIL" $own MSG "$d/msg/NETMAIL"
AREA "BAD" $own MSG "$d/msg/BAD"
EOF
  for area in "$@"; do
    mkdir -p "$d/msg/$area"
    printf 'AREA "%s" %s MSG "%s/msg/%s"\nEXPORT %%%s\n' "$area" "$own" "$d" "$area" "$link" \
      >>"$d/crashmail.prefs"
  done
}
crashmail_prefs "$N2" 1:100/2 1 1:100/1 N2PASS ARC TECHTALK WORLDNET
crashmail_prefs "$Z2" 2:250/1 2 2:250/10 Z2PASS ZIP WORLDNET
crashmail_prefs "$PT" 1:100/1.5 1 1:100/1 PTPASS "" TECHTALK WORLDNET
crashmail_run() {  # dir words...
  local d=$1
  shift
  crashmail SETTINGS "$d/crashmail.prefs" "$@" >>"$d/log/crashmail.txt" 2>&1 ||
    fail "crashmail $* in $d ended with $?"
}
post() {  # dir area text: written there, scanned into its outbound for zv
  local d=$1 own
  own=$(sed -n 's/^AKA //p' "$d/crashmail.prefs")
  printf '%s\n' "$3" >"$d/text.txt"
  crashwrite DIR "$d/w" FROMNAME "Sysop of $own" FROMADDR "$own" TONAME All \
    SUBJECT "$3" AREA "$2" ORIGIN "$own" TEXT "$d/text.txt" PKTTOADDR "$own" >/dev/null
  crashmail_run "$d" TOSSDIR "$d/w" NOSECURITY
  crashmail_run "$d" SCAN
}

# ---- binkd ----------------------------------------------------------------------------
binkd_conf() {  # dir zone outbound addresses inbound listen-port node-line...
  local d=$1 zone=$2 outb=$3 addr=$4 inb=$5 listen=$6 line
  shift 6
  {
    echo "domain fidonet $outb $zone"
    echo "address $addr"
    echo "sysname \"$(basename "$d")\""
    printf 'sysop "Sysop"\nlocation "Loopback"\nnodeinfo 9600,TCP,BINKP\n'
    [ -n "$listen" ] && echo "listen 127.0.0.1:$listen"
    printf 'call-delay 1\nrescan-delay 1\ntimeout 30\nloglevel 4\nconlog 0\n'
    echo "log $d/log/binkd.log"
    echo "pid-file $d/run/binkd.pid"
    echo "inbound $inb"
    echo "inbound-nonsecure $d/insecure"
    echo "temp-inbound $d/tmp"
    for line in "$@"; do echo "$line"; done
  } >"$d/binkd.conf"
}
listening() { grep -q "servmgr listen on" "$Z/log/binkd.log" 2>/dev/null; }
port=""
for _ in 1 2 3 4 5; do
  p=$(pick_port) || break
  binkd_conf "$Z" 1 "$Z/outbound" "1:100/1@fidonet 2:250/10@fidonet" "$Z/inbound" "$p" \
    "node 1:100/2@fidonet - n2pass" "node 2:250/1@fidonet - z2pass" \
    "node 1:100/1.5@fidonet - ptpass"
  rm -f "$Z/log/binkd.log"
  (cd "$Z" && exec binkd "$Z/binkd.conf" >"$Z/log/console.txt" 2>&1) &
  zv_binkd=$!
  if wait_for 100 listening && kill -0 "$zv_binkd" 2>/dev/null; then port=$p; break; fi
  kill -KILL "$zv_binkd" 2>/dev/null || true
  wait "$zv_binkd" 2>/dev/null || true
  zv_binkd=""
done
[ -n "$port" ] || fail "zv's binkd does not listen"
binkd_conf "$N2" 1 "$N2/outb" 1:100/2@fidonet "$N2/inb" "" \
  "node 1:100/1@fidonet 127.0.0.1:$port n2pass"
binkd_conf "$Z2" 2 "$Z2/outb" 2:250/1@fidonet "$Z2/inb" "" \
  "node 2:250/10@fidonet 127.0.0.1:$port z2pass"
binkd_conf "$PT" 1 "$PT/outb" 1:100/1.5@fidonet "$PT/inb" "" \
  "node 1:100/1@fidonet 127.0.0.1:$port ptpass"

call() {  # dir address: one poll of zv; the session must end well
  local before
  before=$(grep -c "done (to $2@fidonet, OK" "$1/log/binkd.log" 2>/dev/null || true)
  timeout 60 binkd -p -P "$2@fidonet" "$1/binkd.conf" >>"$1/log/console.txt" 2>&1 ||
    fail "binkd of $1 ended with $?"
  [ "$(grep -c "done (to $2@fidonet, OK" "$1/log/binkd.log")" -gt "${before:-0}" ] ||
    fail "no complete session from $1 to $2"
}
call_all() { call "$N2" 1:100/1; call "$Z2" 2:250/10; call "$PT" 1:100/1; }

# ---- the night --------------------------------------------------------------------------
post "$N2" TECHTALK "Tech from node two"
post "$Z2" WORLDNET "World from zone two"
post "$PT" TECHTALK "Tech from the point"
sleep 1  # crashwrite's MSGID counts seconds: a second post in the same one is a duplicate
post "$N2" WORLDNET "World from node two"
post "$PT" WORLDNET "World from the point"
call_all
# One inbound with crashmail's ARC and ZIP bundles and the point's loose packet.
magic=$(for f in "$Z"/inbound/*; do head -c 2 "$f" | od -An -tx1 | tr -d ' '; done | sort | tr '\n' ' ')
case "$magic" in
  *1a08*) ;;
  *) fail "no ARC bundle in the inbound: $(ls "$Z/inbound")" ;;
esac
case "$magic" in
  *504b*) ;;
  *) fail "no ZIP bundle in the inbound: $(ls "$Z/inbound")" ;;
esac
rc=0
(cd "$Z" && "$zv" FILE NIGHTLY.ZV arc >"$Z/log/night.txt" 2>&1) || rc=$?
[ "$rc" -eq 0 ] || fail "the night script ended with $rc"
left=$(ls "$Z/inbound")
[ -z "$left" ] || fail "the inbound still holds: $left"
[ -s "$Z/outbound/00640002.cut" ] || fail "no crash packet for 100/2"
call_all
for d in "$N2" "$Z2" "$PT"; do crashmail_run "$d" TOSS; done

# ---- counted ------------------------------------------------------------------------------
# Every text once in each area of each system that carries it: its writer's own copy, or
# the one copy zv sent; twice would be a copy sent back or a duplicate.
PYTHONPATH=$here python3 - "$work" <<'EOF' || fail "echomail or netmail did not arrive as it should"
import glob, os, sys
from fido import subject_of
w = sys.argv[1]
def subjects(d):
    out = []
    for f in glob.glob(os.path.join(d, "*.msg")) + glob.glob(os.path.join(d, "*.MSG")):
        with open(f, "rb") as fh:
            data = fh.read()
        if len(data) > 190:
            out.append(subject_of(data))
    return sorted(out)
tech = ["Tech from node two", "Tech from the point"]
world = ["World from node two", "World from the point", "World from zone two"]
want = {
    "bbs/msgs/tech": tech, "bbs/msgs/world": world,
    "n2/msg/TECHTALK": tech, "n2/msg/WORLDNET": world,
    "z2/msg/WORLDNET": world,
    "pt/msg/TECHTALK": tech, "pt/msg/WORLDNET": world,
    "n2/msg/NETMAIL": ["crash to two", "netmail to two"],
    "z2/msg/NETMAIL": ["netmail to zone two"],
    "pt/msg/NETMAIL": ["netmail to the point"],
}
known = set(tech + world + [s for d, v in want.items() if "NETMAIL" in d for s in v])
bad = 0
for d, subs in want.items():
    got = [s for s in subjects(os.path.join(w, d)) if s in known]
    if got != sorted(subs):
        print("%s holds %s, want %s" % (d, got, sorted(subs)))
        bad = 1
# The transit netmail left 100/2 for 1:100/77 (crashmail's route to it).
routed = b""
for f in glob.glob(os.path.join(w, "n2/outb/*")):
    if os.path.isfile(f):
        with open(f, "rb") as fh:
            routed += fh.read()
if b"Text of netmail via two" not in routed:
    print("the netmail for 1:100/77 did not pass through 100/2")
    bad = 1
sys.exit(bad)
EOF
# Every message PACK took is marked Sent.
for n in 1 2 3 4 5; do
  attr=$(od -An -tu2 -j186 -N2 "$Z/mail/$n.MSG" | tr -d ' ')
  [ $((attr & 8)) -ne 0 ] || fail "MAIL/$n.MSG is not marked Sent"
done
echo "ok"
