#!/usr/bin/env bash
# CONVERT end to end. A *.MSG area that IMPORT, POST, EXPORT and MAINT have worked on
# goes into a JAM base and straight back: every file is the one it was, but for what a
# JAM base does not keep (the header's destination net and node, the DOS date stamps
# of the messages written here, and the CR LF line ends and blanks of the SEEN-BY block
# that EXPORT added to a message sent from here). Then for real: after the move into JAM the next
# EXPORT sends exactly what it would have sent from the *.MSG area (the high water mark
# came along), IMPORT, MAINT and EXPORT work on the JAM area, and back in *.MSG the
# area holds every message, its mark, and nothing is left to send.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zv-convert.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset SEADOG
fail() { echo "FAIL: $*"; exit 1; }
export FIDO_DIR=$src/tests

# zv_run LOG EXPECTED-CODE WORDS...: runs zv in the node, its output into LOG.
zv_run() {
  local log=$1 want=$2 rc=0
  shift 2
  "$zv" "$@" >"$log" 2>&1 || rc=$?
  [ "$rc" -eq "$want" ] || { cat "$log"; fail "zv $* ended with $rc, not $want"; }
}

# A packet of echomail for TECHTALK from 100/2: PACKET FILE NUMBER SUBJECT [REPLY-TO]...
packet() {
  python3 - "$@" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
path, args = sys.argv[1], sys.argv[2:]
body = b""
while args:
    n, subject, reply = args[0], args[1], args[2]
    args = args[3:]
    text = b"AREA:TECHTALK\r\x01MSGID: 100/2 %08x\r" % int(n)
    if reply != "-":
        text += b"\x01REPLY: 100/2 %08x\r" % int(reply)
    text += (b"Words of %s\r--- \r * Origin: Far (100/2)\rSEEN-BY: 100/2\r\x01PATH: 100/2\r"
             % subject.encode())
    body += fido.packed(text, subject)
open(path, "wb").write(fido.pkt_header() + body + b"\0\0")
PY
}

# The copies in the packets of DIR, as "destination subject" lines, sorted.
copies() {
  python3 - "$1" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
out = []
for name in os.listdir(sys.argv[1]):
    if name.upper().endswith((".PKT", ".OUT")):
        dest, subjects = fido.read_packet(open(os.path.join(sys.argv[1], name), "rb").read())
        out += ["%d/%d %s" % (dest[0], dest[1], s) for s in subjects]
print("\n".join(sorted(out)))
PY
}

cd "$work"
mkdir node
cd node
python3 -c "import os,sys; sys.path.insert(0, os.environ['FIDO_DIR']); import fido; fido.node('.', areas='TECH TECHTALK 100/2 100/3\nCHAT CHATTER 100/2\n')"
packet IN/00000001.PKT 1 Question - 2 "Re: Question" 1 3 "Re: Question" 1
zv_run import1.txt 1 IMPORT
echo "Local words" | zv_run post1.txt 0 POST -s "Local post" TECHTALK
zv_run export1.txt 0 EXPORT -o OUT
zv_run maint1.txt 0 MAINT TECHTALK
echo "Pending words" | zv_run post2.txt 0 POST -s "Pending post" TECHTALK
packet IN/00000002.PKT 4 "Later one" - 5 "Re: Later one" 4
zv_run import2.txt 1 IMPORT
mkdir OUT2 OUT3 OUT4
cd ..
cp -a node control
cp -a node round
cp -a node/TECH orig

# ---- straight there and back ----
cd round
zv_run there.txt 0 CONVERT TECHTALK JAM
zv_run back.txt 0 CONVERT TECHTALK MSG
cd ..
python3 - orig round/TECH <<'PY' || fail "the round trip changed the area"
import os, struct, sys
orig, back = sys.argv[1:]
# The header fields a JAM base has no place for: the destination's node and net (an
# echomail message names the system it came through there) and the two DOS stamps.
allowed = {"dest_node": (166, 168), "dest_net": (174, 176), "stamps": (176, 184)}
names = sorted(os.listdir(orig))
if names != sorted(os.listdir(back)):
    print("files:", names, sorted(os.listdir(back)))
    sys.exit(1)
def plain(text):
    lines = text.replace(b"\r\n", b"\r").split(b"\r")
    lines = [l.rstrip(b" ") if l.startswith((b"SEEN-BY:", b"\x01PATH:")) else l for l in lines]
    while len(lines) > 1 and lines[-1] == b"" and lines[-2] == b"":
        lines.pop()
    return b"\r".join(lines)
bad = False
for name in names:
    a = open(os.path.join(orig, name), "rb").read()
    b = open(os.path.join(back, name), "rb").read()
    if name.upper() == "1.MSG":  # the marker: its mark, and the date it was stored at
        a, b = a[:144] + a[164:], b[:144] + b[164:]
        if a != b:
            print(name, "differs"); bad = True
        continue
    spans = [k for k, (lo, hi) in allowed.items() if a[lo:hi] != b[lo:hi]]
    if a[190:] != b[190:]:
        # A JAM text's lines end in CR alone, and its SEEN-BY and PATH lines are kept
        # without blanks around them: the block that EXPORT added to a stored message
        # (its lines ended CR LF, an empty line after it) comes back in that shape.
        if plain(a[190:]) != b[190:]:
            print(name, "text differs"); bad = True
            continue
        spans.append("SEEN-BY block's line ends")
    rest = bytearray(a[:190]), bytearray(b[:190])
    for lo, hi in allowed.values():
        for r in rest:
            r[lo:hi] = bytes(hi - lo)
    if rest[0] != rest[1]:
        print(name, "header differs beyond", spans); bad = True
    elif spans:
        print(name, "differs only in", " ".join(spans))
sys.exit(1 if bad else 0)
PY

# ---- for real ----
cd node
zv_run convert.txt 0 CONVERT TECHTALK JAM
printf 'Lakeside ! Ada\n!TECH TECHTALK 100/2 100/3\nCHAT CHATTER 100/2\n' |
  cmp -s - AREAS.BBS || { cat AREAS.BBS; fail "the areas file after CONVERT"; }
[ ! -e TECH ] || fail "the *.MSG directory is still there"
[ "$(echo TECH.*)" = "TECH.jdt TECH.jdx TECH.jhr TECH.jlr TECH.zdp TECH.zhw" ] || fail "the JAM base: $(echo TECH.*)"
zv_run export2.txt 0 EXPORT -o OUT2
(cd ../control && zv_run export2.txt 0 EXPORT -o OUT2)
want=$(copies ../control/OUT2)
[ -n "$want" ] || fail "the control EXPORT sent nothing"
[ "$(copies OUT2)" = "$want" ] || { copies OUT2; echo "--- wanted"; echo "$want"; fail "EXPORT from the JAM base"; }

# The JAM area at work: a toss with a duplicate, MAINT, EXPORT.
packet IN/00000003.PKT 6 "Newer one" - 2 "Re: Question" 1
zv_run import3.txt 1 IMPORT
grep -q "DUPLICATE MESSAGE" import3.txt || { cat import3.txt; fail "the duplicate ring did not come along"; }
zv_run maint2.txt 0 MAINT TECHTALK
zv_run export3.txt 0 EXPORT -o OUT3
[ "$(copies OUT3)" = "100/3 Newer one" ] || { copies OUT3; fail "EXPORT of the JAM area's new message"; }

# Back: every message, the mark, nothing left to send.
zv_run convert2.txt 0 CONVERT TECHTALK MSG
grep -q "^8 messages copied and read back equal" convert2.txt || { cat convert2.txt; fail "messages back"; }
[ ! -e TECH.jhr ] || fail "the JAM base is still there"
python3 - TECH <<'PY' || fail "the *.MSG area after the way back"
import os, struct, sys
d = sys.argv[1]
mark, = struct.unpack_from("<h", open(os.path.join(d, "1.MSG"), "rb").read(), 184)
names = sorted(int(n[:-4]) for n in os.listdir(d) if n.upper().endswith(".MSG"))
if names != list(range(1, 10)) or mark != 9:
    print(names, mark)
    sys.exit(1)
PY
zv_run export4.txt 0 EXPORT -o OUT4
[ -z "$(copies OUT4)" ] || { copies OUT4; fail "EXPORT sent mail twice after the way back"; }
echo "PASS"
