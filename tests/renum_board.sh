#!/usr/bin/env bash
# RENUM from the command line on a board directory tree: areas by Fido number through a
# SYSTEM5.BBS that names a DOS path, and by directory; kill by Received bit, by count and
# by age (text dates and packed arrival stamps); renumbering with LASTREAD and USER.BBS,
# from 2.MSG on (1.MSG is kept for the high water mark).
set -euo pipefail
ZV=${1:?usage: renum_board.sh path/to/zv}
FIX="$(cd "$(dirname "$0")/.." && pwd)/bench/renum_fixture.py"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

mkdir -p "$T/board"
python3 "$FIX" area "$T/msgs/tech" 30 2 3          # 2..60, every third Received
python3 "$FIX" area "$T/msgs/chat" 6 2             # 2..12, dated below
python3 "$FIX" date "$T/msgs/chat" 2 10
python3 "$FIX" date "$T/msgs/chat" 4 10 packed
python3 "$FIX" date "$T/msgs/chat" 6 40 packed
python3 "$FIX" date "$T/msgs/chat" 8 40
python3 "$FIX" date "$T/msgs/chat" 10 0
python3 "$FIX" system "$T/board/SYSTEM5.BBS" 'E:\MSGS\TECH\'
python3 "$FIX" users "$T/board/USER.BBS" 10 5 50
printf '\x28\x00\x34\x00' > "$T/msgs/tech/LASTREAD"   # 40 and 52
cp "$T/board/USER.BBS" "$T/users.orig"
cd "$T/board"

origins() { python3 "$FIX" origins "$1" | awk '{printf "%s=%s ", $1, $2}'; }

set +e
out=$(ZV_DRIVE_E="$T" "$ZV" renum -K 5 -N 2 5 5 -S -R 5)
rc=$?
set -e
[ $rc -eq 0 ] || fail "exit code $rc"
for line in "Renumbering message directories:" \
            "Killing RCVD messages in area #5 : '$T/msgs/tech/'" \
            "Killing messages so 5 are left after first 2 messages in area #5" \
            "Pass 3: Saving messages numbered 46 to 58" \
            "Pass 1: Scanning Messages already done" \
            "Pass 3: Renumbering the user list"; do
  grep -qF "$line" <<<"$out" || fail "no line '$line' in: $out"
done
got=$(origins "$T/msgs/tech")
want="2.MSG=2 3.MSG=4 4.MSG=46 5.MSG=50 6.MSG=52 7.MSG=56 8.MSG=58 "
[ "$got" = "$want" ] || fail "tech holds $got"
[ "$(od -An -tu2 "$T/msgs/tech/LASTREAD" | tr -s ' ')" = " 3 6" ] || fail "LASTREAD $(od -An -tu2 "$T/msgs/tech/LASTREAD")"
cmp -s USER.BAK "$T/users.orig" || fail "USER.BAK is not the old user list"
[ "$(od -An -tu2 -j74 -N2 USER.BBS | tr -d ' ')" = 5 ] || fail "user's last read not 5"
[ "$(stat -c %s USER.BBS)" = 1800 ] || fail "USER.BBS changed size"

# Age: 40 days old goes, 10 days stays, whether dated by text or by packed stamp.
chat=$(echo "$T/msgs/chat" | tr a-z A-Z)
out=$("$ZV" RENUM -D 30 "$T/msgs/chat" -R "$T/msgs/chat")
# The word as typed, upper-cased; the directory as it is spelt on disk.
grep -qF "Killing messages more than 30 days old in area #$chat : '$T/msgs/chat'" <<<"$out" || fail "title: $out"
grep -qF "No area #" <<<"$out" || fail "no 'No area #' in: $out"
got=$(origins "$T/msgs/chat")
[ "$got" = "2.MSG=2 3.MSG=4 4.MSG=10 " ] || fail "chat holds $got"

# A script runs RENUM per line; a failing area is reported and the script goes on.
printf 'RENUM -R 7\nRENUM -Q -R 5\n' > script.lst
set +e
out=$(ZV_DRIVE_E="$T" "$ZV" FILE script.lst)
rc=$?
set -e
[ $rc -eq 0 ] || fail "script exit code $rc"
grep -qF "Cannot renumber messages in area 7" <<<"$out" || fail "script: $out"
grep -qF "All messages are already in order!" <<<"$out" || fail "script: $out"
echo PASS
