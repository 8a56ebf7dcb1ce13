#!/usr/bin/env bash
# Mail carried by a real mailer: two systems on this machine, 1:100/1 and 1:100/2, each
# with Debian's binkd listening on its own loopback port and a Binkley-style outbound.
# System 1 exports its messages as ARCmail announced in a FLO file, binkd carries the
# archive to system 2 in one session, and system 2's IMPORT files every message.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zv-binkd.XXXXXX)
work=$(cd "$work" && pwd -P)
unset SEADOG
export ZV_ARCHIVER_TIMEOUT=60

. "$src/tests/binkd_nodes.bash"
cleanup() {
  stop_all_binkd
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
need_tools arc binkd

fail() {
  echo "FAIL: $*"
  show_binkd_logs
  exit 1
}

for n in 1 2; do
  cp -r "$src/sample/node$n" "$work/"
  mkdir -p "$work/node$n/"{INSECURE,TMP,log,run}
done
# Node 2 starts with empty areas (the demo ships it with messages of its own), so that
# what it holds after the import is exactly what node 1 sent.
rm -f "$work/node2/TECH/"*.MSG "$work/node2/CHAT/"*.MSG

write_confs() {
  write_binkd_conf 1 "$work/node1/INBOUND" "$work/node1/OUTBOUND" 2
  write_binkd_conf 2 "$work/node2/INBOUND" "$work/node2/OUTBOUND" 1
}
# Node 2 listens first; node 1's binkd is started once the outbound holds the mail.
pick_ports 1 2 || fail "no free port"
write_confs
start_binkd_moving 2 || fail "binkd of node 2 does not listen"

# System 1: archive and FLO file land in the outbound.
cd "$work/node1"
"$zv" EXPORT -o OUTBOUND -i -a arc a >export.txt || { cat export.txt; fail "EXPORT ended with $?"; }
archives=(OUTBOUND/0000ffff.??1)
archive=${archives[0]}
[ -s "$archive" ] || { cat export.txt; ls -la OUTBOUND; fail "no archive for 100/2"; }
flo=OUTBOUND/00640002.FLO
[ -f "$flo" ] || fail "no FLO file for 100/2"
# binkd takes the path exactly as written: absolute, the case as on disk.
printf '#%s\r\n' "$work/node1/$archive" | cmp -s - "$flo" || { od -c "$flo"; fail "FLO line"; }
ls OUTBOUND/*.FS\$ OUTBOUND/*.PKT 2>/dev/null && fail "packets left in the outbound"

# Node 1's binkd (listening too) finds the FLO file and calls node 2.
start_binkd_moving 1 || fail "binkd of node 1 does not listen"
sent() {
  [ -e "$archive" ] && [ ! -s "$archive" ] && [ ! -e "$flo" ] && session_done 1 2
}
wait_for 600 sent || fail "binkd did not send the archive"
stop_binkd 1
stop_binkd 2
count=$(sessions 1 2)
[ "$count" -eq 1 ] || fail "$count sessions instead of one"
received="$work/node2/INBOUND/$(basename "$archive")"
[ -s "$received" ] || { ls -la "$work/node2/INBOUND" "$work/node2/INSECURE"; fail "node 2 did not receive it"; }

# System 2 files every message into its areas.
cd "$work/node2"
set +e
"$zv" IMPORT -A arc e >import.txt
rc=$?
set -e
[ $rc -eq 1 ] || { cat import.txt; fail "IMPORT ended with $rc, not 1 (echomail filed)"; }
for area in TECH CHAT; do
  sent_count=$(ls "$work/node1/$area"/*.MSG | grep -cv '/1\.MSG$')
  got_count=$(ls "$area"/*.MSG 2>/dev/null | grep -cv '/1\.MSG$' || true)
  [ "$got_count" -eq "$sent_count" ] || { cat import.txt; fail "$area has $got_count messages, not $sent_count"; }
done
for m in TECH/2.MSG TECH/3.MSG CHAT/2.MSG; do
  text=$(tail -c +191 "$work/node1/$m" | tr -d '\0\r' | head -c 30)
  grep -rqaF -- "$text" "${m%%/*}" || fail "'$text' of node 1's $m did not arrive"
done
[ ! -e "$received" ] || fail "IMPORT left the archive in the inbound"
echo "ok"
