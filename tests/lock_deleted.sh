#!/usr/bin/env bash
# The lock file deleted while a run holds it (a cleanup job): IMPORT is held inside its
# archiver, ZELVRUN.LCK is deleted, and a second IMPORT starts. The second one finds
# the system locked (exit code 5 with no wait), a third one waits and tosses after the
# first; every message of the archive is stored once.
set -uo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zv-lockdel.XXXXXX)
trap 'touch "$work/go"; wait; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }

d=$work/node
FIDO_DIR=$src/tests python3 - "$d" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
d = sys.argv[1]
fido.node(d)
os.makedirs(os.path.join(d, "..", "stash"))
fido.echo_packet(os.path.join(d, "..", "stash", "00000001.PKT"), "TECHTALK",
                 ["Message %d" % n for n in range(23)])
with open(os.path.join(d, "IN", "0000ffff.MO1"), "wb") as f:
    f.write(b"an archive")
PY
# The archiver: says it started, waits (at most 30 s) for the word to go on, then
# "unpacks" the packet.
cat >"$work/unpack" <<EOF2
#!/bin/sh
touch "$work/started"
i=0
while [ ! -e "$work/go" ] && [ \$i -lt 300 ]; do sleep 0.1; i=\$((i + 1)); done
cp "$work/stash/00000001.PKT" .
EOF2
chmod +x "$work/unpack"
cd "$d" || exit 1

ZV_LOCK_WAIT=60 "$zv" IMPORT -A "$work/unpack" >"$work/first.txt" 2>&1 &
first=$!
for _ in $(seq 300); do [ -e "$work/started" ] && break; sleep 0.1; done
[ -e "$work/started" ] || fail "the first IMPORT never reached its archiver"
rm ZELVRUN.LCK || fail "no lock file while the first IMPORT runs"

ZV_LOCK_WAIT=0 "$zv" IMPORT -A "$work/unpack" >"$work/second.txt" 2>&1 &
second=$!
for _ in $(seq 100); do kill -0 $second 2>/dev/null || break; sleep 0.1; done
if kill -0 $second 2>/dev/null; then
  touch "$work/go"
  wait $second
  wait $first
  fail "a second IMPORT ran beside the first after its lock file was deleted"
fi
wait $second
rc=$?
[ $rc -eq 5 ] || fail "the second IMPORT ended with $rc, not 5"
grep -q "Another zv run still holds 'ZELVRUN.LCK' after 0 seconds - exiting" "$work/second.txt" ||
  fail "the second IMPORT did not say that the lock is held"

ZV_LOCK_WAIT=60 "$zv" IMPORT -A "$work/unpack" >"$work/third.txt" 2>&1 &
third=$!
touch "$work/go"
wait $first
rc=$?
[ $rc -eq 1 ] || fail "the first IMPORT ended with $rc"
wait $third
rc=$?
[ $rc -eq 0 ] || fail "the third IMPORT ended with $rc"
[ -e ZELVRUN.LCK ] || fail "no lock file after the runs"

FIDO_DIR=$src/tests python3 - <<'PY' || fail "messages lost or stored twice"
import collections, os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
seen = collections.Counter(fido.subject_of(data) for name, data in
                           fido.read_dir("TECH").items())
want = collections.Counter("Message %d" % n for n in range(23))
if seen != want:
    print("stored:", sorted(seen.items()))
    sys.exit(1)
PY
echo "lock_deleted: 23 messages stored once; the second run found the system locked"
