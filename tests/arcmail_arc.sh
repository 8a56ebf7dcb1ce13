#!/usr/bin/env bash
# EXPORT with the real archiver (Debian's arc) on the sample system 1:100/1: the archive
# for 1:100/2 holds the packet, the packet holds the messages, the attach message names
# the archive; and an archive or archiver that fails keeps the packet.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
command -v arc >/dev/null || { echo "arc is not installed"; exit 1; }
work=$(mktemp -d /tmp/zv-arcmail.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset SEADOG
export ZV_ARCHIVER_TIMEOUT=60

fail() { echo "FAIL: $*"; exit 1; }
expect_in() {  # file text
  grep -qF -- "$2" "$1" || { cat "$1"; fail "'$2' not in $1"; }
}

cp -r "$src/sample/node1" "$work/"
cd "$work/node1"

"$zv" EXPORT -a arc a >out1.txt || { cat out1.txt; fail "EXPORT ended with $?"; }
# From 1:100/1 the archive for 1:100/2 is 0000ffff with today's weekday and sequence 1.
archives=(0000ffff.??1)
[ ${#archives[@]} -eq 1 ] && [ -s "${archives[0]}" ] || fail "no archive for 100/2: $(ls)"
archive=${archives[0]}
expect_in out1.txt "ARCmailing to 100/2"
expect_in out1.txt "Creating new archive '$archive'and new MAIL:0001.MSG"
ls ./*.FS\$ ./*.PKT 2>/dev/null && fail "packets left behind"

arc l "$archive" >list.txt
grep -Eq '^[0-9]{8}\.PKT ' list.txt || { cat list.txt; fail "the archive holds no packet"; }
mkdir unpacked
(cd unpacked && arc x "../$archive" >/dev/null)
pkt=$(ls unpacked/*.PKT)
for text in "AREA:TECHTALK" "AREA:CHATTER" "Has anyone tried the new packet format?" \
            "$(tail -c +191 TECH/3.MSG | tr -d '\0' | head -c 30)" \
            "$(tail -c +191 CHAT/2.MSG | tr -d '\0' | head -c 30)"; do
  grep -qaF -- "$text" "$pkt" || fail "packet lacks '$text'"
done

# The attach message: 190 bytes, from ARCmail to SysOp, the archive name as subject.
[ "$(stat -c %s MAIL/1.MSG)" -eq 190 ] || fail "attach message is not 190 bytes"
[ "$(head -c 7 MAIL/1.MSG)" = ARCmail ] || fail "attach message not from ARCmail"
subject=$(dd if=MAIL/1.MSG bs=1 skip=72 count=72 2>/dev/null | tr -d '\0')
[ "$subject" = "$(echo "$archive" | tr a-z A-Z)" ] || fail "subject '$subject'"

# A second packet for 100/2 waits under its temporary name while the archive is damaged:
# arc refuses it, the packet stays as it was, the exit code is 3.
cp "$pkt" 00640002.FS\$
sum=$(md5sum <00640002.FS\$)
head -c 300 /dev/urandom >"$archive"
set +e
"$zv" EXPORT -! -a arc a >out2.txt
rc=$?
set -e
[ $rc -eq 3 ] || { cat out2.txt; fail "damaged archive: exit $rc"; }
expect_in out2.txt "Errorlevel 1 for ARCmail of '00640002.FS\$' - exiting"
[ "$(md5sum <00640002.FS\$)" = "$sum" ] || fail "the packet changed"

# A missing archiver: the same.
set +e
"$zv" EXPORT -! -a no-such-archiver a >out3.txt
rc=$?
set -e
[ $rc -eq 3 ] || { cat out3.txt; fail "missing archiver: exit $rc"; }
expect_in out3.txt "Archiver 'no-such-archiver' could not be started"
expect_in out3.txt "Errorlevel -1 for ARCmail of '00640002.FS\$' - exiting"
[ "$(md5sum <00640002.FS\$)" = "$sum" ] || fail "the packet changed"

# A zero-length archive whose attach message still waits is added to as a new one.
: >"$archive"
"$zv" EXPORT -! -a arc a >out4.txt || { cat out4.txt; fail "zero-length archive: exit $?"; }
expect_in out4.txt "Adding to archive '$archive' for node 100/2 (MAIL:0001.MSG)"
[ ! -e 00640002.FS\$ ] || fail "packet not bundled"
arc l "$archive" | grep -Eq '^[0-9]{8}\.PKT ' || fail "packet not in the archive"

# CHNGBITS sets Crash on the waiting attach message (attribute word at offset 186).
"$zv" CHNGBITS 100/2c >out5.txt || { cat out5.txt; fail "CHNGBITS: exit $?"; }
attr=$(od -An -tu2 -j186 -N2 MAIL/1.MSG | tr -d ' ')
[ "$attr" -eq $((0x0193)) ] || fail "attach attribute $attr after CHNGBITS 100/2c"
echo "ok"
