#!/usr/bin/env bash
# An area that zv shares with crashmail, whose SCAN and crashmaint see only lower-case
# n.msg files: with -LOWERCASE in the areas file every message zv writes there (IMPORT,
# POST, RENUM's new numbers) is named n.msg, crashmail's SCAN sends the one the sysop
# posted, crashmaint keeps the newest and renumbers them, and zv reads what crashmaint
# left. Without the option the same run leaves N.MSG names.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail crashmaint python3
work=$(mktemp -d /tmp/zv-cmlower.XXXXXX)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }

# node DIR OPTION-LINE: 1:100/1 with TECH linked to 100/2 and three messages of 100/2
# waiting in IN.
node() {
  mkdir -p "$1"/{IN,OUT,MAIL,TECH}
  printf 'NET 100\nNODE 100/1\nMAIL MAIL\nFILES IN\n' >"$1/CONFIG.DOG"
  printf 'Lakeside ! Ada\n%sTECH TECHTALK 100/2\n' "$2" >"$1/AREAS.BBS"
  python3 - "$1/IN/00000001.PKT" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
fido.echo_packet(sys.argv[1], "TECHTALK", ["Message %d" % n for n in range(1, 4)])
PY
}
names() { (cd "$1" && ls | grep -iv '^zelvdups' | sort -n | tr '\n' ' '); }

d=$work/node
node "$d" $'-LOWERCASE\n'
run_zv() { zv_in "$d" "$@"; }
run_zv import.txt 1 IMPORT -S
echo "Meeting on Friday." >"$work/text"
run_zv post.txt 0 POST -s "Posted here" -i "$work/text" TECH
[ "$(names "$d/TECH")" = "2.msg 3.msg 4.msg 5.msg " ] || fail "zv's names: $(names "$d/TECH")"

crashmail_prefs "$d/cm" 1:100/1 1:100/2 "$d/TECH" "KEEPNUM 2"
cm() { crashmail_in "$d/cm" "$@"; }
cm crashmail SCAN
grep -qa "Posted here" "$d"/cm/outbound/* 2>/dev/null || grep -qa "Posted here" "$d"/cm/pkt/* ||
  fail "crashmail's SCAN did not send the posted message: $(ls -R "$d/cm")"
cm crashmaint MAINT PACK
[ "$(names "$d/TECH")" = "2.msg 3.msg " ] || fail "crashmaint left $(names "$d/TECH")"

# zv reads crashmaint's area and numbers on from it in lower case; the board deletes a
# message and RENUM closes the gap.
run_zv post2.txt 0 POST -s "Second post" -i "$work/text" TECH
grep -q "Posted TECHTALK:4.MSG" "$work/post2.txt" || fail "POST after crashmaint"
rm "$d/TECH/3.msg"
run_zv renum.txt 0 RENUM -R TECH
[ "$(names "$d/TECH")" = "2.msg 3.msg " ] || fail "RENUM left $(names "$d/TECH")"
grep -qa "Second post" "$d/TECH/3.msg" || fail "RENUM did not move the post to 3.msg"

# The same without the option: the names zv has always given.
p=$work/plain
node "$p" ""
zv_in "$p" import2.txt 1 IMPORT -S
[ "$(names "$p/TECH")" = "2.MSG 3.MSG 4.MSG " ] || fail "without -LOWERCASE: $(names "$p/TECH")"
echo "crashmail_lowercase: zv's n.msg names seen by crashmail's SCAN and crashmaint"
