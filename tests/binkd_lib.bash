# Sourced by the binkd end-to-end scripts (not a test of its own: CTest runs tests/*.sh
# only). Systems 1:100/N live in $work/nodeN, each with Debian's binkd listening on its
# own loopback port and a Binkley-style outbound.
#
# Needs $work set. binkd_conf N PORT PEER:PORT... writes nodeN's binkd.conf;
# start_binkd N starts it (true once it listens); stop_binkd N stops it.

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
stop_all_binkd() {
  for n in "${!binkd_pid[@]}"; do stop_binkd "$n"; done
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
binkd_conf() {  # node port peer:port...
  local n=$1 port=$2 dir=$work/node$1
  shift 2
  mkdir -p "$dir"/{INBOUND,INSECURE,TMP,OUTBOUND,log,run}
  cat >"$dir/binkd.conf" <<CONF
domain fidonet $dir/OUTBOUND 1
address 1:100/$n@fidonet
sysname "Test node $n"
sysop "Sysop $n"
location "Loopback"
nodeinfo 9600,TCP,BINKP
listen 127.0.0.1:$port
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
CONF
  local peer
  for peer in "$@"; do
    echo "node 1:100/${peer%%:*}@fidonet 127.0.0.1:${peer#*:} linkpass" >>"$dir/binkd.conf"
  done
}
listening() { grep -q "servmgr listen on" "$work/node$1/log/binkd.log" 2>/dev/null; }
start_binkd() {  # node; true once it listens, false when it ended (port taken) or hangs
  local n=$1
  rm -f "$work/node$n/log/binkd.log"
  (cd "$work/node$n" && exec binkd "$work/node$n/binkd.conf" >"$work/node$n/log/console.txt" 2>&1) &
  binkd_pid[$n]=$!
  if wait_for 100 listening "$n"; then
    kill -0 "${binkd_pid[$n]}" 2>/dev/null && return 0
  fi
  stop_binkd "$n"
  return 1
}
binkd_logs() {
  local f
  for f in "$work"/node*/log/binkd.log; do
    [ -f "$f" ] && { echo "--- $f"; tail -30 "$f"; }
  done
}
