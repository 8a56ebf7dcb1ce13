#!/usr/bin/env bash
# A live link with another tosser: three systems on this machine, each with Debian's
# binkd on its own loopback port. 1:100/1 and 1:100/2 run zv; 1:100/3 runs Debian's
# crashmail. All three carry the echo TECHTALK, 100/1 feeding the other two.
#
# 1. Echomail written on 100/1 goes out (ARCmail) to 100/2 and to crashmail on 100/3.
# 2. On 100/3 a reader writes a reply that names the first message in its REPLY line;
#    crashmail sends it to 100/1 (a loose packet), 100/1 tosses it, MAINT threads it,
#    EXPORT passes it on to 100/2 only, and 100/2 tosses it.
# Counted afterwards: no copy went back to a system that sent it or had seen it, every
# message arrived once on every system, and the reply is linked to the message its
# REPLY line names, not to the later message of the same subject.
#
# It runs twice: with 100/1's TECHTALK in a *.MSG directory, and in a JAM base (the
# sysop's three messages moved into it by zv CONVERT before the first EXPORT).
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${TECH_KIND:-}" ]; then
  for kind in msg jam; do
    TECH_KIND=$kind bash "$0" "$1" || { echo "FAIL with TECHTALK as $kind"; exit 1; }
  done
  exit 0
fi
work=$(mktemp -d /tmp/zv-crashmail.XXXXXX)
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
need_tools arc binkd crashmail python3

fail() {
  echo "FAIL: $*"
  show_binkd_logs
  [ -f "$work/node3/crashmail.log" ] && { echo "--- crashmail log"; tail -40 "$work/node3/crashmail.log"; }
  exit 1
}
run_zv() {  # node output-file expected-exit-code zv-words...
  local n=$1 out=$2 want=$3 rc=0
  shift 3
  (cd "$work/node$n" && "$zv" "$@" >"$out") || rc=$?
  [ "$rc" -eq "$want" ] || { cat "$work/node$n/$out"; fail "node $n: zv $* ended with $rc, not $want"; }
}
run_crashmail() {  # words...
  (cd "$work/node3" && crashmail SETTINGS "$work/node3/crashmail.prefs" "$@" >>crashmail.txt 2>&1) ||
    { cat "$work/node3/crashmail.txt"; fail "crashmail $* ended with $?"; }
}

# --- the three systems
for n in 1 2; do
  cp -r "$src/sample/node$n" "$work/"
  rm -f "$work/node$n/TECH/"*.MSG "$work/node$n/CHAT/"*.MSG
done
printf 'Lakeside BBS ! Ada Lovelace\nTECH TECHTALK 100/2 100/3\n' >"$work/node1/AREAS.BBS"
printf 'Hilltop BBS ! Grace Hopper\nTECH TECHTALK 100/1\n' >"$work/node2/AREAS.BBS"
n3=$work/node3
mkdir -p "$n3"/{inbound,outbound,tmp,pkt,msg/TECH,msg/NETMAIL,msg/BAD}
cat >"$n3/crashmail.prefs" <<PREFS
SYSOP "Sysop Three"
LOGFILE "$n3/crashmail.log"
LOGLEVEL 3
DUPEFILE "$n3/dupes" 2000
DUPEMODE BAD
DEFAULTZONE 1
INBOUND "$n3/inbound"
OUTBOUND "$n3/outbound"
TEMPDIR "$n3/tmp"
CREATEPKTDIR "$n3/pkt"
PACKETDIR "$n3/pkt"
STATSFILE "$n3/stats"
CHECKSEENBY
IMPORTSEENBY
MSG_HIGHWATER
PACKER "ARC" "arc a %a %f" "arc eo %a" "\$1a"
AKA 1:100/3
DOMAIN "fidonet"
NODE 1:100/1 "" ""
NETMAIL "NETMAIL" 1:100/3 MSG "$n3/msg/NETMAIL"
AREA "BAD" 1:100/3 MSG "$n3/msg/BAD"
AREA "TECHTALK" 1:100/3 MSG "$n3/msg/TECH"
EXPORT %1:100/1
PREFS

write_confs() {
  write_binkd_conf 1 "$work/node1/INBOUND" "$work/node1/OUTBOUND" 2 3
  write_binkd_conf 2 "$work/node2/INBOUND" "$work/node2/OUTBOUND" 1
  write_binkd_conf 3 "$n3/inbound" "$n3/outbound" 1
}
pick_ports 1 2 3 || fail "no free port"
write_confs

# Messages as a reader writes them: header, MSGID (and REPLY) kludges, text.
# write_message FILE FROM TO SUBJECT DATE MSGID REPLY TEXT (REPLY may be empty)
write_message() {
  python3 - "$@" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
path, frm, to, subj, date, msgid, reply, text = sys.argv[1:9]
orig = tuple(int(x) for x in msgid.split(":")[1].split()[0].split("/"))
body = b"\x01MSGID: " + msgid.encode() + b"\r"
if reply:
    body += b"\x01REPLY: " + reply.encode() + b"\r"
body += text.encode() + b"\r"
with open(path, "wb") as f:
    f.write(fido.header(frm, to, subj, date=date, attr=0x100, orig=orig, dest=(0, 0)) + body)
PY
}
export FIDO_DIR=$src/tests
# Two messages of one subject in one minute, a third of another subject.
write_message "$work/node1/TECH/2.MSG" "Ada Lovelace" "All" "Engines" "22 Dec 26 10:00:05" \
  "1:100/1 6a0b0001" "" "The analytical engine weaves patterns."
write_message "$work/node1/TECH/3.MSG" "Charles Babbage" "All" "Engines" "22 Dec 26 10:00:40" \
  "1:100/1 6a0b0002" "" "The difference engine came first."
write_message "$work/node1/TECH/4.MSG" "Ada Lovelace" "All" "Notes" "22 Dec 26 10:00:50" \
  "1:100/1 6a0b0003" "" "Note G holds the program."

if [ "$TECH_KIND" = jam ]; then
  run_zv 1 convert.txt 0 CONVERT TECHTALK JAM
  [ -f "$work/node1/TECH.jhr" ] || fail "CONVERT made no JAM base"
fi

# --- 1. 100/1 sends to 100/2 and 100/3
run_zv 1 export1.txt 0 EXPORT -o OUTBOUND -i -a arc a
for peer in 2 3; do
  ls "$work/node1/OUTBOUND/"*.FLO | grep -q "0064000$peer.FLO" || fail "no FLO file for 100/$peer"
done
start_binkd_moving 2 || fail "binkd of node 2 does not listen"
start_binkd_moving 3 || fail "binkd of node 3 does not listen"
start_binkd_moving 1 || fail "binkd of node 1 does not listen"
round1_sent() { session_done 1 2 && session_done 1 3 && ! ls "$work/node1/OUTBOUND/"*.FLO >/dev/null 2>&1; }
wait_for 600 round1_sent || fail "binkd did not send 100/1's mail"
stop_all_binkd

run_zv 2 import1.txt 1 IMPORT -A arc e
run_crashmail TOSS
# What 100/2 got from 100/1 goes back nowhere: its SEEN-BY names every link of the area.
run_zv 2 export2.txt 0 EXPORT -o OUTBOUND -i -a arc a
ls "$work/node2/OUTBOUND/"*.FLO >/dev/null 2>&1 && fail "100/2 sent 100/1's mail back"

# --- 2. the reply, written on 100/3 and sent by crashmail to 100/1
highest=$(ls "$n3/msg/TECH" | sed -n 's/^\([0-9]*\)\.msg$/\1/p' | sort -n | tail -1)
write_message "$n3/msg/TECH/$((highest + 1)).msg" "Sysop Three" "Ada Lovelace" "Re: Engines" \
  "22 Dec 26 10:05:00" "1:100/3 0c0ffee1" "1:100/1 6a0b0001" "Patterns of algebra, indeed."
run_crashmail SCAN
ls "$n3/outbound/"*.flo >/dev/null 2>&1 || fail "crashmail did not send the reply"
start_binkd_moving 1 || fail "binkd of node 1 does not listen"
start_binkd_moving 3 || fail "binkd of node 3 does not listen"
round2_sent() { session_done 3 1 && ! ls "$n3/outbound/"*.flo >/dev/null 2>&1; }
wait_for 600 round2_sent || fail "binkd did not send 100/3's reply"
stop_all_binkd

run_zv 1 import2.txt 1 IMPORT -A arc e
run_zv 1 maint.txt 0 MAINT TECHTALK
run_zv 1 export3.txt 0 EXPORT -o OUTBOUND -i -a arc a
ls "$work/node1/OUTBOUND/" | grep -qi '00640003\.FLO' && fail "the reply went back to 100/3"
ls "$work/node1/OUTBOUND/" | grep -qi '00640002\.FLO' || fail "the reply was not sent on to 100/2"

# --- 3. 100/1 passes the reply on to 100/2
start_binkd_moving 2 || fail "binkd of node 2 does not listen"
start_binkd_moving 1 || fail "binkd of node 1 does not listen"
round3_sent() { session_done 1 2 && ! ls "$work/node1/OUTBOUND/"*.FLO >/dev/null 2>&1; }
wait_for 600 round3_sent || fail "binkd did not send the reply to 100/2"
stop_all_binkd
run_zv 2 import2.txt 1 IMPORT -A arc e
# crashmail tosses whatever else came in: nothing may have.
run_crashmail TOSS

# --- counted
python3 - "$work" "$TECH_KIND" <<'PY' || fail "the count is off"
import os, struct, sys
work, kind = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.environ["FIDO_DIR"])
import jam_peer

def messages(d):
    """number -> (header, text) of every N.MSG / N.msg but the high water mark 1"""
    out = {}
    for name in os.listdir(d):
        stem, dot, ext = name.partition(".")
        if ext.lower() != "msg" or not stem.isdigit() or int(stem) < 2:
            continue
        data = open(os.path.join(d, name), "rb").read()
        out[int(stem)] = (data[:190], data[190:])
    return out

def kludge(text, name):
    for line in text.replace(b"\n", b"\r").split(b"\r"):
        if line.startswith(b"\x01" + name + b":"):
            return line[len(name) + 2:].strip().decode()
    return None

def node1_messages():
    """MSGID -> (number, replies to, first reply) of 100/1's TECHTALK, of either kind"""
    out = {}
    if kind == "jam":
        for m in jam_peer.messages(os.path.join(work, "node1/TECH")):
            msgid = [v for k, v in m["subfields"] if k == 4]
            out[msgid[0].decode() if msgid else None] = (m["number"],) + m["links"][:2]
        return out
    for n, (h, t) in messages(os.path.join(work, "node1/TECH")).items():
        out[kludge(t, b"MSGID")] = (n,) + struct.unpack_from("<hxxh", h, 184)
    return out

ours = ["1:100/1 6a0b0001", "1:100/1 6a0b0002", "1:100/1 6a0b0003"]
reply = "1:100/3 0c0ffee1"
want = {"node1/TECH": ours + [reply], "node2/TECH": ours + [reply], "node3/msg/TECH": ours + [reply]}
bad = False
for where, ids in want.items():
    if where == "node1/TECH":
        got = list(node1_messages())
    else:
        got = [kludge(t, b"MSGID") for _, t in messages(os.path.join(work, where)).values()]
    for i in ids:
        if got.count(i) != 1:
            print("%s holds %s %d times" % (where, i, got.count(i)))
            bad = True
    extra = [g for g in got if g not in ids]
    if extra:
        print("%s holds unexpected messages %s" % (where, extra))
        bad = True
if messages(os.path.join(work, "node3/msg/BAD")):
    print("crashmail put messages into BAD (a duplicate came back)")
    bad = True

# On 100/1 the reply names 2.MSG (MSGID ...0001), not 3.MSG, the later "Engines".
node1 = node1_messages()
r, reply_to, _ = node1[reply]
first, _, next_reply = node1[ours[0]]
if reply_to != first:
    print("the reply %d replies to %d, not %d" % (r, reply_to, first))
    bad = True
# Its first reply is the first that answers it: 3.MSG, linked to it by subject.
if next_reply != node1[ours[1]][0]:
    print("%d has next reply %d" % (first, next_reply))
    bad = True
sys.exit(1 if bad else 0)
PY
echo "ok"
