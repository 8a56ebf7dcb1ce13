#!/usr/bin/env bash
# Zones and points with real peers: zv is 1:100/1 with the zone-2 AKA 2:250/10; crashmail
# runs the zone-2 node 2:250/1 and the point 1:100/1.5, each with its own binkd. zv's
# binkd listens on loopback; the peers call it (binkd -p -P), sending what they have and
# picking up what zv's outbound holds for them.
#   WORLDNET (zone 2): linked to 2:250/1 and the point; TECHTALK: the point only.
# Checked: each peer gets zv's messages from the right address, in its own zone directory
# or .pnt directory; the point's message reaches 2:250/1 and never comes back to it; the
# zone-2 node's message reaches the point; a point packet with a wrong password is
# refused.
set -euo pipefail
zv=$(realpath "$1")
# shellcheck source=tests/binkd_nodes.bash
source "$(dirname "$0")/binkd_nodes.bash"
# shellcheck source=tests/binkd_points.bash
source "$(dirname "$0")/binkd_points.bash"
need_tools binkd crashmail crashwrite
points_work zones
unset SEADOG
# From binkd_nodes.bash: need_tools, stop_process, wait_for and pick_port; the systems
# here are no 1:100/N nodes: binkd_points.bash writes their configurations.

Z=$work/zv P=$work/point N=$work/zone2

# ---- zv, 1:100/1 and 2:250/10 ---------------------------------------------------------
mkdir -p "$Z"/{TECH,WORLD,MAIL,INBOUND,OUTBOUND,insecure,tmp,log,run}
cat >"$Z/CONFIG.DOG" <<'EOF'
NET 100
NODE 1:100/1
AKA 2:250/10
MAIL MAIL
FILES INBOUND
EOF
cat >"$Z/AREAS.BBS" <<'EOF'
Lakeside BBS ! Ada Lovelace
TECH TECHTALK 1:100/1.5
WORLD WORLDNET 2:250/1 1:100/1.5
-PASSWORD 1:100/1.5 PTPASS
-PASSWORD 2:250/1 Z2PASS
EOF
for area in TECH WORLD; do (cd "$Z" && "$zv" HIMARK "$area" >/dev/null); done

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
at() { dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
put_msg() {  # file from text: a message written on this system (Local)
  head -c 190 /dev/zero >"$1"
  printf '%s' "$2" | at "$1" 0
  printf 'All' | at "$1" 36
  printf 'Test' | at "$1" 72
  printf '22 Dec 26 01:45:39' | at "$1" 144
  le16 1 | at "$1" 168
  le16 100 | at "$1" 172
  le16 256 | at "$1" 186
  printf '%b' "$3" >>"$1"
}
put_msg "$Z/TECH/2.MSG" "Ada Lovelace" 'Tech news for the point\r\n'
put_msg "$Z/WORLD/2.MSG" "Ada Lovelace" 'World news from Lakeside\r\n'

# ---- crashmail systems ----------------------------------------------------------------
# crashmail_prefs dir own-address zone boss-or-link password
crashmail_prefs() {
  local d=$1 own=$2 zone=$3 link=$4 pw=$5
  mkdir -p "$d"/{inb,outb,tmp,insecure,w,log,msg/TECH,msg/WORLD,msg/BAD,msg/NETMAIL}
  cat >"$d/crashmail.prefs" <<PREFS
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
AKA $own
DOMAIN "FidoNet"
NODE $link "" "$pw"
NETMAIL "NETMAIL" $own MSG "$d/msg/NETMAIL"
AREA "BAD" $own MSG "$d/msg/BAD"
AREA "WORLDNET" $own MSG "$d/msg/WORLD"
EXPORT %$link
PREFS
  if [ "$zone" = 1 ]; then
    printf 'AREA "TECHTALK" %s MSG "%s/msg/TECH"\nEXPORT %%%s\n' "$own" "$d" "$link" \
      >>"$d/crashmail.prefs"
  fi
}
crashmail_prefs "$P" 1:100/1.5 1 1:100/1 PTPASS
crashmail_prefs "$N" 2:250/1 2 2:250/10 Z2PASS

# ---- binkd ----------------------------------------------------------------------------
mkdir -p "$P/log" "$P/run" "$N/log" "$N/run" "$P/insecure" "$N/insecure" "$P/tmp" "$N/tmp"

start_listening "$Z" 1 "$Z/OUTBOUND" "1:100/1@fidonet 2:250/10@fidonet" "$Z/INBOUND" \
  "node 1:100/1.5@fidonet - pointpass" "node 2:250/1@fidonet - zonepass"
binkd_conf "$P" 1 "$P/outb" "1:100/1.5@fidonet" "$P/inb" "node 1:100/1@fidonet 127.0.0.1:$port pointpass"
binkd_conf "$N" 2 "$N/outb" "2:250/1@fidonet" "$N/inb" "node 2:250/10@fidonet 127.0.0.1:$port zonepass"
sed -i '/^listen /d' "$P/binkd.conf" "$N/binkd.conf"

zv_import() {
  local rc=0
  (cd "$Z" && "$zv" IMPORT AREAS.BBS >>"$Z/import.txt") || rc=$?
  [ $rc -le 1 ] || { cat "$Z/import.txt"; fail "IMPORT ended with $rc"; }
}
zv_export() {
  (cd "$Z" && "$zv" EXPORT AREAS.BBS -o OUTBOUND >>"$Z/export.txt") ||
    { cat "$Z/export.txt"; fail "EXPORT ended with $?"; }
}
holds() { grep -rlaF -- "$2" "$1" >/dev/null 2>&1; }

# ---- 1. zv's own messages go out: WORLDNET to both, TECHTALK to the point -------------
zv_export
pnt=$Z/OUTBOUND/00640001.pnt/00000005.OUT
z2=$Z/OUTBOUND.002/00fa0001.OUT
[ -s "$pnt" ] || { ls -laR "$Z"/OUTBOUND*; cat "$Z/export.txt"; fail "no packet for the point in the .pnt directory"; }
[ -s "$z2" ] || { ls -laR "$Z"/OUTBOUND*; cat "$Z/export.txt"; fail "no packet for 2:250/1 in OUTBOUND.002"; }
holds "$z2" "Origin: Lakeside BBS (2:250/10)" || fail "WORLDNET does not go out under the zone-2 AKA"
holds "$z2" "Tech news" && fail "TECHTALK went to the zone-2 node"
call "$P" 1:100/1
call "$N" 2:250/10
toss "$P"
toss "$N"
holds "$P/msg/TECH" "Tech news for the point" || fail "the point did not get TECHTALK"
holds "$P/msg/WORLD" "World news from Lakeside" || fail "the point did not get WORLDNET"
holds "$N/msg/WORLD" "World news from Lakeside" || fail "2:250/1 did not get WORLDNET"
grep -q "Bad messages: *0 " "$N/toss.txt" || { cat "$N/toss.txt"; fail "2:250/1 refused messages"; }

# ---- 2. the point writes in WORLDNET, the zone-2 node too -------------------------------
post "$P" WORLDNET "Point speaking to the world"
post "$N" WORLDNET "Zone two answers"
call "$P" 1:100/1
call "$N" 2:250/10
zv_import
holds "$Z/WORLD" "Point speaking to the world" || { cat "$Z/import.txt"; fail "zv did not file the point's message"; }
holds "$Z/WORLD" "Zone two answers" || { cat "$Z/import.txt"; fail "zv did not file the zone-2 message"; }
zv_export
holds "$Z/OUTBOUND.002" "Point speaking to the world" || fail "the point's message did not go to 2:250/1"
holds "$Z/OUTBOUND/00640001.pnt" "Point speaking to the world" && fail "the point's own message goes back to it"
holds "$Z/OUTBOUND/00640001.pnt" "Zone two answers" || fail "the zone-2 message did not go to the point"
holds "$Z/OUTBOUND.002" "Zone two answers" && fail "the zone-2 message goes back to 2:250/1"
call "$P" 1:100/1
call "$N" 2:250/10
toss "$P"
toss "$N"
holds "$N/msg/WORLD" "Point speaking to the world" || fail "2:250/1 did not receive the point's message"
holds "$P/msg/WORLD" "Zone two answers" || fail "the point did not receive the zone-2 message"

# ---- 3. a point packet with the wrong password is refused -------------------------------
sed -i 's/"PTPASS"/"WRONGPW"/' "$P/crashmail.prefs"
sleep 1  # crashwrite's MSGID counts seconds: a second post in the same one is a duplicate
post "$P" WORLDNET "Forged in the point's name"
call "$P" 1:100/1
zv_import
grep -q "does not have proper password for node 1:100/1.5" "$Z/import.txt" ||
  { cat "$Z/import.txt"; fail "the packet with the wrong password was not refused"; }
holds "$Z/WORLD" "Forged in the point's name" && fail "the refused packet was tossed"
echo "ok"
