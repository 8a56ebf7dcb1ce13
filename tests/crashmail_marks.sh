#!/usr/bin/env bash
# The high water mark never goes into a real message, with crashmail sharing the area:
# crashmail (without MSG_HIGHWATER, so the area has no 1.msg) tosses echomail into
# TECH, crashmaint deletes the oldest, zv renumbers the area, zv's EXPORT and HIMARK
# store the mark, crashmail scans the area and crashmaint renumbers it again. Every
# message stays exactly as crashmail stored it, under one name, and the mark lives in a
# marker 1.MSG that neither crashmail nor zv sends.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zv-cmmarks.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }
for tool in crashmail crashmaint python3; do
  command -v "$tool" >/dev/null && continue
  echo "$tool is not installed"
  [ "${CI:-}" = true ] && exit 1
  exit 77
done
export FIDO_DIR=$src/tests
. "$src/tests/crashmail_peer.bash"

d=$work/node
mkdir -p "$d"/{IN,OUT,MAIL,TECH}
printf 'NET 100\nNODE 100/1\nMAIL MAIL\nFILES IN\n' >"$d/CONFIG.DOG"
printf 'Lakeside ! Ada\nTECH TECHTALK 100/2\n' >"$d/AREAS.BBS"
crashmail_prefs "$d/cm" 1:100/1 1:100/2 "$d/TECH" "KEEPNUM 4"
cm() { crashmail_in "$d/cm" "$@"; }
run_zv() { zv_in "$d" "$@"; }
# The messages by subject, each with its bytes; fails on a subject found twice.
messages() {
  python3 - "$d/TECH" <<'PY'
import hashlib, os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
seen = {}
for name, data in fido.read_dir(sys.argv[1]).items():
    s = fido.subject_of(data)
    if "igh" in s and "ater" in s:
        continue  # the marker
    if s in seen:
        print("twice:", s)
        sys.exit(1)
    seen[s] = hashlib.sha1(data).hexdigest()
for s in sorted(seen):
    print(s, seen[s])
PY
}

python3 - "$d/cm/inbound/00000001.pkt" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
fido.echo_packet(sys.argv[1], "TECHTALK", ["Message %d" % n for n in range(1, 7)])
PY
cm crashmail TOSS
cm crashmaint MAINT
ls "$d/TECH" | grep -qi '^1\.msg$' && fail "crashmail made a 1.msg"
[ "$(ls "$d/TECH" | wc -l)" -eq 4 ] || fail "crashmaint did not keep 4 messages: $(ls "$d/TECH")"
before=$(messages) || fail "messages after crashmail"

run_zv renum.txt 0 RENUM -R TECH
ls "$d/TECH" | grep -qi '^1\.msg$' && fail "RENUM -R made a message 1.MSG"
run_zv export.txt 0 EXPORT -o OUT
run_zv himark.txt 0 HIMARK TECH
grep -q "from 5.MSG to 5.MSG" "$work/himark.txt" || fail "HIMARK found no mark 5"
[ "$(messages)" = "$before" ] || fail "a message changed under zv"

cm crashmail SCAN
cm crashmaint PACK
[ "$(messages)" = "$before" ] || fail "a message changed under crashmail"
if ls "$d/cm/outbound" "$d/cm/pkt" "$d/OUT" 2>/dev/null | grep -qi 'pkt\|out$\|flo$'; then
  for p in "$d"/cm/outbound/* "$d"/cm/pkt/* "$d"/OUT/*; do
    [ -f "$p" ] && grep -qa "igh.*ater" "$p" && fail "the marker was sent in $p"
  done
fi
run_zv renum2.txt 0 RENUM -R TECH
grep -q "All messages are already in order!" "$work/renum2.txt" || fail "RENUM -R renumbered again"
run_zv himark2.txt 0 HIMARK TECH
grep -q "from 5.MSG to 5.MSG" "$work/himark2.txt" || fail "the mark did not stay 5"
echo "crashmail_marks: 4 messages kept as crashmail stored them; the mark only in the marker"
