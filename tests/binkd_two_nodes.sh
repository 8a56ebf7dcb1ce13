#!/usr/bin/env bash
# Mail carried by a real mailer: two systems on this machine, 1:100/1 and 1:100/2, each
# with Debian's binkd listening on its own loopback port and a Binkley-style outbound.
# System 1 exports its messages as ARCmail announced in a FLO file, binkd carries the
# archive to system 2 in one session, and system 2's IMPORT files every message.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
for tool in arc binkd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 1; }
done
work=$(mktemp -d /tmp/zv-binkd.XXXXXX)
work=$(cd "$work" && pwd -P)
unset SEADOG
export ZV_ARCHIVER_TIMEOUT=60

declare -A binkd_pid=()
stop_binkd() {  # node: TERM, a bounded wait, then KILL
  local n=$1 p=${binkd_pid[$1]:-}
  [ -n "$p" ] || return 0
  kill -TERM "$p" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
  unset "binkd_pid[$n]"
}
cleanup() {
  for n in "${!binkd_pid[@]}"; do stop_binkd "$n"; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

fail() {
  echo "FAIL: $*"
  for n in 1 2; do
    [ -f "$work/node$n/log/binkd.log" ] && { echo "--- binkd log of node $n"; tail -40 "$work/node$n/log/binkd.log"; }
  done
  exit 1
}
# Waits up to $1 tenths of a second for the command after it to succeed.
wait_for() {
  local tenths=$1
  shift
  for _ in $(seq "$tenths"); do "$@" && return 0; sleep 0.1; done
  return 1
}
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
pick_port() {
  local p
  for _ in $(seq 100); do
    p=$((20000 + RANDOM % 40000))
    port_in_use "$p" || { echo "$p"; return 0; }
  done
  return 1
}

for n in 1 2; do
  cp -r "$src/sample/node$n" "$work/"
  mkdir -p "$work/node$n/"{INSECURE,TMP,log,run}
done
# Node 2 starts with empty areas (the demo ships it with messages of its own), so that
# what it holds after the import is exactly what node 1 sent.
rm -f "$work/node2/TECH/"*.MSG "$work/node2/CHAT/"*.MSG

write_binkd_conf() {  # node port other-node other-port
  local dir=$work/node$1
  cat >"$dir/binkd.conf" <<CONF
domain fidonet $dir/OUTBOUND 1
address 1:100/$1@fidonet
sysname "Test node $1"
sysop "Sysop $1"
location "Loopback"
nodeinfo 9600,TCP,BINKP
listen 127.0.0.1:$2
call-delay 1
rescan-delay 1
timeout 30
log $dir/log/binkd.log
loglevel 4
conlog 0
pid-file $dir/run/binkd.pid
inbound $dir/INBOUND
inbound-nonsecure $dir/INSECURE
temp-inbound $dir/TMP
node 1:100/$3@fidonet 127.0.0.1:$4 linkpass
CONF
}
listening() { grep -q "servmgr listen on" "$work/node$1/log/binkd.log" 2>/dev/null; }
start_binkd() {  # node; true once it listens, false when it ended (port taken) or hangs
  local n=$1
  (cd "$work/node$n" && exec binkd "$work/node$n/binkd.conf" >"$work/node$n/log/console.txt" 2>&1) &
  binkd_pid[$n]=$!
  if wait_for 100 listening "$n"; then
    kill -0 "${binkd_pid[$n]}" 2>/dev/null && return 0
  fi
  stop_binkd "$n"
  return 1
}

# Node 2 listens first; node 1's binkd is started once the outbound holds the mail.
started=""
for _ in 1 2 3 4 5; do
  port1=$(pick_port) && port2=$(pick_port) || fail "no free port"
  [ "$port1" != "$port2" ] || continue
  write_binkd_conf 1 "$port1" 2 "$port2"
  write_binkd_conf 2 "$port2" 1 "$port1"
  rm -f "$work/node2/log/binkd.log"
  if start_binkd 2; then started=yes; break; fi
done
[ -n "$started" ] || fail "binkd of node 2 does not listen"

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
ok=""
for _ in 1 2 3 4 5; do
  if start_binkd 1; then ok=yes; break; fi
  # Its port was taken meanwhile: move node 1 to another one and tell node 2.
  port1=$(pick_port) || fail "no free port"
  write_binkd_conf 1 "$port1" 2 "$port2"
  write_binkd_conf 2 "$port2" 1 "$port1"
  rm -f "$work/node1/log/binkd.log"
done
[ -n "$ok" ] || fail "binkd of node 1 does not listen"
sent() {
  [ -e "$archive" ] && [ ! -s "$archive" ] && [ ! -e "$flo" ] &&
    grep -q "done (to 1:100/2@fidonet, OK" "$work/node1/log/binkd.log"
}
wait_for 600 sent || fail "binkd did not send the archive"
stop_binkd 1
stop_binkd 2
sessions=$(grep -c "done (to 1:100/2@fidonet" "$work/node1/log/binkd.log")
[ "$sessions" -eq 1 ] || fail "$sessions sessions instead of one"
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
