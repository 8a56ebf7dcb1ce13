#!/usr/bin/env bash
# crashmail as a downlink of zv's AreaFix robot: crashwrite writes the requests, crashmail
# routes them to the hub 1:100/1, zv IMPORT answers them. A right password links TECHTALK
# with a rescan of its last two messages and picks ZIP; EXPORT sends the rescan as ZIP
# ARCmail to that link alone, PACK the answers; crashmail tosses both, and the rescanned
# messages carry ^ARESCANNED. A wrong password is refused and changes nothing. (Kills at
# every write: the areafix scenario of crash_kill.sh.)
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail crashwrite zip unzip python3
work=$(mktemp -d /tmp/zv-afrobot.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt "$work/cm/log"; do echo "== $f"; cat "$f"; done; exit 1; }

d=$work/zv c=$work/cm
mkdir -p "$d"/{IN,OUT,MAIL,TECH,LINUX} "$c"/{TECH,new}
printf "NET 100\nNODE 1:100/1\nMAIL MAIL\nFILES IN\n" >"$d/CONFIG.DOG"
areas='Hub ! Sysop
; the links that may use AreaFix
-AREAFIX=1:100/2 Secret A
-AREAGROUP=A TECHTALK
-AREAGROUP=B LINUX
-AREAFIXPACKER=ZIP zip -j -q
-AREAFIXPACKER=ARC arc a
TECH TECHTALK 1:100/3
LINUX LINUX 1:100/3
'
printf '%s' "$areas" >"$d/AREAS.BBS"
crashmail_prefs "$c" 1:100/2 1:100/1 "$c/TECH"
sed -i 's|^NODE 1:100/1 "" ""|PACKER "ZIP" "/usr/bin/zip -j %a %f" "/usr/bin/unzip -j %a" "PK"\nNODE 1:100/1 "" "" PACKNETMAIL|' "$c/prefs"
echo 'ROUTE "1:100/1" "1:100/1" 1:100/2' >>"$c/prefs"
cm() { crashmail_in "$c" "$@"; }
zv_run() { zv_in "$d" "$@"; }

# Three messages of TECHTALK that went out to 1:100/3 before.
for n in 1 2 3; do
  echo "Tech message $n" | zv_run post$n.txt 0 POST +AREAS.BBS -s "Tech $n" TECHTALK
done
zv_run export0.txt 0 EXPORT AREAS.BBS -o OUT
rm -f "$d"/OUT/*

# request KEY SUBJECT LINES...: crashwrite's netmail to zv's AreaFix, routed by crashmail
# into its outbound; its packet lands in zv's inbound.
request() {
  local key=$1 subject=$2
  shift 2
  printf '%s\n' "$@" >"$c/text.txt"
  (cd "$c" && crashwrite DIR "$c/new" FROMNAME "Cris Mail" FROMADDR 1:100/2 TONAME AreaFix \
    TOADDR 1:100/1 SUBJECT "$subject" TEXT "$c/text.txt" >/dev/null)
  cm crashmail TOSSDIR "$c/new" NOSECURITY
  [ "$(carry_outbound "$c/outbound" "$d/IN" "$key")" -gt 0 ] ||
    fail "crashmail routed no request for 1:100/1"
}

# A wrong password: refused, the areas file as it was, one refusal line in the answer.
request 1000000 "NotIt" "+TECHTALK"
zv_run refused.txt 0 IMPORT AREAS.BBS
grep -q "AreaFix request MAIL/1.MSG from 1:100/2 refused: The password in the subject is wrong" \
  "$work/refused.txt" || fail "the wrong password was not refused on the console"
[ "$(cat "$d/AREAS.BBS")" = "$(printf '%s' "$areas")" ] || fail "a refused request changed AREAS.BBS"
grep -aq "The password in the subject is wrong: nothing was done" "$d/MAIL/2.MSG" ||
  fail "no refusal answer"

# The right one links TECHTALK (with a rescan of 2), picks ZIP, cannot have LINUX. The
# areas file, which holds passwords, stays readable by its owner's group alone.
request 2000000 "secret" "+TECHTALK,R=2" "%COMPRESS zip" "+LINUX" "%QUERY"
chmod 640 "$d/AREAS.BBS"
zv_run import.txt 0 IMPORT AREAS.BBS
[ "$(stat -c %a "$d/AREAS.BBS")" = 640 ] || fail "the new areas file lost the old one's mode"
for line in "AreaFix: 1:100/2 linked to TECHTALK" "AreaFix: 1:100/2 given -PACKER=zip -j -q" \
  "AreaFix: 1:100/2 gets the last 2 messages of TECHTALK again with the next EXPORT" \
  "AreaFix answer MAIL/4.MSG written, request MAIL/3.MSG marked received"; do
  grep -qF "$line" "$work/import.txt" || fail "IMPORT did not say: $line"
done
grep -q '^TECH TECHTALK 1:100/3 1:100/2$' "$d/AREAS.BBS" || fail "TECHTALK was not linked"
grep -q '^LINUX LINUX 1:100/3$' "$d/AREAS.BBS" || fail "LINUX, outside the link's groups, changed"
grep -q '^-PACKER=1:100/2 zip -j -q$' "$d/AREAS.BBS" || fail "the packer was not set"
[ "$(cat "$d/AREAS.BBS.rescan")" = "TECHTALK 1:100/2 2" ] || fail "the rescan was not queued"
zv_run again.txt 0 IMPORT AREAS.BBS
! grep -q "AreaFix" "$work/again.txt" || fail "a request was answered twice"

# EXPORT sends the rescan by ZIP, PACK the answers; crashmail tosses them.
zv_run export.txt 0 EXPORT AREAS.BBS -o OUT -i -a arc a
grep -q "Rescan of TECHTALK for 1:100/2: 2 messages" "$work/export.txt" || fail "no rescan"
[ ! -e "$d/AREAS.BBS.rescan" ] || fail "the rescan stayed queued"
zv_run pack.txt 0 PACK AREAS.BBS -o OUT
[ -f "$d/OUT/00640002.FLO" ] || fail "no flow file for the link"
for f in "$d"/OUT/00640002.FLO; do
  while read -r line; do
    line=${line%$'\r'}
    unzip -tq "${line#[\^#~]}" >/dev/null 2>&1 || fail "the link's ARCmail is no ZIP archive"
    cp "${line#[\^#~]}" "$c/inbound/"
  done <"$f"
done
cp "$d"/OUT/00640002.out "$c/inbound/00000009.pkt"
cm crashmail TOSS
python3 - "$c/NETMAIL" "$c/TECH" <<'PY' || fail "crashmail did not get the answers and the rescan"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
mail = list(fido.read_dir(sys.argv[1], area=False).values())
answers = [m for m in mail if b"AreaFix answer" in m[:190]]
joined = b"".join(answers)
for want in (b"The password in the subject is wrong", b"+TECHTALK,R=2: TECHTALK linked",
             b"%COMPRESS zip: your mail is packed with ZIP from now on",
             b"+LINUX: LINUX is not open to your system, refused",
             b"%QUERY:\r  TECHTALK\r1 area\r"):
    if want not in joined:
        print("missing", want, [m[190:] for m in answers]); sys.exit(1)
tech = list(fido.read_dir(sys.argv[2], area=False).values())
texts = sorted(m[190:] for m in tech)
if len(texts) != 2 or not all(b"\x01RESCANNED 1:100/1" in t for t in texts) \
   or b"Tech message 2" not in texts[0] + texts[1] or b"Tech message 3" not in texts[0] + texts[1]:
    print(len(texts), texts); sys.exit(1)
PY

echo "areafix_robot: crashmail linked TECHTALK through zv's AreaFix and got the answers and the rescan by ZIP; a wrong password changed nothing"
