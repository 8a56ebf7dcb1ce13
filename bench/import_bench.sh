#!/usr/bin/env bash
# IMPORT benchmark. Generates an inbound of echomail packets (bench/gen_inbound.py) and
# measures, in one run, medians of BENCH_ROUNDS (3) rounds:
#   1. zv IMPORT against the file-system floor (bench/floor.cc reading the same packets
#      once, creating the same files with the same sizes in the same directories, one
#      create, write and close each, and removing the packets);
#   2. zv IMPORT against Debian's crashmail tossing the same packets into *.MSG areas
#      with duplicate checking;
#   3. the system calls per message tossed of each (strace -f -c, untimed runs).
# The layout (BENCH_LAYOUT=real, the default, or old) is described in bench_lib.sh.
# With SIZE_MESSAGES > 0 it also measures the cost per message tossed into an area
# directory that already holds 1,000 and 50,000 files.
#
# With IMPORT_FEEDS=F it tosses a hub's inbound instead (bench/gen_inbound.py --feeds): one
# packet from each of PACKETS links, every message arriving from F of them, so that all
# but one copy of each is a duplicate; the areas list every link, for zv and crashmail.
#
# usage: bench/import_bench.sh [MESSAGES [PACKETS [AREAS [SIZE_MESSAGES]]]]
#        defaults 10000 20 50 0; BENCH_DIR=dir keeps the work tree there, BENCH_TMPFS
#        puts it on a tmpfs (bench_lib.sh).
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
MSGS=${1:-10000}
PKTS=${2:-20}
AREAS=${3:-50}
SIZE_MSGS=${4:-0}
FEEDS=${IMPORT_FEEDS:-0}
LINKS=100/2
if [ "$FEEDS" -gt 0 ]; then LINKS="100/$(seq -s ' ' 2 $((PKTS + 1)))"; fi
bench_work_dir
bench_build_zv
echo "work directory: $W, layout $BENCH_LAYOUT"
g++ -O2 -std=c++20 -o "$W/floor" "$BENCH_ROOT/bench/floor.cc"

# crashmail's system: the same areas, in directories named exactly as they are.
make_cm_tree() {
  local c=$1 i
  rm -rf "$c"
  mkdir -p "$c/inb" "$c/outb" "$c/tmp" "$c/msg/NETMAIL" "$c/msg/BAD"
  {
    echo "SYSOP \"Sysop\""
    echo "LOGFILE \"$c/crashmail.log\""
    echo "LOGLEVEL 1"
    echo "DUPEFILE \"$c/crashmail.dupes\" 200000"
    echo "DUPEMODE KILL"
    echo "DEFAULTZONE 1"
    echo "INBOUND \"$c/inb\""
    echo "OUTBOUND \"$c/outb\""
    echo "TEMPDIR \"$c/tmp\""
    echo "CREATEPKTDIR \"$c/tmp\""
    echo "PACKETDIR \"$c/outb\""
    echo "STATSFILE \"$c/crashmail.stats\""
    echo "AKA 1:100/1"
    echo "DOMAIN \"FidoNet\""
    for n in ${LINKS#100/}; do echo "NODE 1:100/$n \"\" \"\""; done
    echo "NETMAIL \"NETMAIL\" 1:100/1 MSG \"$c/msg/NETMAIL\""
    echo "AREA \"BAD\" 1:100/1 MSG \"$c/msg/BAD\""
    for ((i = 0; i < AREAS; i++)); do
      mkdir -p "$(area_dir "$c/msg" $i)"
      echo "AREA \"$(area_tag $i)\" 1:100/1 MSG \"$(area_dir "$c/msg" $i)\""
      echo "EXPORT $(for n in ${LINKS#100/}; do printf ' 1:100/%s' "$n"; done)"
    done
  } >"$c/crashmail.prefs"
}

run_zv() { (cd "$1" && peak_of "$W/mem.zv" "$ZV" IMPORT >"$1.log") || [ $? -eq 1 ]; }
run_cm() { (cd "$1" && peak_of "$W/mem.cm" crashmail SETTINGS "$1/crashmail.prefs" TOSS >"$1.out" 2>&1) || true; }

rm -rf "$W/gen"
mkdir -p "$W/gen"
if [ "$FEEDS" -gt 0 ]; then
  echo "== generating a hub's inbound: $MSGS messages from $PKTS links over $AREAS areas, each from $FEEDS links"
  python3 "$BENCH_ROOT/bench/gen_inbound.py" --feeds="$FEEDS" "$W/gen" "$MSGS" "$PKTS" "$AREAS" 1
else
  echo "== generating $MSGS messages in $PKTS packets over $AREAS areas ($(packet_order))"
  python3 "$BENCH_ROOT/bench/gen_inbound.py" --order="$(packet_order)" "$W/gen" "$MSGS" "$PKTS" "$AREAS" 5 2 1
fi
du -sh "$W/gen" | awk '{ print "inbound: " $1 }'

: >"$W/t.zv"; : >"$W/t.floor"; : >"$W/t.cm"
for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  make_import_tree "$W/zv" "$AREAS" "$LINKS"
  cp "$W/gen/"*.PKT "$W/zv/INBOUND/"
  sync
  timed "$W/t.zv" run_zv "$W/zv"
  # The floor: the files zv stored, with their sizes, created in a fresh tree.
  make_import_tree "$W/floor_tree" "$AREAS"
  cp "$W/gen/"*.PKT "$W/floor_tree/INBOUND/"
  (cd "$W/zv" && find . -type f -iname '*.MSG' -printf '%P %s\n') | sed "s|^|$W/floor_tree/|" >"$W/floor.list"
  sync
  timed "$W/t.floor" peak_of "$W/mem.floor" "$W/floor" "$W/floor_tree/INBOUND/"*.PKT <"$W/floor.list" 2>/dev/null
  make_cm_tree "$W/cm"
  cp "$W/gen/"*.PKT "$W/cm/inb/"
  sync
  timed "$W/t.cm" run_cm "$W/cm"
done
zv_files=$(wc -l <"$W/floor.list")
cm_files=$(find "$W/cm/msg" -type f -name '*.msg' | wc -l)
echo "zv stored $zv_files files ($(grep -c 'DUPLICATE MESSAGE' "$W/zv.log") duplicates refused);" \
  "crashmail $cm_files ($(grep -o 'Duplicate messages: *[0-9]*' "$W/cm.out" | tail -1))"

# System calls, in untimed runs of the same work.
make_import_tree "$W/zv" "$AREAS" "$LINKS"
cp "$W/gen/"*.PKT "$W/zv/INBOUND/"
zv_calls=$(syscalls "$W/zv" "$ZV" IMPORT)
make_import_tree "$W/floor_tree" "$AREAS"
cp "$W/gen/"*.PKT "$W/floor_tree/INBOUND/"
floor_calls=$(syscalls "$W" "$W/floor" "$W/floor_tree/INBOUND/"*.PKT <"$W/floor.list")
make_cm_tree "$W/cm"
cp "$W/gen/"*.PKT "$W/cm/inb/"
cm_calls=$(syscalls "$W/cm" crashmail SETTINGS "$W/cm/crashmail.prefs" TOSS)

zv_t=$(median <"$W/t.zv"); floor_t=$(median <"$W/t.floor"); cm_t=$(median <"$W/t.cm")
echo
hub=; name=IMPORT-$MSGS
if [ "$FEEDS" -gt 0 ]; then hub=" (a hub's inbound, from $PKTS links, each message from $FEEDS)"; name=IMPORT-hub-$MSGS; fi
echo "== IMPORT, $MSGS messages, $PKTS packets, $AREAS areas$hub, layout $BENCH_LAYOUT, medians of $BENCH_ROUNDS"
echo "zv IMPORT ${zv_t}s  floor ${floor_t}s  crashmail ${cm_t}s"
echo "IMPORT / floor:     $(ratio "$zv_t" "$floor_t")  (goal <= 1.3)"
echo "IMPORT / crashmail: $(ratio "$zv_t" "$cm_t")  (goal <= 0.5)"
echo "system calls per message: zv $(per "$zv_calls" "$MSGS"), floor $(per "$floor_calls" "$MSGS")," \
  "crashmail $(per "$cm_calls" "$MSGS")"
zm=$(peak_kb "$W/mem.zv"); fm=$(peak_kb "$W/mem.floor"); cm=$(peak_kb "$W/mem.cm")
echo "peak memory KB: zv $zm, floor $fm, crashmail $cm"
result_line "$name" "$zv_t" "$floor_t" "$cm_t" "$(per "$zv_calls" "$MSGS")" "$(per "$floor_calls" "$MSGS")" "$zm" "$fm" "$cm"

[ "$SIZE_MSGS" -gt 0 ] || exit 0

# ---- cost per message into a small and a large area ----
# Each run of IMPORT scans the area once for its highest number (and the disk layer
# reads the directory's names once); that cost is per run, not per message. The cost
# per message is taken from two runs on the same area: one tossing 2 packets, one
# tossing the other 18; (t18 - t2) / (messages18 - messages2). Message numbers are
# signed 16-bit (at most 32767), so the large area holds 25,000 messages and 25,000
# other files (50,000 directory entries).
declare -A per_msg fixed floor_msg
for size in 1000 50000; do
  msgs=$((size > 25000 ? 25000 : size))
  small=$((SIZE_MSGS / 10))
  large=$((SIZE_MSGS - small))
  rm -rf "$W/gen1"
  mkdir -p "$W/gen1"
  python3 "$BENCH_ROOT/bench/gen_inbound.py" "$W/gen1" "$SIZE_MSGS" 20 1 0 0 2 "$(area_tag 0)"
  pk=("$W/gen1/"*.PKT)
  : >"$W/size$size.samples"
  : >"$W/size$size.floor"
  for ((r = 1; r <= BENCH_ROUNDS; r++)); do
    S=$W/size$size
    make_import_tree "$S" 1
    d=$(area_dir "$S" 0)
    {
      seq 2 $((msgs + 1)) | sed "s|.*|$d/&.MSG 2000|"
      seq 1 $((size - msgs)) | sed "s|.*|$d/OTHER&.TXT 100|"
    } | "$W/floor" 2>/dev/null
    cp "${pk[@]:0:2}" "$S/INBOUND/"
    sync
    t0=$EPOCHREALTIME
    run_zv "$S"
    t1=$EPOCHREALTIME
    cp "${pk[@]:2}" "$S/INBOUND/"
    sync
    t2=$EPOCHREALTIME
    run_zv "$S"
    t3=$EPOCHREALTIME
    awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v s="$small" -v l="$large" \
      'BEGIN { p = ((d - c) - (b - a)) / (l - s); printf "%.2f %.1f\n", p * 1e6, ((b - a) - s * p) * 1e3 }' \
      >>"$W/size$size.samples"
    # The floor in the same state: the area as it was, the first run's files made
    # untimed, then as many files as the second run stored, timed.
    F=$W/floor_size$size
    make_import_tree "$F" 1
    d=$(area_dir "$F" 0)
    {
      seq 2 $((msgs + 1)) | sed "s|.*|$d/&.MSG 2000|"
      seq 1 $((size - msgs)) | sed "s|.*|$d/OTHER&.TXT 100|"
      seq $((msgs + 2)) $((msgs + 1 + small)) | sed "s|.*|$d/&.MSG 2000|"
    } | "$W/floor" 2>/dev/null
    seq $((msgs + 2 + small)) $((msgs + 1 + SIZE_MSGS)) | sed "s|.*|$d/&.MSG 2000|" >"$W/floor1.list"
    sync
    t4=$EPOCHREALTIME
    "$W/floor" <"$W/floor1.list" 2>/dev/null
    t5=$EPOCHREALTIME
    awk -v a="$t4" -v b="$t5" -v n="$large" 'BEGIN { printf "%.2f\n", (b - a) / n * 1e6 }' >>"$W/size$size.floor"
  done
  per_msg[$size]=$(cut -d' ' -f1 "$W/size$size.samples" | median)
  fixed[$size]=$(cut -d' ' -f2 "$W/size$size.samples" | median)
  floor_msg[$size]=$(median <"$W/size$size.floor")
  echo "area of $size files ($msgs messages): ${per_msg[$size]} us/message (median of" \
    "$(cut -d' ' -f1 "$W/size$size.samples" | tr '\n' ' ')), ${fixed[$size]} ms per run;" \
    "floor ${floor_msg[$size]} us/file"
done
echo "50,000 / 1,000-file area, per message: $(ratio "${per_msg[50000]}" "${per_msg[1000]}")  (goal within 1.2);" \
  "floor: $(ratio "${floor_msg[50000]}" "${floor_msg[1000]}")"
