#!/usr/bin/env bash
# IMPORT benchmark. Generates an inbound of echomail packets (bench/gen_inbound.py) and
# measures, in one run:
#   1. zv IMPORT against the file-system floor (bench/floor.cc creating the same files
#      with the same sizes in the same directories);
#   2. zv IMPORT against Debian's crashmail tossing the same packets into *.MSG areas
#      with duplicate checking;
#   3. the cost per message tossed into an area directory that already holds 1,000
#      and 50,000 files. Message numbers are signed 16-bit (at most 32767), so the large
#      area holds 25,000 messages and 25,000 other files (50,000 directory entries).
#
# usage: bench/import_bench.sh [MESSAGES [PACKETS [AREAS [SIZE_MESSAGES]]]]
#        defaults 100000 200 50 6000; BENCH_DIR=dir keeps the work tree there.
set -euo pipefail
MSGS=${1:-100000}
ONLY_SIZE=${ONLY_SIZE:-0}  # 1: run only the area-size measurement
PKTS=${2:-200}
AREAS=${3:-50}
SIZE_MSGS=${4:-6000}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
W=${BENCH_DIR:-$(mktemp -d /tmp/zvbench.XXXXXX)}
mkdir -p "$W"
echo "work directory: $W"

cmake -S "$ROOT" -B "$ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
ninja -C "$ROOT/build-bench" -j8 zv >/dev/null
ZV=$ROOT/build-bench/zv
g++ -O2 -std=c++20 -o "$W/floor" "$ROOT/bench/floor.cc"

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
tag() { printf 'BENCH.AREA%02d' "$1"; }

# A zv system 1:100/1 with MAIL, INBOUND and the areas A00.. fed by 100/2.
make_zv_tree() {
  local t=$1 n=$2
  rm -rf "$t"
  mkdir -p "$t/MAIL" "$t/INBOUND"
  printf 'NET 100\r\nNODE 1:100/1\r\nMAIL MAIL\r\nFILES INBOUND\r\n' >"$t/CONFIG.DOG"
  {
    printf 'Bench BBS ! Sysop\r\n'
    for ((i = 0; i < n; i++)); do
      mkdir -p "$t/A$(printf %02d $i)"
      printf 'A%02d %s 100/2\r\n' "$i" "$(tag $i)"
    done
  } >"$t/AREAS.BBS"
}

if [ "$ONLY_SIZE" != 1 ]; then
echo "== generating $MSGS messages in $PKTS packets over $AREAS areas"
rm -rf "$W/gen"
mkdir -p "$W/gen"
python3 "$ROOT/bench/gen_inbound.py" "$W/gen" "$MSGS" "$PKTS" "$AREAS" 5 2 1
du -sh "$W/gen" | awk '{ print "inbound: " $1 }'

# ---- 1. zv IMPORT ----
make_zv_tree "$W/zv" "$AREAS"
cp "$W/gen/"*.PKT "$W/zv/INBOUND/"
sync
t0=$(now)
(cd "$W/zv" && "$ZV" IMPORT >"$W/zv.log") || [ $? -eq 1 ]
t1=$(now)
zv_time=$(elapsed "$t0" "$t1")
zv_files=$(find "$W/zv/MAIL" "$W/zv"/A[0-9]* -type f | wc -l)
echo "zv IMPORT: ${zv_time}s, $zv_files files ($(grep -c 'DUPLICATE MESSAGE' "$W/zv.log") duplicates refused)"

# ---- floor: the same files with the same sizes ----
make_zv_tree "$W/floor_tree" "$AREAS"
(cd "$W/zv" && find MAIL A[0-9]* -type f -printf '%p %s\n') | sed "s|^|$W/floor_tree/|" >"$W/floor.list"
sync
t0=$(now)
"$W/floor" <"$W/floor.list"
t1=$(now)
floor_time=$(elapsed "$t0" "$t1")
echo "floor: ${floor_time}s"

# ---- 2. crashmail ----
C=$W/crashmail
rm -rf "$C"
mkdir -p "$C/inb" "$C/outb" "$C/tmp" "$C/msg/NETMAIL" "$C/msg/BAD"
{
  echo "SYSOP \"Sysop\""
  echo "LOGFILE \"$C/crashmail.log\""
  echo "LOGLEVEL 1"
  echo "DUPEFILE \"$C/crashmail.dupes\" 200000"
  echo "DUPEMODE KILL"
  echo "DEFAULTZONE 1"
  echo "INBOUND \"$C/inb\""
  echo "OUTBOUND \"$C/outb\""
  echo "TEMPDIR \"$C/tmp\""
  echo "CREATEPKTDIR \"$C/tmp\""
  echo "PACKETDIR \"$C/outb\""
  echo "STATSFILE \"$C/crashmail.stats\""
  echo "AKA 1:100/1"
  echo "DOMAIN \"FidoNet\""
  echo "NODE 1:100/2 \"\" \"\""
  echo "NETMAIL \"NETMAIL\" 1:100/1 MSG \"$C/msg/NETMAIL\""
  echo "AREA \"BAD\" 1:100/1 MSG \"$C/msg/BAD\""
  for ((i = 0; i < AREAS; i++)); do
    mkdir -p "$C/msg/A$i"
    echo "AREA \"$(tag $i)\" 1:100/1 MSG \"$C/msg/A$i\""
    echo "EXPORT 1:100/2"
  done
} >"$C/crashmail.prefs"
cp "$W/gen/"*.PKT "$C/inb/"
sync
t0=$(now)
(cd "$C" && crashmail SETTINGS "$C/crashmail.prefs" TOSS >"$C/out.log" 2>&1) || true
t1=$(now)
cm_time=$(elapsed "$t0" "$t1")
cm_files=$(find "$C/msg" -type f | wc -l)
echo "crashmail TOSS: ${cm_time}s, $cm_files files ($(grep -o 'Duplicate messages: *[0-9]*' "$C/out.log" | tail -1))"

fi

# ---- 3. cost per message into a small and a large area ----
# Each run of IMPORT scans the area once for its highest number (and the disk layer
# reads the directory's names once); that cost is per run, not per message. The cost
# per message is taken from two runs on the same area: one tossing 2 packets, one
# tossing the other 18; (t18 - t2) / (messages18 - messages2).
declare -A per_msg fixed floor_msg
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
for size in 1000 50000; do
  msgs=$((size > 25000 ? 25000 : size))
  small=$((SIZE_MSGS / 10))
  large=$((SIZE_MSGS - small))
  rm -rf "$W/gen1"
  mkdir -p "$W/gen1"
  python3 "$ROOT/bench/gen_inbound.py" "$W/gen1" "$SIZE_MSGS" 20 1 0 0 2 "$(tag 0)"
  pk=("$W/gen1/"*.PKT)
  : >"$W/size$size.samples"
  : >"$W/size$size.floor"
  for rep in 1 2 3; do
    S=$W/size$size
    make_zv_tree "$S" 1
    {
      seq 2 $((msgs + 1)) | sed "s|.*|$S/A00/&.MSG 2000|"
      seq 1 $((size - msgs)) | sed "s|.*|$S/A00/OTHER&.TXT 100|"
    } | "$W/floor" 2>/dev/null
    cp "${pk[@]:0:2}" "$S/INBOUND/"
    sync
    t0=$(now)
    (cd "$S" && "$ZV" IMPORT >"$S.log") || [ $? -eq 1 ]
    t1=$(now)
    cp "${pk[@]:2}" "$S/INBOUND/"
    sync
    t2=$(now)
    (cd "$S" && "$ZV" IMPORT >>"$S.log") || [ $? -eq 1 ]
    t3=$(now)
    awk -v a="$t0" -v b="$t1" -v c="$t2" -v d="$t3" -v s="$small" -v l="$large" \
      'BEGIN { p = ((d - c) - (b - a)) / (l - s); printf "%.2f %.1f\n", p * 1e6, ((b - a) - s * p) * 1e3 }' \
      >>"$W/size$size.samples"
    # The floor in the same state: a copy of the area as it was, the first run's files
    # made untimed, then as many files as the second run stored, timed.
    F=$W/floor_size$size
    make_zv_tree "$F" 1
    {
      seq 2 $((msgs + 1)) | sed "s|.*|$F/A00/&.MSG 2000|"
      seq 1 $((size - msgs)) | sed "s|.*|$F/A00/OTHER&.TXT 100|"
      seq $((msgs + 2)) $((msgs + 1 + small)) | sed "s|.*|$F/A00/&.MSG 2000|"
    } | "$W/floor" 2>/dev/null
    seq $((msgs + 2 + small)) $((msgs + 1 + SIZE_MSGS)) | sed "s|.*|$F/A00/&.MSG 2000|" >"$W/floor1.list"
    sync
    t4=$(now)
    "$W/floor" <"$W/floor1.list" 2>/dev/null
    t5=$(now)
    awk -v a="$t4" -v b="$t5" -v n="$large" 'BEGIN { printf "%.2f\n", (b - a) / n * 1e6 }' >>"$W/size$size.floor"
  done
  per_msg[$size]=$(cut -d' ' -f1 "$W/size$size.samples" | median)
  fixed[$size]=$(cut -d' ' -f2 "$W/size$size.samples" | median)
  floor_msg[$size]=$(median <"$W/size$size.floor")
  echo "area of $size files ($msgs messages): ${per_msg[$size]} us/message (median of" \
    "$(cut -d' ' -f1 "$W/size$size.samples" | tr '\n' ' ')), ${fixed[$size]} ms per run;" \
    "floor ${floor_msg[$size]} us/file"
done

echo
echo "== results ($MSGS messages, $PKTS packets, $AREAS areas)"
[ "$ONLY_SIZE" = 1 ] || echo "IMPORT / floor:     $(ratio "$zv_time" "$floor_time")  (goal <= 1.5)"
[ "$ONLY_SIZE" = 1 ] || echo "IMPORT / crashmail: $(ratio "$zv_time" "$cm_time")  (goal < 1)"
echo "50,000 / 1,000-file area, per message: $(ratio "${per_msg[50000]}" "${per_msg[1000]}")  (goal within 1.2);" \
  "floor: $(ratio "${floor_msg[50000]}" "${floor_msg[1000]}")"
