#!/usr/bin/env bash
# End to end on the sample system: a loose packet and an ARCmail archive made with the
# real archiver are tossed by `zv IMPORT -A arc eo` in a copy of sample/node1; the
# archive is deleted after its packet was tossed, an archive without packets stays.
# usage: tests/import_sample.sh path/to/zv
set -euo pipefail
ZV=$(realpath "$1")
ROOT=$(cd "$(dirname "$0")/.." && pwd)
if ! command -v arc >/dev/null; then
  echo "arc is not installed; skipped"
  exit 0
fi
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
cp -r "$ROOT/sample/node1" "$T/node1"
cd "$T/node1"
fail() { echo "FAIL: $*"; echo "--- output"; cat "$T/out"; exit 1; }

# A type-2 packet from 100/2 to 100/1 holding one message with the given text.
packet() {
  # header: orig_node 2, dest_node 1, 22 Dec 126 03:00:00, type 2, nets 100, zones 1
  printf '\x02\x00\x01\x00\x7e\x00\x0b\x00\x16\x00\x03\x00\x00\x00\x00\x00\x00\x00\x02\x00\x64\x00\x64\x00'
  printf '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x01\x00'
  printf '\x00%.0s' {1..20}
  # message: type 2, from 100/2 to 100/1, attribute 0, cost 0, then the five strings
  printf '\x02\x00\x02\x00\x01\x00\x64\x00\x64\x00\x00\x00\x00\x00'
  printf '05 Mar 89 14:22:07\0All\0Tester\0%s\0' "$2"
  printf '%b\0' "$1"
  printf '\0\0'
}

mkdir -p "$T/pack"
packet 'AREA:TECHTALK\r\nHello from the archive\r' 'Archived' >"$T/pack/B0000001.PKT"
printf 'no mail in here\r\n' >"$T/pack/README.TXT"
(cd "$T/pack" && arc a "$T/node1/INBOUND/00000001.MO1" B0000001.PKT >/dev/null &&
  arc a "$T/node1/INBOUND/00000001.TU1" README.TXT >/dev/null)
packet 'Netmail for the sysop\r' 'Loose' >INBOUND/C0000001.PKT
[ "$(stat -c %s INBOUND/C0000001.PKT)" -gt 60 ] || fail "packet not built"

rc=0
"$ZV" IMPORT -F TOSSED.LST -A arc eo >"$T/out" || rc=$?
[ "$rc" -eq 1 ] || fail "exit code $rc, want 1"
grep -q "^MAIL PKT INBOUND/C0000001.PKT:MSG 1 -=> MAIL:1.MSG for this system$" "$T/out" || fail "loose packet"
grep -q "^Unpacking packet 'INBOUND/00000001.MO1' from 100/2$" "$T/out" || fail "unpacking line"
grep -q "^MAIL PKT ZVUNPACK.000/B0000001.PKT:MSG 1 -=> TECHTALK:4.MSG$" "$T/out" || fail "archived packet"
grep -q "^Tossing successful - deleting ARCmail packet 'INBOUND/00000001.MO1'$" "$T/out" || fail "archive line"
grep -q "^No ARCmail packets from 'INBOUND/00000001.TU1' - ARCHIVE NOT REMOVED!$" "$T/out" || fail "not removed"
[ ! -e INBOUND/00000001.MO1 ] || fail "archive not deleted"
[ -e INBOUND/00000001.TU1 ] || fail "empty archive deleted"
[ ! -e INBOUND/C0000001.PKT ] && [ ! -e B0000001.PKT ] || fail "packets not deleted"
[ "$(tail -c 23 TECH/4.MSG)" = "$(printf 'Hello from the archive\r')" ] || fail "stored echomail text"
[ "$(stat -c %s TECH/ZELVDUPS.DAT)" -eq 10004 ] || fail "duplicate file size"
[ "$(cat TOSSED.LST)" = "$(printf 'TECHTALK\r')" ] || fail "area list"
grep -q "^Importing 2 messages took 00:00:0[0-9]$" "$T/out" || fail "timing line"

# The same archive again: its message is a duplicate now and is skipped.
(cd "$T/pack" && arc a "$T/node1/INBOUND/00000001.MO1" B0000001.PKT >/dev/null)
rc=0
"$ZV" IMPORT -A arc eo >"$T/out" || rc=$?
[ "$rc" -eq 0 ] || fail "second run exit code $rc, want 0"
grep -q "^DUPLICATE MESSAGE in message 1 in packet 'ZVUNPACK.000/B0000001.PKT'$" "$T/out" || fail "duplicate"
[ ! -e TECH/5.MSG ] || fail "duplicate stored"
echo "ok"
