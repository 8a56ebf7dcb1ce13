#!/usr/bin/env bash
# Builds zv and runs a whole mail cycle between the two sample nodes in sample/:
#
#   Lakeside BBS 1:100/1 (sample/node1)  --ARCmail-->  Hilltop BBS 1:100/2 (sample/node2)
#
# Lakeside's sysop has written three echomail messages, and posts the week's news with
# zv POST into BBSNEWS, an area both boards keep in a JAM base (the `!` lines of their
# AREAS.BBS). zv EXPORT gives the messages their control lines and bundles them for
# Hilltop into an ARCmail archive with the real `arc`;
# the script then plays the mailer and carries the archive into Hilltop's inbound; zv
# IMPORT there tosses it into the areas; zv MAINT removes a duplicate and links a reply;
# zv RENUM purges a read message and renumbers the area.
#
# The work happens on a copy under sample/work/, so the shipped files stay as they are.
# Needs cmake, ninja, g++ and arc; run as root it installs them with apt-get when missing.
# ZV_DEMO_ZV names a zv already built (nothing is built then) and ZV_DEMO_WORK another
# work directory; tests/demo.sh runs the demo so. The script ends with 1 when the
# outcome differs from the one it tells.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
if [ -n "${ZV_DEMO_ZV:-}" ]; then
  zv=$(realpath "$ZV_DEMO_ZV")
else
  tools/need-packages.sh cmake:cmake ninja-build:ninja g++:g++ arc:arc
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
  if ! out=$(cmake --build build-release 2>&1); then echo "$out"; exit 1; fi
  zv=$root/build-release/zv
fi
work=${ZV_DEMO_WORK:-$root/sample/work}
rm -rf "$work"
mkdir -p "$work"
# Every zv run appends its lines, timestamped, and a summary line to this log.
export ZV_LOG=$work/zv.log
cp -r sample/node1 sample/node2 "$work/"
find "$work" -name .keep -delete

# One C string field of a stored message: offset and size in its 190-byte header.
field() { dd if="$1" bs=1 skip="$2" count="$3" status=none | tr -d '\0'; }

# What an area holds, one line a message: number, sender, addressee, subject.
show_area() {
  local dir=$1 tag=$2 f n any=
  echo "  $tag (${dir#"$root"/}):"
  for f in $(cd "$dir" && ls | grep -i '^[0-9]*\.msg$' | sort -n); do
    n=${f%.*}
    any=1
    printf '    #%-3s from %-13s to %-13s "%s"\n' "$n" "$(field "$dir/$f" 0 36)" \
      "$(field "$dir/$f" 36 36)" "$(field "$dir/$f" 72 72)"
  done
  [ -n "$any" ] || echo "    (no messages)"
}

# What a JAM area holds, as CHECK (kept out of the log) reports it.
jam_count() {
  (cd "$work/$1" && env -u ZV_LOG "$zv" CHECK) |
    sed -n "s/^  JAM base: 'JAM\/news' ok, \([0-9]*\) messages*$/\1/p"
}
show_jam() {
  local node=$1 tag=$2 n
  n=$(jam_count "$node")
  echo "  $tag (${work#"$root"/}/$node/JAM/news, a JAM base):"
  case $n in
    "") echo "    (no messages: the base is made with its first)" ;;
    1) echo "    1 message" ;;
    *) echo "    $n messages" ;;
  esac
}

show_node() {
  local node=$1 title=$2
  echo "$title"
  show_area "$work/$node/TECH" TECHTALK
  show_area "$work/$node/CHAT" CHATTER
  show_jam "$node" BBSNEWS
}

# zv's own report, indented; the board-style carriage returns become line ends.
run() {
  local dir=$1
  shift
  echo "  \$ zv $*"
  set +e
  (cd "$work/$dir" && "$zv" "$@") | tr '\r' '\n' | sed '/^$/d; s/^/  | /'
  local rc=${PIPESTATUS[0]}
  set -e
  echo "  (exit code $rc)"
}

echo "Zelvanor demo: Lakeside BBS 1:100/1 sends echomail to Hilltop BBS 1:100/2"
echo
show_node node1 "Lakeside before the run (its sysop wrote these):"
show_node node2 "Hilltop before the run (#2 is read, #3 came by another route earlier):"
echo

echo "1. Lakeside's sysop posts the week's news into BBSNEWS, kept in a JAM base"
printf 'The board is open all night this week.\n' >"$work/node1/NEWS.TXT"
run node1 POST -s "This week" -i NEWS.TXT BBSNEWS
echo

echo "2. Lakeside exports its new echomail and bundles it into ARCmail for 100/2"
run node1 EXPORT -p OUTBOUND -d OUTBOUND -a arc a
archive=$(cd "$work/node1/OUTBOUND" && ls)
echo "  Outbound now holds the archive $archive, announced by a file-attach message"
echo "  in the netmail area: \"$(field "$work/node1/MAIL/1.MSG" 72 72)\" to 100/2."
echo

echo "3. The mailer carries $archive to Hilltop's inbound"
mv "$work/node1/OUTBOUND/$archive" "$work/node2/INBOUND/"
echo

echo "4. Hilltop unpacks the archive with arc and tosses its packet into the areas"
run node2 IMPORT -A arc eo
echo

echo "5. Hilltop removes duplicates and links replies"
run node2 MAINT TECHTALK CHATTER BBSNEWS
echo

echo "6. Hilltop purges the messages already read in CHATTER and renumbers the area"
run node2 RENUM -K CHAT -R CHAT
echo

show_node node2 "Hilltop after the run:"
echo
count=$(cd "$work/node2" && ls TECH CHAT | grep -ci '\.msg$')
# What the lines below tell: TECH 2 and its reply 3, CHAT only the greeting.
outcome=$(for f in TECH/2.MSG TECH/3.MSG CHAT/2.MSG; do
  [ -f "$work/node2/$f" ] && field "$work/node2/$f" 72 72 && echo; done)
want=$(printf 'Analytical engines\nRe: Analytical engines\nHello from the lake')
news=$(jam_count node2)
if [ "$count" != 3 ] || [ "$outcome" != "$want" ] || [ "$news" != 1 ] ||
  [ "$(od -An -tu2 -j184 -N2 "$work/node2/TECH/3.MSG" | tr -d ' ')" != 2 ]; then
  echo "The run did not end as the demo tells: Hilltop holds $count messages and $news news."
  exit 1
fi
echo "All four messages from Lakeside reached Hilltop: the two TECHTALK messages are"
echo "linked as message and reply, Ada's greeting in CHATTER was tossed once more and"
echo "removed as a duplicate of the copy Hilltop already had, the read welcome message"
echo "was purged, and the news is in Hilltop's JAM base, where a JAM reader or jamnntpd"
echo "finds it. Hilltop holds $((count + 1)) messages. The files are in ${work#"$root"/}/,"
echo "and the log of the runs is ${ZV_LOG#"$root"/}; its summary lines:"
grep ' summary: ' "$ZV_LOG" | sed 's/^/  /'
