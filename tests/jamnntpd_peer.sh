#!/usr/bin/env bash
# jamnntpd, the peer NNTP gateway, serving the JAM area zv tosses into:
#  - its article count is the number of messages zv stored, and each article's headers
#    (names, subject, date, MSGID, REPLY, PID, TZUTC, the other kludges, SEEN-BY and
#    PATH) and body (byte for byte) are the message zv tossed, and stay so (with the
#    SEEN-BY line grown) after EXPORT sent them on;
#  - a message posted through it is sent by the next EXPORT exactly once (the one after
#    sends nothing) and crashmail, the downlink 1:100/3, tosses it into its area.
# Debian's amd64 jamnntpd misreads JAM bases on 64-bit machines: the i386 build is used,
# extracted (not installed) below ZV_I386_PEERS (default /opt/zv-i386, see .ci/run).
# jamnntpd listens on every address: the test runs in a network namespace of its own,
# with loopback alone, and is skipped where it cannot make one.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
jamnntpd=${ZV_I386_PEERS:-/opt/zv-i386}/usr/sbin/jamnntpd
skip() { echo "skipped: $*"; exit 77; }
[ -x "$jamnntpd" ] && "$jamnntpd" -h >/dev/null 2>&1 || skip "no i386 jamnntpd at $jamnntpd"
if [ -z "${ZV_OWN_NETNS:-}" ]; then
  command -v unshare >/dev/null || skip "no unshare"
  unshare -n true 2>/dev/null || skip "cannot make a network namespace here"
  exec env ZV_OWN_NETNS=1 unshare -n bash "$0" "$@"
fi
python3 "$src/tests/jam_peer.py" loopback
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools crashmail python3
work=$(mktemp -d /tmp/zv-jamnntpd.XXXXXX)
nntpd_pid=
trap '[ -z "$nntpd_pid" ] || kill "$nntpd_pid" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
unset SEADOG
export SRC=$src
fail() { echo "FAIL: $*"; for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done; exit 1; }
peer() { python3 "$src/tests/jam_peer.py" "$@" >>"$work/peer.txt" || fail "jam_peer.py $1"; }

d=$work/zv c=$work/cm port=11119
mkdir -p "$d"/{IN,OUT,MAIL,jam} "$c/TECH"
printf 'NET 100\nNODE 1:100/1\nMAIL MAIL\nFILES IN\n' >"$d/CONFIG.DOG"
printf 'Lakeside ! Ada\n!%s/jam/tech TECHTALK 100/2 100/3\n' "$d" >"$d/AREAS.BBS"
crashmail_prefs "$c" 1:100/3 1:100/1 "$c/TECH"
zv_run() { zv_in "$d" "$@"; }

peer inbound "$d/IN"
zv_run import.txt 1 IMPORT

printf 'TECHTALK * 1:100/1 %s/jam/tech\n' "$d" >"$work/groups"
printf '127.0.0.1 * *\n' >"$work/allow"
: >"$work/users"
# Latin-1 both ways, without translation tables: the bytes as stored.
printf '%s\n' 'defaultread LATIN-1' 'read LATIN-1 iso-8859-1' 'defaultpost iso-8859-1' \
  'post iso-8859-1 LATIN-1' 'postalias us-ascii iso-8859-1' >"$work/xlat"
"$jamnntpd" -p "$port" -g "$work/groups" -a "$work/allow" -u "$work/users" \
  -x "$work/xlat" -l "$work/jamnntpd.txt" -noecholog -def_flowed off &
nntpd_pid=$!
for ((i = 0; i < 100; i++)); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done

peer articles "$port" TECHTALK
zv_run export1.txt 0 EXPORT -o OUT
peer articles "$port" TECHTALK sent
peer post "$port" TECHTALK "Posted by news"
kill "$nntpd_pid"
wait "$nntpd_pid" 2>/dev/null || true
nntpd_pid=

zv_run export2.txt 0 EXPORT -o OUT
grep -q 'Exporting 1 messages created 2 outbound messages' "$work/export2.txt" ||
  fail "the posted message was not sent once to each link"
zv_run export3.txt 0 EXPORT -o OUT
grep -q 'Exporting 0 messages created 0 outbound messages' "$work/export3.txt" ||
  fail "the posted message was sent again"

# crashmail tosses what 1:100/3 was sent: the tossed messages and the posted one, once.
cp "$d/OUT/00640003.OUT" "$c/inbound/00000001.pkt"
crashmail_in "$c" crashmail TOSS
python3 - "$c/TECH" <<'PY' || fail "crashmail's area does not hold each message once"
import collections, os, sys
sys.path.insert(0, os.path.join(os.environ["SRC"], "tests"))
import fido, jam_peer
got = fido.read_dir(sys.argv[1], area=False)
subjects = collections.Counter(fido.subject_of(m) for m in got.values())
want = collections.Counter(["Subject %d" % i for i in range(jam_peer.COUNT)] + ["Posted by news"])
if subjects != want:
    print("crashmail holds", sorted(subjects.items()))
    sys.exit(1)
posted = [m for m in got.values() if fido.subject_of(m) == "Posted by news"][0]
text = [line for line in posted[190:].split(b"\0")[0].decode(errors="replace").split("\r")
        if not line.startswith("\x01")]
if text[:len(jam_peer.POSTED_TEXT)] != jam_peer.POSTED_TEXT or not any(
        line.startswith(" * Origin:") and "(1:100/1)" in line for line in text):
    print("the posted message arrived as", text)
    sys.exit(1)
PY
echo ok
