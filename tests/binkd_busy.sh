#!/usr/bin/env bash
# EXPORT -o -i while binkd polls the node: system 1:100/1 exports five rounds of new
# echomail with a slow archiver (a wrapper around arc that sleeps before and after it,
# widening the time the archive and FLO file change), while its binkd calls 1:100/2
# whenever the FLO file announces something. EXPORT holds the node's busy flag while it
# changes the node's files, so binkd never sends an archive being written and never
# truncates one that took new mail: system 2 receives every message exactly once.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
start_work zv-binkd-busy
need_tools arc binkd python3

fail() {
  echo "FAIL: $*"
  show_binkd_logs
  exit 1
}

ROUNDS=5 PER_ROUND=8
for n in 1 2; do
  mkdir -p "$work/node$n/"{TECH,MAIL,INBOUND,OUTBOUND,BAD}
  printf 'NET 100\r\nNODE 100/%s\r\nMAIL MAIL\r\nFILES INBOUND\r\n' "$n" >"$work/node$n/CONFIG.DOG"
done
printf 'Lakeside ! Ada\r\nTECH TECHTALK 100/2\r\n' >"$work/node1/AREAS.BBS"
printf 'Hilltop ! Grace\r\nTECH TECHTALK 100/1\r\nBAD BAD_MSGS\r\n' >"$work/node2/AREAS.BBS"
# The slow archiver also notes each time it finds the node's busy flag down.
cat >"$work/slowarc" <<ARC
#!/bin/sh
[ -e "\$(dirname "\$2")/00640002.bsy" ] || echo "\$2" >>"$work/flag-down"
sleep 0.4
arc "\$@"
rc=\$?
sleep 0.4
exit \$rc
ARC
chmod +x "$work/slowarc"

# new_messages ROUND: PER_ROUND local messages "round R message I" after the highest.
new_messages() {
  python3 - "$work/node1/TECH" "$1" "$PER_ROUND" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ["SRC"], "tests"))
import fido
d, r, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
top = max([int(n.split(".")[0]) for n in os.listdir(d) if n.upper().endswith(".MSG")] + [1])
for i in range(count):
    with open(os.path.join(d, "%d.MSG" % (top + 1 + i)), "wb") as f:
        f.write(fido.header("Ada", "All", "round %d message %d" % (r, i), attr=0x100,
                            orig=(100, 1)) + b"Words of round %d, message %d\r" % (r, i))
PY
}
export SRC=$src

write_confs() { write_two_node_confs; }
pick_ports 1 2 || fail "no free port"
write_confs
start_binkd_moving 2 || fail "binkd of node 2 does not listen"
start_binkd_moving 1 || fail "binkd of node 1 does not listen"

cd "$work/node1"
for r in $(seq "$ROUNDS"); do
  new_messages "$r"
  set +e
  "$zv" EXPORT -o OUTBOUND -i -a "$work/slowarc" a >>export.txt 2>&1
  rc=$?
  set -e
  [ $rc -eq 0 ] || { tail -40 export.txt; fail "EXPORT of round $r ended with $rc"; }
done
[ ! -e "$work/flag-down" ] || fail "the archiver ran without the node's busy flag: $(cat "$work/flag-down")"
# Mail that waited for a busy node goes with the next runs; binkd sends what is announced.
outbound_has() { [ -n "$(find OUTBOUND -maxdepth 1 "$@" -print -quit)" ]; }
drained() {
  ! outbound_has \( -name '*.FS$' -o -name '*.PKT' -o -iname '*.flo' -o -name '*.[bc]sy' \) &&
    ! outbound_has -name '0000ffff.*' -size +0c
}
for _ in $(seq 20); do
  drained && break
  if outbound_has -name '*.FS$' && ! outbound_has -name '00640002.[bc]sy'; then
    "$zv" EXPORT -o OUTBOUND -i -a arc a >>export.txt 2>&1 || fail "EXPORT ended with $?"
  fi
  wait_for 50 drained || true
done
drained || { ls -la OUTBOUND; tail -40 export.txt; fail "the outbound did not drain"; }
stop_binkd 1
stop_binkd 2

cd "$work/node2"
rc=0
"$zv" IMPORT -A arc e >import.txt || rc=$?
[ $rc -eq 1 ] || { cat import.txt; fail "IMPORT ended with $rc, not 1 (echomail filed)"; }
python3 - "$work/node2" "$ROUNDS" "$PER_ROUND" <<'PY' || { cat import.txt; cat "$work/node1/export.txt"; fail "messages lost or doubled"; }
import collections, os, sys
sys.path.insert(0, os.path.join(os.environ["SRC"], "tests"))
import fido
d, rounds, per = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
got = collections.Counter()
for area in ("TECH", "BAD"):
    for name, data in fido.read_dir(os.path.join(d, area), area=False).items():
        if name != "1.MSG":
            got[fido.subject_of(data)] += 1
bad = {"round %d message %d" % (r, i): got["round %d message %d" % (r, i)]
       for r in range(1, rounds + 1) for i in range(per)}
bad = {k: v for k, v in bad.items() if v != 1}
if bad:
    print("not exactly once: %s" % sorted(bad.items()))
    sys.exit(1)
PY
echo "ok: $((ROUNDS * PER_ROUND)) messages arrived once each, $(sessions 1 2) sessions"
