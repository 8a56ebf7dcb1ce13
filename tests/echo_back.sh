#!/usr/bin/env bash
# No echo back, end to end: the hub 1:100/2 sends the sample system 1:100/1 a packet of
# echomail whose SEEN-BY lists it writes unsorted and with repeats ("100/2 1", "100/3
# 100/2 100/1 100/2", or over two lines). After IMPORT and EXPORT nothing goes back to
# the hub or to any other node a list names; each stored list is sorted and names each
# address once.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zv-echoback.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset SEADOG
fail() { echo "FAIL: $*"; exit 1; }

cp -r "$src/sample/node1" "$work/"
cd "$work/node1"
rm -f TECH/*.MSG
printf 'Lakeside BBS ! Ada Lovelace\nTECH TECHTALK 100/2 100/3 100/4\n' >AREAS.BBS
FIDO_DIR=$src/tests python3 - <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
lists = [b"SEEN-BY: 100/2 1", b"SEEN-BY: 100/3 100/2 100/1 100/2", b"SEEN-BY: 100/4 2 1\rSEEN-BY: 100/3"]
body = b"".join(
    fido.packed(b"AREA:TECHTALK\r\x01MSGID: 1:100/2 %08x\rMessage %d\r--- \r"
                b" * Origin: Hub (1:100/2)\r%s\r\x01PATH: 100/2\r" % (n, n, lists[n % 3]),
                "Subject %d" % n, date="22 Dec 26 10:%02d:00" % (n % 60))
    for n in range(30))
with open("INBOUND/0000abcd.PKT", "wb") as f:
    f.write(fido.pkt_header() + body + b"\0\0")
PY
rc=0
"$zv" IMPORT >import.txt || rc=$?
[ "$rc" -eq 1 ] || { cat import.txt; fail "IMPORT ended with $rc"; }
[ "$(ls TECH/*.MSG | wc -l)" -eq 30 ] || { cat import.txt; fail "not every message was filed"; }
"$zv" EXPORT -o OUTBOUND >export.txt || { cat export.txt; fail "EXPORT ended with $?"; }
# Of each three messages the first names neither 100/3 nor 100/4, the second not 100/4,
# the third every node: 10 copies go to 100/3, 20 to 100/4, none to the hub.
FIDO_DIR=$src/tests python3 - OUTBOUND <<'PY' || { cat export.txt; fail "copies went elsewhere"; }
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
got = {}
for name in os.listdir(sys.argv[1]):
    if name.upper().endswith(".OUT"):
        dest, subjects = fido.read_packet(open(os.path.join(sys.argv[1], name), "rb").read())
        got[dest] = got.get(dest, 0) + len(subjects)
if got != {(100, 3): 10, (100, 4): 20}:
    print("copies per node:", got)
    sys.exit(1)
PY
# The stored copies of the twenty that went out name each address once, in order; the
# ten that went nowhere are left as they came.
FIDO_DIR=$src/tests python3 - TECH <<'PY' || fail "stored SEEN-BY lines"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
lines = {}
for name, data in fido.read_dir(sys.argv[1]).items():
    if name == "1.MSG":  # the high water mark
        continue
    seen = tuple(l for l in data[190:].replace(b"\n", b"").split(b"\r") if l.startswith(b"SEEN-BY"))
    lines[seen] = lines.get(seen, 0) + 1
want = {(b"SEEN-BY: 100/1 2 3 4 ",): 20, (b"SEEN-BY: 100/4 2 1", b"SEEN-BY: 100/3"): 10}
if lines != want:
    print(lines)
    sys.exit(1)
PY
echo ok
