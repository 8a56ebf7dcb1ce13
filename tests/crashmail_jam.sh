#!/usr/bin/env bash
# A JAM base shared with Debian's crashmail, the peer tosser, on this system (1:100/1):
#  - crashmail and zv toss the same packet, each into a base of its own: every field of
#    every message alike (tests/jam_peer.py `same` says what crashmail does its own way);
#  - zv's areas file names crashmail's base: MAINT changes it as it changes zv's own,
#    and IMPORT adds to the base, after which crashmail tosses into it again: the base
#    holds all, in order, sound;
#  - crashmail SCAN of zv's base with a message posted here. Debian's crashmail 1.7
#    cannot read a JAM message in SCAN ("Failed to read message #N", its amd64 and i386
#    builds alike, in the bases it tossed into itself as well): while it cannot read
#    its own base, that step only shows it fails on zv's base the same way.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail python3
work=$(mktemp -d /tmp/zv-cmjam.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }
peer() { python3 "$src/tests/jam_peer.py" "$@" >>"$work/peer.txt" || fail "jam_peer.py $1 $2"; }

c=$work/cm a=$work/zv b=$work/shared jam=$work/jam
mkdir -p "$jam" "$a"/{IN,OUT,MAIL} "$b"/{IN,OUT,MAIL}
crashmail_prefs "$c" 1:100/1 1:100/2 "$c/unused" IMPORTSEENBY
sed -i "s|^AREA \"TECHTALK\".*|AREA \"TECHTALK\" 1:100/1 JAM \"$jam/crashmail\"|" "$c/prefs"
for n in "$a" "$b"; do printf 'NET 100\nNODE 1:100/1\nMAIL MAIL\nFILES IN\n' >"$n/CONFIG.DOG"; done
printf 'Lakeside ! Ada\n!%s/zv TECHTALK 100/2 100/3\n' "$jam" >"$a/AREAS.BBS"
printf 'Lakeside ! Ada\n!%s/crashmail TECHTALK 100/2 100/3\n' "$jam" >"$b/AREAS.BBS"
cm_toss() {
  for p in "$c"/inbound/*.PKT; do mv "$p" "${p%.PKT}.pkt"; done
  crashmail_in "$c" crashmail TOSS
}

# The same packet, tossed by each.
peer inbound "$c/inbound" 0 3
cp "$c/inbound/00000001.PKT" "$a/IN/"
cm_toss
zv_in "$a" import1.txt 1 IMPORT
peer same "$jam/crashmail" "$jam/zv"

# zv reads crashmail's base: MAINT (duplicates, reply links) leaves it as it leaves the
# base zv tossed into.
zv_in "$a" maint_a.txt 0 MAINT +AREAS.BBS TECHTALK
zv_in "$b" maint_b.txt 0 MAINT +AREAS.BBS TECHTALK
peer same "$jam/crashmail" "$jam/zv"

# zv adds to crashmail's base, crashmail adds after zv.
peer inbound "$b/IN" 3 4
zv_in "$b" import2.txt 1 IMPORT
CM_IN=$c/inbound python3 - <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
m = lambda i: fido.packed(b"AREA:TECHTALK\r\x01MSGID: 1:100/2 %08x\rFifth %d\r * Origin: Far (1:100/2)\rSEEN-BY: 100/1 2\r" % (0x2000 + i, i), "Fifth %d" % i)
open(os.path.join(os.environ["CM_IN"], "00000009.PKT"), "wb").write(fido.pkt_header() + m(0) + m(1) + b"\0\0")
PY
cm_toss
python3 - "$jam/crashmail" <<'PY' || fail "the shared base"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import jam_peer
got = [(m["number"], dict(m["subfields"])[6].decode()) for m in jam_peer.messages(sys.argv[1])]
want = list(enumerate(["Subject 0", "Subject 1", "Subject 2", "Subject 3", "Fifth 0", "Fifth 1"], 1))
if got != want:
    print("the base holds", got)
    sys.exit(1)
PY
zv_in "$b" check.txt 0 CHECK
grep -q "JAM base: '$jam/crashmail' ok, 6 messages" "$work/check.txt" || fail "CHECK of the shared base"

# crashmail SCAN of zv's base, with a message posted here (LOCAL, not SENT).
echo "Posted here" | zv_in "$a" post.txt 0 POST -s "Local post" TECHTALK
sed -i "s|JAM \"$jam/crashmail\"|JAM \"$jam/zv\"|" "$c/prefs"
crashmail_in "$c" crashmail SCAN
if grep -q "Failed to read message #1 in JAM messagebase \"$jam/zv\"" "$work/crashmail.txt"; then
  sed -i "s|JAM \"$jam/zv\"|JAM \"$jam/crashmail\"|" "$c/prefs"
  : >"$work/crashmail.txt"
  crashmail_in "$c" crashmail SCAN
  grep -q "Failed to read message #1 in JAM messagebase \"$jam/crashmail\"" "$work/crashmail.txt" ||
    fail "crashmail SCAN reads its own base but not zv's"
  echo "crashmail SCAN cannot read its own JAM base either: its export of zv's base not checked"
else
  python3 - "$c/pkt" "$c/outbound" <<'PY' || fail "crashmail did not send the message posted into zv's base"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
subjects = []
for d in sys.argv[1:]:
    for name in os.listdir(d):
        if name.lower().endswith((".pkt", ".out")):
            subjects += fido.read_packet(open(os.path.join(d, name), "rb").read())[1]
if subjects != ["Local post"]:
    print("crashmail sent", subjects)
    sys.exit(1)
PY
fi
echo ok
