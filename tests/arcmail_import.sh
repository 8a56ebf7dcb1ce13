#!/usr/bin/env bash
# IMPORT of ARCmail written by another tosser: Debian's crashmail, as node 1:100/3, bundles
# echomail for our 1:100/1 with arc and with zip (its own bundle names, its lower-case
# packet names), and zv empties an inbound holding both kinds in one run. Then the
# faults that must not lose mail: a member named like a file of the current directory, an
# archive the archiver fails on, and a FIFO in the inbound.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
for tool in arc crashmail crashwrite zip unzip; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  fi
done
work=$(mktemp -d /tmp/zv-arcimport.XXXXXX)
work=$(cd "$work" && pwd -P)
trap 'rm -rf "$work"' EXIT
unset SEADOG ZV_UNPACK_ARC ZV_UNPACK_ZIP
export ZV_ARCHIVER_TIMEOUT=60

fail() { echo "FAIL: $*"; exit 1; }
expect_in() {  # file text
  grep -qF -- "$2" "$1" || { cat "$1"; fail "'$2' not in $1"; }
}
count_msgs() { find "$1" -maxdepth 1 -name '*.MSG' | wc -l; }

# ---- the crashmail node 1:100/3 --------------------------------------------------------
cm=$work/crashmail
mkdir -p "$cm"/{inb,outb,tmp,new,msg/TECHTALK,msg/CHATTER,msg/BAD,msg/NETMAIL}
write_prefs() {  # packer for 1:100/1
  cat >"$cm/crashmail.prefs" <<PREFS
SYSOP "Crash Sysop"
LOGFILE "$cm/crashmail.log"
LOGLEVEL 3
DUPEFILE "$cm/dupes" 200
INBOUND "$cm/inb"
OUTBOUND "$cm/outb"
TEMPDIR "$cm/tmp"
CREATEPKTDIR "$cm/tmp"
PACKETDIR "$cm/outb"
STATSFILE "$cm/stats"
DEFAULTZONE 1
PACKER "ARC" "arc a %a %f" "arc e %a" "\$1a"
PACKER "ZIP" "zip -j %a %f" "unzip -j %a" "PK"
AKA 1:100/3
DOMAIN "FidoNet"
NODE 1:100/1 "$1" ""
NETMAIL "NETMAIL" 1:100/3 MSG "$cm/msg/NETMAIL"
AREA "BAD" 1:100/3 MSG "$cm/msg/BAD"
AREA "TECHTALK" 1:100/3 MSG "$cm/msg/TECHTALK"
EXPORT 1:100/1
AREA "CHATTER" 1:100/3 MSG "$cm/msg/CHATTER"
EXPORT 1:100/1
PREFS
}
# Writes one echomail message per subject on the crashmail node, lets crashmail toss and
# bundle them for 1:100/1 with the packer, and prints the new bundle's path.
bundle() {  # packer area subject...
  local packer=$1 area=$2 before after
  shift 2
  write_prefs "$packer"
  for subject in "$@"; do
    printf 'Text of %s.\nSecond line of %s.\n' "$subject" "$subject" >"$cm/text.txt"
    crashwrite DIR "$cm/new" FROMNAME "Cris Mail" FROMADDR 1:100/3 AREA "$area" \
      SUBJECT "$subject" TEXT "$cm/text.txt" ORIGIN "The crashmail node" >/dev/null
  done
  before=$(ls "$cm/outb")
  crashmail SETTINGS "$cm/crashmail.prefs" TOSSDIR "$cm/new" NOSECURITY >"$cm/toss.txt" 2>&1 ||
    { cat "$cm/toss.txt"; fail "crashmail TOSSDIR"; }
  after=$(ls "$cm/outb")
  local made
  made=$(comm -13 <(echo "$before") <(echo "$after") | grep -Ev '\.(flo|bsy)$|^cmindex$' || true)
  [ "$(echo "$made" | wc -w)" -eq 1 ] || { cat "$cm/toss.txt"; fail "crashmail made '$made'"; }
  echo "$cm/outb/$made"
}

# ---- our node 1:100/1 --------------------------------------------------------------------
node=$work/node1
cp -r "$src/sample/node1" "$node"
printf 'Lakeside BBS ! Ada Lovelace\r\nTECH TECHTALK 100/2 100/3\r\nCHAT CHATTER 100/2 100/3\r\n-PASSWORD 100/4 SECRET\r\n' \
  >"$node/AREAS.BBS"
tech0=$(count_msgs "$node/TECH")
chat0=$(count_msgs "$node/CHAT")
cd "$node"

# 1. One inbound, an ARC bundle and a ZIP bundle from crashmail, emptied in one run with
#    the sysop's arc words; unzip unpacks the ZIP one by default.
arc_bundle=$(bundle ARC TECHTALK "Arc one" "Arc two")
zip_bundle=$(bundle ZIP CHATTER "Zip one")
[ "$(head -c 1 "$arc_bundle" | od -An -tx1 | tr -d ' ')" = 1a ] || fail "crashmail's ARC bundle is no ARC archive"
[ "$(head -c 2 "$zip_bundle")" = PK ] || fail "crashmail's ZIP bundle is no ZIP archive"
arc l "$arc_bundle" | grep -Eq '^[0-9a-f]{8}\.pkt ' || { arc l "$arc_bundle"; fail "crashmail's member is not in lower case"; }
mv "$arc_bundle" "$zip_bundle" INBOUND/
arc_name=INBOUND/$(basename "$arc_bundle")
zip_name=INBOUND/$(basename "$zip_bundle")
set +e
"$zv" IMPORT -S -A arc eo >out1.txt 2>&1
rc=$?
set -e
[ $rc -eq 1 ] || { cat out1.txt; fail "IMPORT of both bundles ended with $rc"; }
[ -z "$(ls INBOUND)" ] || { cat out1.txt; fail "inbound not emptied: $(ls INBOUND)"; }
[ "$(count_msgs TECH)" -eq $((tech0 + 2)) ] || { cat out1.txt; fail "TECHTALK did not get the two ARC messages"; }
[ "$(count_msgs CHAT)" -eq $((chat0 + 1)) ] || { cat out1.txt; fail "CHATTER did not get the ZIP message"; }
for subject in "Arc one" "Arc two"; do grep -qaF "Text of $subject." TECH/*.MSG || fail "no '$subject' in TECH"; done
grep -qaF "Text of Zip one." CHAT/*.MSG || fail "no 'Zip one' in CHAT"
# crashmail's bundle names say nothing of the sender: -S checked 100/3, read from the packets.
grep -q "not tossable" out1.txt && { cat out1.txt; fail "the sender was taken from the bundle name"; }
expect_in out1.txt "Unpacking packet '$arc_name', its sender taken from its packets"
expect_in out1.txt "Unpacking the ZIP archive '$zip_name' with 'unzip -j -o'"
expect_in out1.txt "Tossing successful - deleting ARCmail packet '$zip_name'"
[ -z "$(ls -d ZVUNPACK.* 2>/dev/null)" ] || fail "an unpacking directory was left: $(ls -d ZVUNPACK.*)"

# 2. The same with unzip as the sysop's archiver: arc unpacks the ARC bundle by default.
tech1=$(count_msgs TECH)
chat1=$(count_msgs CHAT)
arc_bundle=$(bundle ARC TECHTALK "Arc three")
zip_bundle=$(bundle ZIP CHATTER "Zip two")
mv "$arc_bundle" "$zip_bundle" INBOUND/
"$zv" IMPORT -A unzip -j -o >out2.txt 2>&1 && { cat out2.txt; fail "IMPORT with unzip found no echomail"; }
[ -z "$(ls INBOUND)" ] || { cat out2.txt; fail "inbound not emptied with unzip's words: $(ls INBOUND)"; }
expect_in out2.txt "Unpacking the ARC archive 'INBOUND/$(basename "$arc_bundle")' with 'arc eo'"
[ "$(count_msgs TECH)" -eq $((tech1 + 1)) ] && [ "$(count_msgs CHAT)" -eq $((chat1 + 1)) ] ||
  { cat out2.txt; fail "the bundles were not tossed with unzip's words"; }

#    The setting names the archiver of a kind; the sysop's words stay for theirs.
cat >"$work/logging-unzip" <<'STUB'
#!/bin/sh
echo "$@" >>"$LOG"
exec unzip "$@"
STUB
chmod +x "$work/logging-unzip"
zip_bundle=$(bundle ZIP CHATTER "Zip three")
mv "$zip_bundle" INBOUND/
LOG=$work/unzip.log ZV_UNPACK_ZIP="$work/logging-unzip -j -o -q" "$zv" IMPORT -A arc eo >out3.txt 2>&1 &&
  { cat out3.txt; fail "IMPORT with ZV_UNPACK_ZIP found no echomail"; }
[ -z "$(ls INBOUND)" ] || { cat out3.txt; fail "ZV_UNPACK_ZIP: $(ls INBOUND)"; }
grep -qxF -- "-j -o -q $node/INBOUND/$(basename "$zip_bundle")" "$work/unzip.log" ||
  { cat "$work/unzip.log"; fail "ZV_UNPACK_ZIP's words were not used"; }

# 3. A member is unpacked apart from the current directory: the refused BADONE.PKT lying
#    there is not overwritten by the archive's BADONE.PKT. The archive is named the ARCmail
#    way for 100/3 (our 100/1 plus 0/2), so that name gives the sender.
crashwrite DIR "$cm/new" FROMNAME "Someone" FROMADDR 1:100/4 TOADDR 1:100/1 SUBJECT "refused" \
  PASSWORD WRONG TEXT "$cm/text.txt" >/dev/null
mv "$cm"/new/*.pkt BADONE.PKT
refused=$(md5sum <BADONE.PKT)
printf 'Kept apart.\n' >"$cm/text.txt"
crashwrite DIR "$cm/new" FROMNAME "Cris Mail" FROMADDR 1:100/3 TOADDR 1:100/1 AREA TECHTALK \
  SUBJECT "Same name" TEXT "$cm/text.txt" >/dev/null
mkdir "$work/pack" && mv "$cm"/new/*.pkt "$work/pack/BADONE.PKT"
(cd "$work/pack" && arc a "$node/INBOUND/00000002.MO1" BADONE.PKT >/dev/null)
"$zv" IMPORT -S -A arc eo >out4.txt 2>&1 && { cat out4.txt; fail "the archive's message was not filed"; }
[ "$(md5sum <BADONE.PKT)" = "$refused" ] || fail "BADONE.PKT of the current directory was overwritten"
expect_in out4.txt "Problem with packet './BADONE.PKT' - continuing"
expect_in out4.txt "Unpacking packet 'INBOUND/00000002.MO1' from 100/3"
grep -qaF "Kept apart." TECH/*.MSG || { cat out4.txt; fail "the archive's BADONE.PKT was not tossed"; }
[ ! -e INBOUND/00000002.MO1 ] || fail "the archive was not deleted"
rm BADONE.PKT

# 4. An archiver that fails after some packets came out: arc on a bundle cut short. What
#    came out is tossed, the archive is kept as .BAD, and the notice tells the sysop.
subjects=()
for i in $(seq 12); do subjects+=("Long $i"); done
big=$(bundle ARC TECHTALK "${subjects[@]}")
size=$(stat -c %s "$big")
head -c $((size * 2 / 3)) "$big" >INBOUND/0000ffff.TU1
rm "$big"
tech2=$(count_msgs TECH)
mail2=$(count_msgs MAIL)
"$zv" IMPORT -A arc eo >out5.txt 2>&1 && { cat out5.txt; fail "nothing was tossed from the cut archive"; }
expect_in out5.txt "Error while attempting to unARC 'INBOUND/0000ffff.TU1'"
expect_in out5.txt "ARCHIVE KEPT as 'INBOUND/0000ffff.TU1.BAD'"
[ -f INBOUND/0000ffff.TU1.BAD ] && [ ! -e INBOUND/0000ffff.TU1 ] || { ls INBOUND; fail "the cut archive was not kept as .BAD"; }
[ "$(count_msgs TECH)" -gt "$tech2" ] || { cat out5.txt; fail "the messages that came out were not tossed"; }
[ "$(count_msgs MAIL)" -eq $((mail2 + 1)) ] || fail "no notice"
notice=$(ls -t MAIL/*.MSG | head -1)
grep -qaF "INBOUND/0000ffff.TU1.BAD" "$notice" || { strings "$notice"; fail "the notice does not name the archive"; }
# The next run leaves it alone.
"$zv" IMPORT -A arc eo >out6.txt 2>&1 || true
grep -q "0000ffff" out6.txt && { cat out6.txt; fail "the kept archive was unpacked again"; }
rm INBOUND/0000ffff.TU1.BAD

# 5. A ZIP member that is a symbolic link to a local file is not tossed.
printf 'Secret local text.\n' >"$cm/text.txt"
mkdir "$work/secret"
crashwrite DIR "$work/secret" FROMNAME "Local" FROMADDR 1:100/1 TOADDR 1:100/1 AREA TECHTALK \
  SUBJECT "secret" TEXT "$cm/text.txt" >/dev/null
mkdir "$work/links" && ln -s "$(ls "$work"/secret/*.pkt)" "$work/links/0000abcd.pkt"
(cd "$work/links" && zip -q -y "$node/INBOUND/00000002.WE1" 0000abcd.pkt)
"$zv" IMPORT -A arc eo >out7.txt 2>&1 || true
grep -qaF "Secret local text." TECH/*.MSG MAIL/*.MSG && { cat out7.txt; fail "a linked local file was tossed"; }
rm -f INBOUND/00000002.WE1
rm -rf ZVUNPACK.*

# 6. A FIFO named like a packet or an archive does not hang IMPORT, is named, and stays;
# a link named like a packet is named and not read through.
mkfifo INBOUND/00000001.PKT INBOUND/00000003.MO1
ln -s "$(ls "$work"/secret/*.pkt)" INBOUND/00000005.PKT
set +e
timeout 60 "$zv" IMPORT -A arc eo >out8.txt 2>&1
rc=$?
set -e
[ $rc -ne 124 ] || fail "IMPORT hung on a FIFO"
[ -p INBOUND/00000001.PKT ] && [ -p INBOUND/00000003.MO1 ] || fail "the FIFOs were touched"
grep -q "Tossing packet 'INBOUND/00000001.PKT'" out8.txt && { cat out8.txt; fail "the FIFO was taken for a packet"; }
for f in "00000001.PKT' is a FIFO, socket or device, not a packet file" \
  "00000003.MO1' is a FIFO, socket or device, not an archive" \
  "00000005.PKT' is a symbolic link, not a packet file"; do
  grep -qF "$f - left alone" out8.txt || { cat out8.txt; fail "not named: $f"; }
done
grep -qaF "Secret local text." TECH/*.MSG MAIL/*.MSG && { cat out8.txt; fail "a linked packet was tossed"; }
echo "ok"
