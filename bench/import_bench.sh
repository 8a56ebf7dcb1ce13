#!/usr/bin/env bash
# IMPORT benchmark. Generates an inbound of echomail packets (bench/gen_inbound.py) and
# measures, in one run:
#   1. zv IMPORT against the file-system floor (bench/floor.cc creating the same files
#      with the same sizes in the same directories);
#   2. zv IMPORT against Debian's crashmail tossing the same packets into *.MSG areas
#      with duplicate checking;
#   3. the cost per message tossed into an area directory that already holds 1,000
#      and 50,000 files. Message numbers are signed 16-bit (at most 32767), so the large
#      area holds 30,000 messages and 20,000 other files (50,000 directory entries).
#
# usage: bench/import_bench.sh [MESSAGES [PACKETS [AREAS [SIZE_MESSAGES]]]]
#        defaults 100000 200 50 2500; BENCH_DIR=dir keeps the work tree there.
set -euo pipefail
MSGS=${1:-100000}
PKTS=${2:-200}
AREAS=${3:-50}
SIZE_MSGS=${4:-2500}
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

# ---- 3. cost per message into a small and a large area ----
declare -A per_msg
for size in 1000 50000; do
  S=$W/size$size
  make_zv_tree "$S" 1
  msgs=$((size > 30000 ? 30000 : size))
  {
    seq 2 $((msgs + 1)) | sed "s|.*|$S/A00/&.MSG 2000|"
    seq 1 $((size - msgs)) | sed "s|.*|$S/A00/OTHER&.TXT 100|"
  } | "$W/floor" 2>/dev/null
  rm -rf "$W/gen1"
  mkdir -p "$W/gen1"
  python3 "$ROOT/bench/gen_inbound.py" "$W/gen1" "$SIZE_MSGS" 20 1 0 0 2 "$(tag 0)"
  cp "$W/gen1/"*.PKT "$S/INBOUND/"
  sync
  t0=$(now)
  (cd "$S" && "$ZV" IMPORT >"$S.log") || [ $? -eq 1 ]
  t1=$(now)
  per_msg[$size]=$(awk -v a="$t0" -v b="$t1" -v n="$SIZE_MSGS" 'BEGIN { printf "%.1f", (b - a) / n * 1e6 }')
  echo "area of $size files: $(elapsed "$t0" "$t1")s for $SIZE_MSGS messages, ${per_msg[$size]} us/message"
done

echo
echo "== results ($MSGS messages, $PKTS packets, $AREAS areas)"
echo "IMPORT / floor:     $(ratio "$zv_time" "$floor_time")  (goal <= 1.5)"
echo "IMPORT / crashmail: $(ratio "$zv_time" "$cm_time")  (goal < 1)"
echo "50,000 / 1,000-file area, per message: $(ratio "${per_msg[50000]}" "${per_msg[1000]}")  (goal within 1.2)"
