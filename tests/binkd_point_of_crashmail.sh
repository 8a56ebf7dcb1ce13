#!/usr/bin/env bash
# zv as a point (NODE 2:5020/100.1 in CONFIG.DOG) of a crashmail boss, 2:5020/100, that
# knows it by that 4D address: zv's binkd polls the boss's binkd on loopback, both ways.
# Checked: the echomail zv posts and exports reaches the boss's area (not its BAD area),
# in packets of EXPORT and as netmail copies that PACK packs; the boss's echomail and a
# netmail for the point are tossed here, kept here, and nothing of them goes back to
# the boss.
set -euo pipefail
zv=$(realpath "$1")
# shellcheck source=tests/binkd_nodes.bash
source "$(dirname "$0")/binkd_nodes.bash"
# shellcheck source=tests/binkd_points.bash
source "$(dirname "$0")/binkd_points.bash"
need_tools binkd crashmail crashwrite
points_work point-of-crashmail
unset SEADOG

Z=$work/zv B=$work/boss
mkdir -p "$Z"/{TECH,MAIL,INBOUND,OUTBOUND,insecure,tmp,log,run}
printf 'NET 5020\nNODE 2:5020/100.1\nMAIL MAIL\nFILES INBOUND\n' >"$Z/CONFIG.DOG"
printf 'Point BBS ! Pat\nTECH TECHTALK 2:5020/100\n-PASSWORD 2:5020/100 PTPASS\n' >"$Z/AREAS.BBS"
(cd "$Z" && "$zv" HIMARK TECH >/dev/null)

crashmail_system "$B" 2 2:5020/100 2:5020/100.1 'NODE 2:5020/100.1 "" "PTPASS"' \
  'ROUTE "2:5020/100.1" "2:5020/100.1" 2:5020/100'

start_listening "$B" 2 "$B/outb" "2:5020/100@fidonet" "$B/inb" "node 2:5020/100.1@fidonet - pointpass"
binkd_conf "$Z" 2 "$Z/OUTBOUND" "2:5020/100.1@fidonet" "$Z/INBOUND" \
  "node 2:5020/100@fidonet 127.0.0.1:$port pointpass"
sed -i '/^listen /d' "$Z/binkd.conf"

# ---- 1. the point's echomail reaches the boss's area --------------------------------------
printf 'Written at the point\n' | zv_in post.txt 0 POST -s "From the point" TECHTALK
zv_in export.txt 0 EXPORT AREAS.BBS -o OUTBOUND
holds "$Z/OUTBOUND" "Written at the point" || fail "zv exported nothing for its boss"
call "$Z" 2:5020/100
toss "$B"
holds "$B/msg/TECH" "Written at the point" || fail "the boss did not file the point's message"
holds "$B/msg/BAD" "Written at the point" && fail "the boss filed the point's message as bad"
grep -q "from 2:5020/100.1" "$B/toss.txt" || fail "the boss did not see a packet of 2:5020/100.1"
holds "$B/msg/TECH" "MSGID: 2:5020/100.1 " || fail "the point's MSGID does not name 2:5020/100.1"
holds "$B/msg/TECH" "(2:5020/100.1)" || fail "the point's Origin does not name 2:5020/100.1"

# ---- 2. the boss's echomail and a netmail for the point -------------------------------------
post "$B" TECHTALK "Written at the boss"
printf 'For the point only\n' >"$B/netmail.txt"
crashwrite DIR "$B/w" FROMNAME "Sysop of the boss" FROMADDR 2:5020/100 TONAME "Pat" \
  TOADDR 2:5020/100.1 SUBJECT "Hello point" TEXT "$B/netmail.txt" PKTTOADDR 2:5020/100 >/dev/null
crashmail SETTINGS "$B/crashmail.prefs" TOSSDIR "$B/w" NOSECURITY >/dev/null 2>&1 ||
  fail "crashmail of the boss did not toss its netmail"
call "$Z" 2:5020/100
zv_in import.txt 1 IMPORT AREAS.BBS -S
holds "$Z/TECH" "Written at the boss" || fail "zv did not file the boss's echomail"
holds "$Z/MAIL" "For the point only" || fail "zv did not keep the netmail for the point"
zv_in pack.txt 0 PACK AREAS.BBS -o OUTBOUND
zv_in export.txt 0 EXPORT AREAS.BBS -o OUTBOUND
holds "$Z/OUTBOUND" "For the point only" && fail "the netmail for the point goes back to the boss"
holds "$Z/OUTBOUND" "Written at the boss" && fail "the boss's echomail goes back to the boss"
holds "$Z/MAIL" "For the point only" || fail "the netmail for the point is gone"

# ---- 3. echomail as netmail copies, packed by PACK ------------------------------------------
printf 'Sent as netmail\n' | zv_in post.txt 0 POST -s "Copy" TECHTALK
zv_in export.txt 0 EXPORT AREAS.BBS
zv_in import.txt 0 IMPORT AREAS.BBS -S
holds "$Z/MAIL" "Sent as netmail" || fail "IMPORT took the copy for the boss back in"
zv_in pack.txt 0 PACK AREAS.BBS -o OUTBOUND
holds "$Z/OUTBOUND" "Sent as netmail" || fail "PACK did not pack the copy for the boss"
call "$Z" 2:5020/100
toss "$B"
holds "$B/msg/TECH" "Sent as netmail" || fail "the boss did not file the copy"
echo "ok"
