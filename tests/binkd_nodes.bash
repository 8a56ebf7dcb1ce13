# Sourced by the end-to-end scripts that carry mail between systems on this machine with
# Debian's binkd (not a test of its own: CTest runs tests/*.sh only). Each system is a
# directory $work/nodeN with a Binkley-style outbound; every binkd listens on its own
# loopback port and knows the others by the ports in node_port.
#
# The sourcing script sets `work` and fills node_port[N] (pick_ports), then writes each
# system's configuration with write_binkd_conf and starts and stops binkd by node number.

declare -A binkd_pid=()
declare -A node_port=()

stop_process() {  # pid: TERM, a bounded wait, then KILL
  local p=$1
  [ -n "$p" ] || return 0
  kill -TERM "$p" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$p" 2>/dev/null || break; sleep 0.1; done
  kill -KILL "$p" 2>/dev/null || true
  wait "$p" 2>/dev/null || true
}
stop_binkd() {  # node
  stop_process "${binkd_pid[$1]:-}"
  unset "binkd_pid[$1]"
}
stop_all_binkd() {
  local n
  for n in "${!binkd_pid[@]}"; do stop_binkd "$n"; done
}

# Prints the last lines of every binkd log, for a failure report.
show_binkd_logs() {
  local log
  for log in "$work"/node*/log/binkd.log; do
    [ -f "$log" ] && { echo "--- $log"; tail -40 "$log"; }
  done
  return 0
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
# pick_ports NODE...: a free and distinct port for each node.
pick_ports() {
  local n p used
  for n in "$@"; do
    for _ in $(seq 20); do
      p=$(pick_port) || return 1
      used=""
      for q in "${node_port[@]}"; do [ "$q" = "$p" ] && used=yes; done
      [ -z "$used" ] && break
    done
    [ -z "$used" ] || return 1
    node_port[$n]=$p
  done
}

# write_binkd_conf NODE INBOUND OUTBOUND PEER...: the binkd configuration of system
# 1:100/NODE, which receives into INBOUND, sends what OUTBOUND announces, and knows each
# PEER (a node number) by its port.
write_binkd_conf() {
  local n=$1 inbound=$2 outbound=$3 dir=$work/node$1 peer
  shift 3
  mkdir -p "$dir/INSECURE" "$dir/TMP" "$dir/log" "$dir/run"
  {
    cat <<CONF
domain fidonet $outbound 1
address 1:100/$n@fidonet
sysname "Test node $n"
sysop "Sysop $n"
location "Loopback"
nodeinfo 9600,TCP,BINKP
listen 127.0.0.1:${node_port[$n]}
call-delay 1
rescan-delay 1
timeout 30
log $dir/log/binkd.log
loglevel 4
conlog 0
pid-file $dir/run/binkd.pid
inbound $inbound
inbound-nonsecure $dir/INSECURE
temp-inbound $dir/TMP
CONF
    for peer in "$@"; do echo "node 1:100/$peer@fidonet 127.0.0.1:${node_port[$peer]} linkpass"; done
  } >"$dir/binkd.conf"
}

binkd_listening() { grep -q "servmgr listen on" "$work/node$1/log/binkd.log" 2>/dev/null; }
# start_binkd NODE: true once it listens; false when it ended (its port was taken) or
# does not come up.
start_binkd() {
  local n=$1
  rm -f "$work/node$n/log/binkd.log"
  (cd "$work/node$n" && exec binkd "$work/node$n/binkd.conf" >"$work/node$n/log/console.txt" 2>&1) &
  binkd_pid[$n]=$!
  if wait_for 100 binkd_listening "$n"; then
    kill -0 "${binkd_pid[$n]}" 2>/dev/null && return 0
  fi
  stop_binkd "$n"
  return 1
}

# session_done FROM TO: FROM's binkd has ended a good session with 1:100/TO.
session_done() { grep -q "done (to 1:100/$2@fidonet, OK" "$work/node$1/log/binkd.log" 2>/dev/null; }
# sessions FROM TO: how many sessions FROM's binkd has ended with 1:100/TO.
sessions() { grep -c "done (to 1:100/$2@fidonet" "$work/node$1/log/binkd.log" || true; }

# start_binkd_moving NODE: start_binkd; when NODE's port was taken meanwhile, NODE moves
# to a new port and the sourcing script's write_confs writes every configuration again
# (systems that only listen need not know the new port). Up to five tries.
start_binkd_moving() {
  local n=$1
  for _ in 1 2 3 4 5; do
    start_binkd "$n" && return 0
    node_port[$n]=$(pick_port) || return 1
    write_confs
  done
  return 1
}

# need_tools TOOL...: a missing peer tool skips the test (exit 77), except in CI, where
# the packages are installed and a missing one is a failure.
need_tools() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null && continue
    echo "$tool is not installed"
    [ "${CI:-}" = true ] && exit 1
    exit 77
  done
}

# start_work NAME: a scratch directory $work (by its real path) that goes, with every
# binkd started, when the script exits; SEADOG unset and the archiver given a minute.
start_work() {
  work=$(mktemp -d "/tmp/$1.XXXXXX")
  work=$(cd "$work" && pwd -P)
  unset SEADOG
  export ZV_ARCHIVER_TIMEOUT=60
  trap 'stop_all_binkd; rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM
}

# write_two_node_confs: systems 1:100/1 and 1:100/2 that know each other, each receiving
# into $work/nodeN/INBOUND and sending what $work/nodeN/OUTBOUND announces.
write_two_node_confs() {
  write_binkd_conf 1 "$work/node1/INBOUND" "$work/node1/OUTBOUND" 2
  write_binkd_conf 2 "$work/node2/INBOUND" "$work/node2/OUTBOUND" 1
}
