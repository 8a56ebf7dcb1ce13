#!/usr/bin/env bash
# One EXPORT run of the hub 1:100/1 into a binkd outbound serves each link as the
# areas file's settings say: 1:100/2 has none and gets ARC ARCmail (-a arc a) in a .FLO
# file; 1:100/3, Debian's crashmail, asked for ZIP by Crash and gets a ZIP archive in a
# .CLO file, which makes the hub's binkd call crashmail's at once (both on loopback
# ports), and crashmail unpacks it with unzip and tosses it; 1:100/4 asked for loose
# packets on Hold and gets a .HUT packet; 1:100/5 is paused and gets nothing. Resumed, it
# gets the mail written after that, and the others get nothing twice. A link whose
# archiver changes while its archive waits keeps the archive and gets the new kind after.
set -euo pipefail
zv=$(realpath "$1")
src=$(cd "$(dirname "$0")/.." && pwd)
. "$src/tests/binkd_nodes.bash"
. "$src/tests/crashmail_peer.bash"
need_tools arc zip unzip crashmail binkd python3
work=$(mktemp -d /tmp/zv-links.XXXXXX)
work=$(cd "$work" && pwd -P)
cleanup() {
  stop_all_binkd
  [ -n "${KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
unset SEADOG
export FIDO_DIR=$src/tests ZV_ARCHIVER_TIMEOUT=60
fail() {
  echo "FAIL: $*"
  for f in "$work"/*.txt; do echo "== $f"; cat "$f"; done
  show_binkd_logs
  exit 1
}

d=$work/hub c=$work/cm
mkdir -p "$d"/{IN,OUT,MAIL,TECH}
printf 'NET 100\nNODE 100/1\nMAIL MAIL\nFILES IN\n' >"$d/CONFIG.DOG"
settings='-PACKER=100/3 zip -j -q
-FLAVOUR=100/3 crash
-PACKER=100/4 NONE
-FLAVOUR=100/4 hold
'
areas() {  # settings lines
  printf 'Hub ! Ada\n%s-PAUSED=100/5\nTECH TECHTALK 100/2 100/3 100/4 100/5\n' "$1" >"$d/AREAS.BBS"
}
areas "$settings"
crashmail_prefs "$c" 1:100/3 1:100/1 "$c/TECH" 'PACKER "ZIP" "zip -j %a %f" "unzip -j %a" "PK"'
zv_run() { zv_in "$d" "$@"; }

post() {  # first last: local messages N.MSG with subject "Text N"
  python3 - "$d/TECH" "$1" "$2" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
for n in range(int(sys.argv[2]), int(sys.argv[3]) + 1):
    with open(os.path.join(sys.argv[1], "%d.MSG" % n), "wb") as m:
        m.write(fido.header("Ada", "All", "Text %d" % n, attr=0x100, orig=(100, 1)) +
                b"Words of text %d\r" % n)
PY
}
# What the outbound holds for each link: "node: way subjects", one line each.
outbound() {
  python3 - "$d/OUT" "$work/scratch" <<'PY'
import os, subprocess, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
out, scratch = sys.argv[1], sys.argv[2]
def subjects(paths):
    got = []
    for p in paths:
        with open(p, "rb") as f:
            got += fido.read_packet(f.read())[1]
    return " ".join(sorted(got))
for name in sorted(os.listdir(out)):
    stem, ext = name.rsplit(".", 1)
    path = os.path.join(out, name)
    if ext in ("FLO", "CLO", "HLO"):
        with open(path, "rb") as f:
            lines = f.read().decode().split("\r\n")[:-1]
        assert len(lines) == 1 and lines[0].startswith("#/"), (name, lines)
        archive = lines[0][1:]
        with open(archive, "rb") as f:
            kind = {b"\x1a": "ARC", b"P": "ZIP"}.get(f.read(1), "?")
        os.makedirs(scratch, exist_ok=True)
        for old in os.listdir(scratch):
            os.remove(os.path.join(scratch, old))
        unpack = ["arc", "eo", archive] if kind == "ARC" else ["unzip", "-q", "-o", archive]
        subprocess.run(unpack, cwd=scratch, check=True, stdout=subprocess.DEVNULL)
        inner = [os.path.join(scratch, n) for n in sorted(os.listdir(scratch))]
        print("%s: %s %s in %s" % (stem, ext, kind, subjects(inner)))
    elif ext in ("OUT", "CUT", "HUT"):
        print("%s: %s %s" % (stem, ext, subjects([path])))
PY
}

# --- the first run, 100/5 paused
post 2 4
zv_run export1.txt 0 EXPORT AREAS.BBS -o OUT -i -a arc a
grep -qF "Link 100/5 is paused - it gets no echomail until it is resumed" "$work/export1.txt" ||
  fail "EXPORT did not say that 100/5 is paused"
outbound >"$work/outbound1.txt"
cat >"$work/want1.txt" <<'WANT'
00640002: FLO ARC in Text 2 Text 3 Text 4
00640003: CLO ZIP in Text 2 Text 3 Text 4
00640004: HUT Text 2 Text 3 Text 4
WANT
diff "$work/want1.txt" "$work/outbound1.txt" >/dev/null || fail "the first run's outbound differs"
ls "$d/OUT" | grep -q '^0000fffc\.' && fail "an archive was made for the paused 100/5"
grep -qaF "SEEN-BY: 100/1 2 3 4 " "$d/TECH/2.MSG" || fail "the stored SEEN-BY does not name the links that have it"
grep -qaF "SEEN-BY: 100/1 2 3 4 5" "$d/TECH/2.MSG" && fail "the stored SEEN-BY names the paused 100/5"

# The Crash flow file makes the hub's binkd (1) call crashmail's (3) and send the ZIP
# archive; crashmail tosses it, unpacked with unzip.
pick_ports 1 3 || fail "no free loopback ports"
write_binkd_conf 1 "$d/IN" "$d/OUT" 3
write_binkd_conf 3 "$c/inbound" "$c/outbound" 1
start_binkd 3 || fail "binkd 3 did not start"
start_binkd 1 || fail "binkd 1 did not start"
wait_for 300 session_done 1 3 || fail "the hub's binkd did not call 1:100/3"
stop_all_binkd
ls "$c/inbound" | grep -q '^0000fffe\.' || fail "binkd did not bring the ZIP archive: $(ls "$c/inbound")"
crashmail_in "$c" crashmail TOSS
got=$(python3 - "$c/TECH" <<'PY'
import os, sys
sys.path.insert(0, os.environ["FIDO_DIR"])
import fido
print(" ".join(sorted(fido.subject_of(v) for v in fido.read_dir(sys.argv[1], area=False).values())))
PY
)
[ "$got" = "Text 2 Text 3 Text 4" ] || fail "crashmail tossed '$got'"

# --- the other links have fetched their mail; 100/5 is resumed, and a new message goes out
find "$d/OUT" -type f -delete
areas "$settings" && sed -i '/^-PAUSED=/d' "$d/AREAS.BBS"
post 5 5
zv_run export2.txt 0 EXPORT AREAS.BBS -o OUT -i -a arc a
outbound >"$work/outbound2.txt"
cat >"$work/want2.txt" <<'WANT'
00640002: FLO ARC in Text 5
00640003: CLO ZIP in Text 5
00640004: HUT Text 5
00640005: FLO ARC in Text 5
WANT
diff "$work/want2.txt" "$work/outbound2.txt" >/dev/null || fail "the second run's outbound differs"

# --- 100/3 goes back to ARC while its ZIP archive still waits: zip's archive is left to
# be sent (arc would refuse it), the packet waits, the others are served; once binkd has
# sent the archive (truncated it), the packet goes out as ARC.
find "$d/OUT" -type f ! -name '00640003.CLO' ! -name '0000fffe.*' -delete
areas '-FLAVOUR=100/3 crash
-PACKER=100/4 NONE
-FLAVOUR=100/4 hold
' && sed -i '/^-PAUSED=/d' "$d/AREAS.BBS"
post 6 6
zv_run export3.txt 0 EXPORT AREAS.BBS -o OUT -i -a arc a
grep -q "is ZIP, but 'arc' makes ARC - the packet waits until the archive is sent" "$work/export3.txt" ||
  fail "EXPORT did not leave the waiting ZIP archive alone"
[ -f "$d/OUT/00640003.FS\$" ] || fail "100/3's packet does not wait"
outbound >"$work/outbound3.txt"
grep -qx "00640002: FLO ARC in Text 6" "$work/outbound3.txt" || fail "100/2 was not served beside it"
grep -qx "00640003: CLO ZIP in Text 5" "$work/outbound3.txt" || fail "100/3's waiting archive changed"
archive=$(sed -n 's/^#//p' "$d/OUT/00640003.CLO" | tr -d '\r')
: >"$archive"
rm "$d/OUT/00640003.CLO"
zv_run export4.txt 0 EXPORT AREAS.BBS -o OUT -i -! -a arc a
outbound >"$work/outbound4.txt"
grep -qx "00640003: CLO ARC in Text 6" "$work/outbound4.txt" || fail "100/3 did not get ARC once its archive was sent"
echo "link_settings: ARC, ZIP (tossed by crashmail), loose Hold and paused links served by one run"
