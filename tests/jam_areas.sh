#!/usr/bin/env bash
# JAM areas from the areas file, end to end: an area line whose path starts with `!`
# keeps its messages in a JAM base, beside a *.MSG area of the same file. IMPORT tosses
# into both (the base's four files created together, lower case, with its duplicate ring
# beside them; numbered from 1, no slot kept for a mark) and refuses the same packet a
# second time (the copies go to BAD_MSGS, a JAM base too); a message posted into the JAM area goes out with the next EXPORT, once,
# and is marked sent; an empty JAM area's mark is 0, so its first message goes out too.
# CHECK shows the bases, HIMARK and SETMARK keep the mark beside the base. Every
# command that changes a JAM base waits for a reader that holds the base's lock (the
# first byte of .jhr) and goes on once it is given back; RENUM packs the base.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d /tmp/zv-jamareas.XXXXXX)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
unset SEADOG
fail() { echo "FAIL: $*"; exit 1; }
export FIDO_DIR=$src/tests

cd "$work"
mkdir jam
python3 - <<'PY'
import os, shutil, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
fido.node(".", areas="!jam/tech TECHTALK 100/2 100/3\nCHAT CHATTER 100/2\n!jam/news NEWS 100/3\n"
                     "!jam/bad BAD_MSGS\n")
fido.echo_packet("IN/00000001.PKT", "TECHTALK", ["TECH a0", "TECH a1", "TECH a2"])
fido.echo_packet("IN/00000002.PKT", "CHATTER", ["CHAT b0", "CHAT b1"])
shutil.copy("IN/00000001.PKT", "again.pk")
fido.echo_packet("later.pk", "TECHTALK", ["TECH c0"])
PY

# The messages of a JAM base, in index order: (subject, attributes).
jam_messages() {
  python3 - "$1" <<'PY'
import struct, sys
base = sys.argv[1]
jdx = open(base + ".jdx", "rb").read()
jhr = open(base + ".jhr", "rb").read()
for at in range(0, len(jdx), 8):
    to_crc, offset = struct.unpack_from("<II", jdx, at)
    if to_crc == offset == 0xFFFFFFFF:
        continue
    assert jhr[offset:offset + 4] == b"JAM\0", "no header at %d" % offset
    size, = struct.unpack_from("<I", jhr, offset + 8)
    attr, = struct.unpack_from("<I", jhr, offset + 52)
    subject, pos = "", offset + 76
    while pos < offset + 76 + size:
        lo, _, length = struct.unpack_from("<HHI", jhr, pos)
        if lo == 6:
            subject = jhr[pos + 8:pos + 8 + length].decode()
        pos += 8 + length
    print("%s %08x" % (subject, attr))
PY
}

rc=0
"$zv" IMPORT >import.txt || rc=$?
[ "$rc" -eq 1 ] || { cat import.txt; fail "IMPORT ended with $rc"; }
[ "$(cd jam && echo *)" = "tech.jdt tech.jdx tech.jhr tech.jlr tech.zdp" ] ||
  { ls -la jam; fail "the JAM base's files"; }
[ ! -s jam/tech.jlr ] || fail "tech.jlr is not empty"
[ "$(cd CHAT && echo *)" = "2.MSG 3.MSG ZELVDUPS.DAT" ] || { ls -la CHAT; fail "the *.MSG area"; }
[ "$(jam_messages jam/tech | cut -d' ' -f1-2)" = "$(printf 'TECH a0\nTECH a1\nTECH a2')" ] ||
  { cat import.txt; jam_messages jam/tech; fail "the JAM base's messages"; }
[ "$(grep -c 'IN/00000001.PKT:MSG [1-3] -=> TECHTALK:#[1-3]$' import.txt)" -eq 3 ] ||
  { cat import.txt; fail "IMPORT's lines for the JAM area"; }
[ "$(stat -c %s jam/tech.jdx)" -eq 24 ] || fail "the JAM base does not start at message 1"

"$zv" CHECK >check.txt || { cat check.txt; fail "CHECK ended with $?"; }
grep -qx "  JAM base: 'jam/tech' ok, 3 messages" check.txt || { cat check.txt; fail "CHECK of the JAM base"; }
grep -qx "  JAM base: 'jam/news' not made yet: made on first use" check.txt ||
  { cat check.txt; fail "CHECK of a JAM base not made yet"; }
"$zv" SETMARK TECHTALK 2 >mark.txt
grep -qx "Changing High Water Mark in '!jam/tech' from #0 to #2" mark.txt || { cat mark.txt; fail "SETMARK"; }
"$zv" HIMARK TECHTALK >mark.txt
grep -qx "Changing High Water Mark in '!jam/tech' from #2 to #3" mark.txt || { cat mark.txt; fail "HIMARK"; }
"$zv" SETMARK TECHTALK 0 >mark.txt
[ "$(od -An -tx1 jam/tech.zhw | tr -d ' \n')" = 0000000000000000 ] || fail "SETMARK 0 left $(od -An -tx1 jam/tech.zhw)"

# The same packet again: every message a duplicate, the base as it was.
cp jam/tech.jhr before.jhr
mv again.pk IN/00000003.PKT
rc=0
"$zv" IMPORT >again.txt || rc=$?
[ "$(grep -c 'DUPLICATE MESSAGE' again.txt)" -eq 3 ] || { cat again.txt; fail "duplicates not refused"; }
# They went into BAD_MSGS, a JAM base too, numbered from 1.
[ "$(grep -c ' -=> BAD_MSGS:#[1-3]$' again.txt)" -eq 3 ] || { cat again.txt; fail "duplicates not in BAD_MSGS"; }
[ "$(jam_messages jam/bad | cut -d' ' -f1-2)" = "$(printf 'TECH a0\nTECH a1\nTECH a2')" ] ||
  { jam_messages jam/bad; fail "the BAD_MSGS base"; }
cmp -s before.jhr jam/tech.jhr || fail "a refused duplicate changed the base"

echo "News of the day" | "$zv" POST -s "Local news" TECHTALK >post.txt || { cat post.txt; fail "POST"; }
"$zv" EXPORT -o OUT >export.txt || { cat export.txt; fail "EXPORT ended with $?"; }
# The posted message to both links; the tossed ones to the link they did not come from.
python3 - OUT <<'PY' || { cat export.txt; fail "what EXPORT sent"; }
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
got = {}
for name in sorted(os.listdir(sys.argv[1])):
    dest, subjects = fido.read_packet(open(os.path.join(sys.argv[1], name), "rb").read())
    got.setdefault(dest, []).extend(subjects)
want = {(100, 2): ["Local news"], (100, 3): ["TECH a0", "TECH a1", "TECH a2", "Local news"]}
if {d: sorted(s) for d, s in got.items()} != {d: sorted(s) for d, s in want.items()}:
    print("copies per node:", got)
    sys.exit(1)
PY
posted=$(jam_messages jam/tech | grep '^Local news ')
attr=$((16#${posted##* }))
[ $((attr & 0x11)) -eq $((0x11)) ] || fail "the posted message is not marked local and sent: $posted"

# The empty JAM area's mark is 0: its first message, #1, goes out.
[ "$(od -An -tx1 jam/news.zhw | tr -d ' \n')" = 0000000000000000 ] || fail "the empty area's mark"
echo "First news" | "$zv" POST -s "First news" NEWS >post.txt || { cat post.txt; fail "POST into NEWS"; }
grep -q "^Posted NEWS:#1 from" post.txt || { cat post.txt; fail "POST's line for the JAM area"; }
"$zv" EXPORT -o OUT >export1.txt || { cat export1.txt; fail "EXPORT of NEWS ended with $?"; }
grep -q 'Exporting 1 messages created 1 outbound messages' export1.txt || { cat export1.txt; fail "NEWS #1 not sent"; }

# Nothing is left to send.
ls -l OUT >out.before
rc=0
"$zv" EXPORT -o OUT >export2.txt || rc=$?
[ "$rc" -eq 0 ] || { cat export2.txt; fail "second EXPORT ended with $rc"; }
grep -q 'Exporting 0 messages created 0 outbound messages' export2.txt || { cat export2.txt; fail "second EXPORT sent mail"; }
ls -l OUT | cmp -s out.before - || fail "second EXPORT changed the outbound"

# Holds the lock of tech.jhr for a second, as a reader would, in the background; returns
# once it is held.
hold_lock() {
  rm -f held
  python3 - <<'PY' &
import fcntl, os, time
fd = os.open("jam/tech.jhr", os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, 0)
open("held", "w").close()
time.sleep(1)
PY
  holder=$!
  for _ in $(seq 200); do [ -e held ] && return; sleep 0.05; done
  fail "the lock was not taken"
}

# Runs a command while the lock is held: it ends with the code given, and not before
# the lock was given back.
waits_for_lock() {
  local what=$1 ok=$2
  shift 2
  hold_lock
  local start end rc=0
  start=$(date +%s%N)
  "$@" >out.txt 2>&1 || rc=$?
  end=$(date +%s%N)
  wait "$holder"
  holder=
  [ "$rc" -eq "$ok" ] || { cat out.txt; fail "$what ended with $rc"; }
  [ $(((end - start) / 1000000)) -ge 900 ] || { cat out.txt; fail "$what did not wait for the lock"; }
}

mv later.pk IN/00000004.PKT
waits_for_lock IMPORT 1 "$zv" IMPORT
echo "Local words" | waits_for_lock POST 0 "$zv" POST -s "Local" TECHTALK
waits_for_lock EXPORT 0 "$zv" EXPORT -o OUT
waits_for_lock SETMARK 0 "$zv" SETMARK TECHTALK 0
waits_for_lock HIMARK 0 "$zv" HIMARK TECHTALK
waits_for_lock MAINT 0 "$zv" MAINT TECHTALK

# RENUM kills all but the first and the last two messages, then packs the base: three
# messages numbered from 1, no deleted slot left, a user's last-read pointer follows.
[ "$(jam_messages jam/tech | wc -l)" -eq 6 ] || { jam_messages jam/tech; fail "before RENUM"; }
python3 -c 'import struct; open("jam/tech.jlr", "wb").write(struct.pack("<IIII", 1, 1, 5, 6))'
waits_for_lock RENUM 0 "$zv" RENUM -N 1 2 TECHTALK -R TECHTALK
grep -q "Packed the JAM base: 3 messages numbered 1 to 3, 3 deleted ones gone" out.txt ||
  { cat out.txt; fail "RENUM's pack"; }
[ "$(stat -c %s jam/tech.jdx)" -eq 24 ] || fail "the packed index"
[ "$(jam_messages jam/tech | cut -d' ' -f1)" = "$(printf 'TECH\nTECH\nLocal')" ] ||
  { jam_messages jam/tech; fail "the packed base's messages"; }
[ "$(od -An -tu4 jam/tech.jlr | tr -s ' ')" = " 1 1 2 3" ] || fail "the last-read record $(od -An -tu4 jam/tech.jlr)"
"$zv" CHECK >check.txt || { cat check.txt; fail "CHECK after RENUM"; }
grep -qx "  JAM base: 'jam/tech' ok, 3 messages" check.txt || { cat check.txt; fail "CHECK after RENUM"; }
echo ok
