# Sourced by the end-to-end scripts whose systems are no 1:100/N nodes of
# binkd_nodes.bash (zones, points): zv's binkd listens on loopback and crashmail systems
# call it with one poll each (not a test of its own: CTest runs tests/*.sh only).

# points_work NAME: the scratch directory $work (by its real path), removed at the end,
# with zv's binkd ($zv_pid, see start_listening) stopped.
points_work() {
  work=$(mktemp -d "/tmp/zv-$1.XXXXXX")
  work=$(cd "$work" && pwd -P)
  zv_pid=""
  trap 'stop_process "$zv_pid"; rm -rf "$work"' EXIT
  trap 'exit 1' INT TERM
}
# fail TEXT: says it with the end of every system's logs and zv's outputs, and ends.
fail() {
  echo "FAIL: $*"
  for f in "$work"/*/log/binkd.log "$work"/*/crashmail.log "$work"/*/*.txt; do
    [ -f "$f" ] && { echo "--- $f"; tail -25 "$f"; }
  done
  exit 1
}

# binkd_conf DIR ZONE OUTBOUND ADDRESSES INBOUND NODE-LINE...: DIR's binkd configuration,
# listening on $port (0 when unset; a caller that only polls deletes the line).
binkd_conf() {
  local d=$1 zone=$2 outb=$3
  shift 3
  {
    echo "domain fidonet $outb $zone"
    echo "address $1"
    echo "sysname \"$(basename "$d")\""
    echo 'sysop "Sysop"'
    echo 'location "Loopback"'
    echo 'nodeinfo 9600,TCP,BINKP'
    echo "listen 127.0.0.1:${port:-0}"
    echo 'call-delay 1'
    echo 'rescan-delay 1'
    echo 'timeout 30'
    echo "log $d/log/binkd.log"
    echo 'loglevel 4'
    echo 'conlog 0'
    echo "pid-file $d/run/binkd.pid"
    echo "inbound $2"
    echo "inbound-nonsecure $d/insecure"
    echo "temp-inbound $d/tmp"
    shift 2
    for line in "$@"; do echo "$line"; done
  } >"$d/binkd.conf"
}
# crashmail_system DIR ZONE AKA EXPORTS LINE...: a crashmail system in DIR, its
# directories and its crashmail.prefs: the LINEs (its NODE and ROUTE lines), its netmail
# and BAD areas, and TECHTALK exported to EXPORTS.
crashmail_system() {
  local d=$1 zone=$2 aka=$3 exports=$4 line
  shift 4
  mkdir -p "$d"/{inb,outb,tmp,insecure,w,log,run,msg/TECH,msg/BAD,msg/NETMAIL}
  {
    cat <<PREFS
SYSOP "Sysop of $aka"
LOGFILE "$d/crashmail.log"
LOGLEVEL 3
DUPEFILE "$d/dupes" 200
INBOUND "$d/inb"
OUTBOUND "$d/outb"
TEMPDIR "$d/tmp"
CREATEPKTDIR "$d/tmp"
PACKETDIR "$d/outb"
STATSFILE "$d/stats"
DEFAULTZONE $zone
AKA $aka
DOMAIN "FidoNet"
PREFS
    for line in "$@"; do echo "$line"; done
    cat <<PREFS
NETMAIL "NETMAIL" $aka MSG "$d/msg/NETMAIL"
AREA "BAD" $aka MSG "$d/msg/BAD"
AREA "TECHTALK" $aka MSG "$d/msg/TECH"
EXPORT $exports
PREFS
  } >"$d/crashmail.prefs"
}
# post dir area text: a message written at a crashmail system, exported to its link
post() {
  local d=$1 area=$2 text=$3 own
  own=$(sed -n 's/^AKA //p' "$d/crashmail.prefs")
  printf '%s\n' "$text" >"$d/text.txt"
  crashwrite DIR "$d/w" FROMNAME "Sysop of $own" FROMADDR "$own" AREA "$area" \
    ORIGIN "$own" TEXT "$d/text.txt" PKTTOADDR "$own" >/dev/null
  crashmail SETTINGS "$d/crashmail.prefs" TOSSDIR "$d/w" NOSECURITY >/dev/null 2>&1 ||
    fail "crashmail of $own did not toss its own message"
}
# zv_in OUTPUT EXPECTED-EXIT-CODE WORDS...: runs $zv in zv's directory $Z, appending its
# output to $Z/OUTPUT.
zv_in() {
  local out=$1 want=$2 rc=0
  shift 2
  (cd "$Z" && "$zv" "$@" >>"$Z/$out") || rc=$?
  [ "$rc" -eq "$want" ] || fail "zv $* ended with $rc, not $want"
}
# holds PATH TEXT: some file under PATH holds TEXT.
holds() { grep -rlaF -- "$2" "$1" >/dev/null 2>&1; }
toss() { crashmail SETTINGS "$1/crashmail.prefs" TOSS >"$1/toss.txt" 2>&1 || fail "crashmail TOSS in $1"; }

# call dir address: one poll of zv from a peer; it ends when the session is done.
call() {
  local before
  before=$(grep -c "done (" "$1/log/binkd.log" 2>/dev/null || true)
  timeout 60 binkd -p -P "$2@fidonet" "$1/binkd.conf" >>"$1/log/console.txt" 2>&1 ||
    fail "binkd of $1 ended with $?"
  [ "$(grep -c "done (to $2@fidonet, OK" "$1/log/binkd.log")" -gt "${before:-0}" ] ||
    fail "no complete session from $1 to $2"
}


# start_listening DIR (then binkd_conf's arguments after DIR): DIR's binkd, listening on
# a free port ($port), its process in $zv_pid; up to five ports are tried.
start_listening() {
  local d=$1
  zv_pid=""
  for _ in 1 2 3 4 5; do
    port=$(pick_port) || fail "no free port"
    binkd_conf "$@"
    rm -f "$d/log/binkd.log"
    (cd "$d" && exec binkd "$d/binkd.conf" >"$d/log/console.txt" 2>&1) &
    zv_pid=$!
    if wait_for 100 grep -qs "servmgr listen on" "$d/log/binkd.log" && kill -0 "$zv_pid" 2>/dev/null
    then
      return 0
    fi
    kill -KILL "$zv_pid" 2>/dev/null || true
    wait "$zv_pid" 2>/dev/null || true
    zv_pid=""
  done
  fail "binkd of $d does not listen"
}
