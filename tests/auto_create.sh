#!/usr/bin/env bash
# Areas that create themselves: Debian's crashmail (1:100/3) sends the hub 1:100/1 the
# echo NEW.ECHO, which the hub does not carry; its -AUTOCREATE= line lets 100/3 create
# areas, so IMPORT -S makes the area's directory, adds its line to AREAS.BBS (every other
# byte as it was) and files the mail there; the next run files the next message there
# without creating anything.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail crashwrite python3
work=$(mktemp -d /tmp/zv-autocreate.XXXXXX)
work=$(cd "$work" && pwd -P)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export FIDO_DIR=$src/tests
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }

d=$work/hub c=$work/cm
mkdir -p "$d"/{IN,OUT,MAIL,TECH,NEW} "$c"/{TECH,NEWECHO,new}
printf 'NET 100\nNODE 100/1\nMAIL MAIL\nFILES IN\n' >"$d/CONFIG.DOG"
printf 'Hub ! Ada\r\n; areas of new echoes from the uplink\r\n-AUTOCREATE=NEW/%%t 100/3\r\nTECH TECHTALK 100/3\r\n' \
  >"$d/AREAS.BBS"
cp "$d/AREAS.BBS" "$work/areas.before"
crashmail_prefs "$c" 1:100/3 1:100/1 "$c/TECH" "AREA \"NEW.ECHO\" 1:100/3 MSG \"$c/NEWECHO\"" \
  "EXPORT %1:100/1"

# crashmail_sends SUBJECT: one message of NEW.ECHO written on 100/3 and sent to the hub.
crashmail_sends() {
  printf 'Text of %s.\n' "$1" >"$c/text.txt"
  crashwrite DIR "$c/new" FROMNAME "Cris Mail" FROMADDR 1:100/3 AREA NEW.ECHO SUBJECT "$1" \
    TEXT "$c/text.txt" ORIGIN "The crashmail node" >/dev/null
  crashmail_in "$c" crashmail TOSSDIR "$c/new" NOSECURITY
  local n=0 p
  for p in $(find "$c/pkt" "$c/outbound" -type f \( -iname '*.pkt' -o -iname '*.out' \)); do
    n=$((n + 1))
    mv "$p" "$d/IN/$(printf '%08x' $((RANDOM * 1000 + n))).PKT"
  done
  [ "$n" -gt 0 ] || fail "crashmail sent nothing for '$1'"
}
# The subjects of the area's messages, in number order.
subjects() {
  python3 - "$1" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
got = fido.read_dir(sys.argv[1], area=False)
print(" / ".join(fido.subject_of(got[k]) for k in sorted(got, key=lambda k: int(k.split(".")[0]))))
PY
}

crashmail_sends "First new"
zv_in "$d" import1.txt 1 IMPORT AREAS.BBS -S
grep -qF "Area NEW.ECHO created in 'NEW/new.echo' for its first echomail, from 100/3; its line is added to 'AREAS.BBS'" \
  "$work/import1.txt" || fail "IMPORT did not say that it created the area"
{ cat "$work/areas.before"; printf 'NEW/new.echo NEW.ECHO 1:100/3\r\n'; } >"$work/areas.want"
cmp -s "$work/areas.want" "$d/AREAS.BBS" || fail "AREAS.BBS is not the old file and the new line"
[ "$(subjects "$d/NEW/new.echo")" = "First new" ] || fail "the area holds '$(subjects "$d/NEW/new.echo")'"

crashmail_sends "Second new"
zv_in "$d" import2.txt 1 IMPORT AREAS.BBS -S
grep -q "created" "$work/import2.txt" && fail "the second run created the area again"
cmp -s "$work/areas.want" "$d/AREAS.BBS" || fail "the second run changed AREAS.BBS"
[ "$(subjects "$d/NEW/new.echo")" = "First new / Second new" ] ||
  fail "the area holds '$(subjects "$d/NEW/new.echo")'"
zv_in "$d" check.txt 0 CHECK AREAS.BBS
grep -qF "  new areas from 1:100/3: created as NEW/%t" "$work/check.txt" || fail "CHECK does not show the line"
echo "auto_create: crashmail's new echo made its area, AREAS.BBS gained exactly its line"
