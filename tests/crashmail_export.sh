#!/usr/bin/env bash
# EXPORT's text and copies seen by crashmail, the peer downlink 1:100/2 (with a second
# downlink 1:100/3 beside it):
#  - local messages that end in CP866 or UTF-8 letters whose last byte is 0x80, 0x8A or
#    0x8D arrive whole, and a forwarded message keeps the forwarder's words after the
#    quoted Origin line;
#  - 1:100/3's packet cannot be opened in the first run (a directory stands at its
#    name): the run ends with exit code 2, and after the obstacle is gone the next run
#    sends every message to each downlink exactly once;
#  - crashmail rescans its area for 1:100/1: the copies of zv's own messages that come
#    back are refused by IMPORT as duplicates, so each stays in zv's area once.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail python3
work=$(mktemp -d /tmp/zv-cmexport.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }

d=$work/zv c=$work/cm
mkdir -p "$d"/{IN,OUT,MAIL,TECH} "$c/TECH"
printf 'NET 100\nNODE 100/1\nMAIL MAIL\nFILES IN\n' >"$d/CONFIG.DOG"
printf 'Lakeside ! Ada\nTECH TECHTALK 100/2 100/3\n' >"$d/AREAS.BBS"
crashmail_prefs "$c" 1:100/2 1:100/1 "$c/TECH"
cm() { crashmail_in "$c" "$@"; }
zv_run() { zv_in "$d" "$@"; }

# The local messages, and the texts each must arrive with.
python3 - "$d/TECH" "$work/texts" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
area, texts = sys.argv[1], sys.argv[2]
bodies = [
    b"Name: \x88\x82\x80\x8d",                       # CP866, ends in 0x8D
    b"Letter \x8a",                                  # CP866, ends in 0x8A
    b"\x8f\xe0\xa8\xa2\xa5\xe2 \x80",                # CP866, ends in 0x80
    b"Zdravo, Mati\xc4\x8d",                         # UTF-8, ends in C4 8D
    b"\xd0\xbc\xd0\xb8\xd1\x80",                     # UTF-8, ends in D1 80
    b"Forwarded:\r * Origin: First Board (2:5020/1)\rMy own words after it\r--- Ed\r"
    b" * Origin: Lakeside (1:100/1)",
]
with open(texts, "wb") as f:
    for n, body in enumerate(bodies, start=2):
        with open(os.path.join(area, "%d.MSG" % n), "wb") as m:
            m.write(fido.header("Ada", "All", "Text %d" % n, attr=0x100, orig=(100, 1)) +
                    body + b"\r")
        f.write(body.split(b"\r * Origin: Lakeside")[0] + b"\n")
PY

# The first run cannot open 100/3's packet; the second, with the obstacle gone, can.
mkdir "$d/OUT/00640003.OUT"
zv_run export1.txt 2 EXPORT AREAS.BBS -o OUT
rmdir "$d/OUT/00640003.OUT"
zv_run export2.txt 0 EXPORT AREAS.BBS -o OUT

# Each downlink's packet holds every message once.
python3 - "$d/OUT" <<'PY' || fail "a packet lacks a message or holds one twice"
import collections, os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
for name in ("00640002.OUT", "00640003.OUT"):
    with open(os.path.join(sys.argv[1], name), "rb") as f:
        dest, subjects = fido.read_packet(f.read())
    want = ["Text %d" % n for n in range(2, 8)]
    if sorted(subjects) != want:
        print(name, "holds", sorted(collections.Counter(subjects).items()))
        sys.exit(1)
PY

# crashmail tosses its packet: every text arrives whole, once.
cp "$d/OUT/00640002.OUT" "$c/inbound/00000001.pkt"
cm crashmail TOSS
python3 - "$c/TECH" "$work/texts" <<'PY' || fail "crashmail's area does not hold every text whole and once"
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
stored = [data[190:] for data in fido.read_dir(sys.argv[1], area=False).values()]
with open(sys.argv[2], "rb") as f:
    texts = f.read().split(b"\n")[:-1]
for t in texts:
    holders = [s for s in stored if t + b"\r" in s]
    if len(holders) != 1:
        print("%r is in %d messages" % (t, len(holders)))
        sys.exit(1)
PY

# crashmail rescans its area for 1:100/1; what comes back is refused as duplicates.
cm crashmail RESCAN TECHTALK RESCANNODE 1:100/1
n=0
for p in $(find "$c/pkt" "$c/outbound" -type f \( -iname '*.pkt' -o -iname '*.out' \)); do
  n=$((n + 1))
  cp "$p" "$d/IN/0000000$n.PKT"
done
[ "$n" -gt 0 ] || fail "crashmail's rescan made no packet"
zv_run import.txt 0 IMPORT AREAS.BBS
grep -c "DUPLICATE MESSAGE" "$work/import.txt" | grep -qx 6 || fail "IMPORT did not refuse the 6 copies that came back"
python3 - "$d/TECH" <<'PY' || fail "zv's area holds a message twice"
import collections, os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
got = collections.Counter(fido.subject_of(v) for k, v in fido.read_dir(sys.argv[1]).items() if k != "1.MSG")
if got != collections.Counter("Text %d" % n for n in range(2, 8)):
    print(sorted(got.items()))
    sys.exit(1)
PY
echo "crashmail_export: 6 texts whole at crashmail, once per downlink after a failed packet, the rescan refused"
