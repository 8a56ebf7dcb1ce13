#!/usr/bin/env bash
# A point that zv's areas file lists by its fakenet address (-POINTNET=6000, 6000/5)
# and that sends type 2+ packets under its 4D name 1:100/1.5: crashmail runs the point
# with its own binkd and polls zv's binkd on loopback. Checked: its echomail is tossed
# under -S (it is a link of TECHTALK by either name), goes on to 100/2 and not back to
# 6000/5; a packet with the wrong password is refused, as the -PASSWORD line of 6000/5
# says; what zv exports for 6000/5 waits under the point's 4D name, and the point
# fetches and tosses it.
set -euo pipefail
zv=$(realpath "$1")
# shellcheck source=tests/binkd_nodes.bash
source "$(dirname "$0")/binkd_nodes.bash"
# shellcheck source=tests/binkd_points.bash
source "$(dirname "$0")/binkd_points.bash"
need_tools binkd crashmail crashwrite
points_work fakenet
unset SEADOG

Z=$work/zv P=$work/point
mkdir -p "$Z"/{TECH,MAIL,INBOUND,OUTBOUND,insecure,tmp,log,run}
printf 'NET 100\nNODE 1:100/1\nMAIL MAIL\nFILES INBOUND\n' >"$Z/CONFIG.DOG"
printf 'Lakeside BBS ! Ada\n-POINTNET=6000\nTECH TECHTALK 100/2 6000/5\n-PASSWORD 6000/5 PTPASS\n' \
  >"$Z/AREAS.BBS"
(cd "$Z" && "$zv" HIMARK TECH >/dev/null)

crashmail_system "$P" 1 1:100/1.5 %1:100/1 'NODE 1:100/1 "" "PTPASS"'

start_listening "$Z" 1 "$Z/OUTBOUND" "1:100/1@fidonet" "$Z/INBOUND" "node 1:100/1.5@fidonet - pointpass"
binkd_conf "$P" 1 "$P/outb" "1:100/1.5@fidonet" "$P/inb" "node 1:100/1@fidonet 127.0.0.1:$port pointpass"
sed -i '/^listen /d' "$P/binkd.conf"

# ---- 1. the point's echomail, with its password -----------------------------------------
post "$P" TECHTALK "The point speaks"
call "$P" 1:100/1
zv_in import.txt 1 IMPORT AREAS.BBS -S
holds "$Z/TECH" "The point speaks" || fail "zv did not file the point's message"
zv_in export.txt 0 EXPORT AREAS.BBS -o OUTBOUND
holds "$Z/OUTBOUND/00640002.OUT" "The point speaks" || fail "the point's message did not go to 100/2"
holds "$Z/OUTBOUND/17700005.OUT" "The point speaks" && fail "the point's message goes back to 6000/5"

# ---- 2. the wrong password ------------------------------------------------------------
sed -i 's/"PTPASS"/"WRONGPW"/' "$P/crashmail.prefs"
sleep 1  # crashwrite's MSGID counts seconds: a second post in the same one is a duplicate
post "$P" TECHTALK "Forged in the point's name"
call "$P" 1:100/1
zv_in import.txt 0 IMPORT AREAS.BBS -S
grep -q "does not have proper password for node 1:100/1.5" "$Z/import.txt" ||
  fail "the packet with the wrong password was not refused"
holds "$Z/TECH" "Forged in the point's name" && fail "the refused packet was tossed"
ls "$Z/INBOUND" | grep -q '\.BAD$' || fail "the refused packet was not kept as .BAD"

# ---- 3. zv's echomail for the point, under its 4D name ----------------------------------------
sed -i 's/"WRONGPW"/"PTPASS"/' "$P/crashmail.prefs"
printf 'The boss speaks\n' | zv_in post.txt 0 POST -s "For the point" TECHTALK
zv_in export.txt 0 EXPORT AREAS.BBS -o OUTBOUND
[ -e "$Z/OUTBOUND/17700005.OUT" ] && fail "zv wrote a packet for the fakenet address 6000/5"
holds "$Z/OUTBOUND/00640001.pnt/00000005.OUT" "The boss speaks" ||
  fail "the message for the point is not in its 4D packet"
call "$P" 1:100/1
toss "$P"
holds "$P/msg/TECH" "The boss speaks" || fail "the point did not file zv's message"
echo "ok"
