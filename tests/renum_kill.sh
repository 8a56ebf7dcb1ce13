#!/usr/bin/env bash
# RENUM -R killed with SIGKILL in the middle of a large area: every message must still
# exist under exactly one name, and a second RENUM -R must finish the numbering.
# Then RENUM -K -N -O -R with LASTREAD and a user list, killed at each of its writes,
# renames and deletions in turn (tests/crash_points.py): no message lost or doubled,
# USER.BBS always whole (or whole in waiting), and the re-run ends as a clean run does.
set -euo pipefail
ZV=${1:?usage: renum_kill.sh path/to/zv}
FIX="$(cd "$(dirname "$0")/.." && pwd)/bench/renum_fixture.py"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
COUNT=20000
AREA="$T/msgs/tech"
python3 "$FIX" area "$AREA" $COUNT 1 0 10000   # 10001.MSG .. 30000.MSG
cd "$T"

check_every_message_once() {
  python3 "$FIX" origins "$AREA" > "$T/origins"
  local files unique
  files=$(wc -l < "$T/origins")
  unique=$(awk '{print $2}' "$T/origins" | sort -u | wc -l)
  if [ "$files" -ne $COUNT ] || [ "$unique" -ne $COUNT ]; then
    echo "FAIL: $files files, $unique distinct messages, want $COUNT of each"
    exit 1
  fi
}

mkfifo "$T/out"
"$ZV" RENUM -R "$AREA" > "$T/out" &
pid=$!
exec 3< "$T/out"
seen=0
while IFS= read -r -d $'\r' -u 3 tok; do
  case "$tok" in *" -> 5000") seen=1; break ;; esac
done
kill -9 "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
exec 3<&-
[ "$seen" = 1 ] || { echo "FAIL: renumbering never reached message 5000"; exit 1; }

check_every_message_once
renamed=$(awk '$1+0 != $2' "$T/origins" | wc -l)
waiting=$(awk '$1+0 == $2' "$T/origins" | wc -l)
if [ "$renamed" -eq 0 ] || [ "$waiting" -eq 0 ]; then
  echo "FAIL: not killed in the middle ($renamed renamed, $waiting waiting)"
  exit 1
fi
echo "killed with $renamed messages renamed and $waiting waiting"

"$ZV" RENUM -Q -R "$AREA" > "$T/second.txt"
check_every_message_once
# Dense from 2.MSG on (1.MSG is kept for the high water mark) and in the old order:
# n.MSG is the message that was 9999+n.MSG.
awk '{ n = $1 + 0; if ($2 != n + 9999) { print "FAIL: " $0; bad = 1 } } END { exit bad }' "$T/origins"
echo "large area: PASS"

rc=0
python3 "$(dirname "$FIX")/../tests/crash_points.py" renum "$ZV" || rc=$?
case $rc in
  0) ;;
  77) echo "kill at every point: skipped (see the line above)" ;;
  *) exit 1 ;;
esac
echo "PASS"
