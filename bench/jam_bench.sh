#!/usr/bin/env bash
# JAM benchmark, on the real layout (AREAS.BBS names each area's base by an absolute
# lower-case path with `!`, .../srv/ftn/jam/echoNN; the areas' messages interleaved in
# each packet), in one run, medians of BENCH_ROUNDS (3) rounds:
#   1. IMPORT into JAM bases against IMPORT of the same packets into *.MSG areas,
#      against crashmail tossing them into JAM bases (with duplicate checking), and
#      against the floor (bench/jam_floor.cc import: the same headers and texts appended
#      to the four files, message by message);
#   2. EXPORT scanning the same bases, every message written here, to 5 links as
#      packets, against its floor (jam_floor export: the files read once, the writes
#      EXPORT made to each message made message by message, the outbound written in
#      large writes);
#   3. the system calls per message of each zv run and its floor (strace -f -c, untimed);
#   4. growth to GROWTH messages over GROWTH_AREAS bases, tossed in ten runs of a tenth
#      each: the time of each run and zv's peak memory (KB) over all of them.
# usage: bench/jam_bench.sh [MESSAGES [PACKETS [AREAS [GROWTH [GROWTH_AREAS]]]]]
#        defaults 10000 20 50 1000000 500; GROWTH 0 leaves out the growth.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
MSGS=${1:-10000}
PKTS=${2:-20}
AREAS=${3:-50}
GROW=${4:-1000000}
GROW_AREAS=${5:-500}
if [ "$BENCH_LAYOUT" != real ]; then
  echo "the JAM benchmark runs on the real layout only" >&2
  exit 0
fi
bench_work_dir
bench_build_zv
echo "work directory: $W, layout $BENCH_LAYOUT"
g++ -O2 -std=c++20 -Wall -Wextra -o "$W/jam_floor" "$BENCH_ROOT/bench/jam_floor.cc"
fixture() { python3 "$BENCH_ROOT/bench/jam_fixture.py" "$@"; }

jam_base() { printf '%s/srv/ftn/jam/echo%02d' "$1" "$2"; }
# A zv system like make_import_tree's with its $2 areas in JAM bases, linked to $3.
make_jam_tree() {
  local t=$1 n=$2 links=${3:-100/2} i
  rm -rf "$t"
  mkdir -p "$(netmail_dir "$t")" "$t/INBOUND" "$t/srv/ftn/jam"
  printf 'NET 100\r\nNODE 1:100/1\r\nMAIL %s\r\nFILES INBOUND\r\n' "$(netmail_name "$t")" >"$t/CONFIG.DOG"
  {
    printf 'Bench BBS ! Sysop\r\n'
    for ((i = 0; i < n; i++)); do printf '!%s %s %s\r\n' "$(jam_base "$t" $i)" "$(area_tag $i)" "$links"; done
  } >"$t/AREAS.BBS"
}
bases_of() { for ((i = 0; i < $2; i++)); do jam_base "$1" $i; echo; done; }
# crashmail's system with the same areas in JAM bases.
make_cm_tree() {
  local c=$1 i
  rm -rf "$c"
  mkdir -p "$c/inb" "$c/outb" "$c/tmp" "$c/msg/NETMAIL" "$c/msg/BAD" "$c/srv/ftn/jam"
  {
    printf '%s\n' 'SYSOP "Sysop"' "LOGFILE \"$c/crashmail.log\"" 'LOGLEVEL 1' \
      "DUPEFILE \"$c/crashmail.dupes\" 200000" 'DUPEMODE KILL' 'DEFAULTZONE 1' \
      "INBOUND \"$c/inb\"" "OUTBOUND \"$c/outb\"" "TEMPDIR \"$c/tmp\"" "CREATEPKTDIR \"$c/tmp\"" \
      "PACKETDIR \"$c/outb\"" "STATSFILE \"$c/crashmail.stats\"" 'AKA 1:100/1' 'DOMAIN "FidoNet"' \
      'NODE 1:100/2 "" ""' "NETMAIL \"NETMAIL\" 1:100/1 MSG \"$c/msg/NETMAIL\"" \
      "AREA \"BAD\" 1:100/1 MSG \"$c/msg/BAD\""
    for ((i = 0; i < AREAS; i++)); do
      echo "AREA \"$(area_tag $i)\" 1:100/1 JAM \"$(jam_base "$c" $i)\""
      echo "EXPORT 1:100/2"
    done
  } >"$c/crashmail.prefs"
}

run_zv() { (cd "$1" && peak_of "$W/mem.$2" "$ZV" "${@:3}" >"$1.log") || [ $? -eq 1 ] || { tail -5 "$1.log" >&2; exit 1; }; }
run_cm() { (cd "$1" && peak_of "$W/mem.cm" crashmail SETTINGS "$1/crashmail.prefs" TOSS >"$1.out" 2>&1) || true; }

# ---- 1. IMPORT ----
rm -rf "$W/gen"
mkdir -p "$W/gen"
echo "== generating $MSGS messages in $PKTS packets over $AREAS areas (interleaved, no netmail, 2% duplicates)"
python3 "$BENCH_ROOT/bench/gen_inbound.py" --order=interleaved "$W/gen" "$MSGS" "$PKTS" "$AREAS" 0 2 1
du -sh "$W/gen" | awk '{ print "inbound: " $1 }'
: >"$W/t.jam"; : >"$W/t.msg"; : >"$W/t.cm"; : >"$W/t.floor"
for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  make_jam_tree "$W/jam" "$AREAS"
  cp "$W/gen/"*.PKT "$W/jam/INBOUND/"
  sync
  timed "$W/t.jam" run_zv "$W/jam" jam IMPORT
  make_import_tree "$W/msg" "$AREAS"
  cp "$W/gen/"*.PKT "$W/msg/INBOUND/"
  sync
  timed "$W/t.msg" run_zv "$W/msg" msg IMPORT
  make_cm_tree "$W/cm"
  cp "$W/gen/"*.PKT "$W/cm/inb/"
  sync
  timed "$W/t.cm" run_cm "$W/cm"
  if [ "$r" = 1 ]; then
    # The floor writes the same headers and texts into a tree of its own.
    # shellcheck disable=SC2046
    fixture import-script "$W/import.script" "$W/jam" "$W/floor_tree" $(bases_of "$W/jam" "$AREAS")
  fi
  make_import_tree "$W/floor_tree" 0
  mkdir -p "$W/floor_tree/srv/ftn/jam"
  cp "$W/gen/"*.PKT "$W/floor_tree/INBOUND/"
  sync
  timed "$W/t.floor" peak_of "$W/mem.floor" "$W/jam_floor" import "$W/import.script" "$W/floor_tree/INBOUND/"*.PKT 2>/dev/null
done
stored=$(grep -c -- '-=>' "$W/jam.log" || true)
echo "zv stored $stored messages into JAM ($(grep -c 'DUPLICATE MESSAGE' "$W/jam.log" || true) duplicates refused);" \
  "crashmail: $(grep -o 'Duplicate messages: *[0-9]*' "$W/cm.out" | tail -1)"
make_jam_tree "$W/jam" "$AREAS"
cp "$W/gen/"*.PKT "$W/jam/INBOUND/"
jam_calls=$(syscalls "$W/jam" "$ZV" IMPORT)
make_import_tree "$W/floor_tree" 0
mkdir -p "$W/floor_tree/srv/ftn/jam"
cp "$W/gen/"*.PKT "$W/floor_tree/INBOUND/"
floor_calls=$(syscalls "$W" "$W/jam_floor" import "$W/import.script" "$W/floor_tree/INBOUND/"*.PKT)
jam_t=$(median <"$W/t.jam"); msg_t=$(median <"$W/t.msg"); cm_t=$(median <"$W/t.cm"); floor_t=$(median <"$W/t.floor")
echo
echo "== IMPORT into JAM, $MSGS messages, $PKTS packets, $AREAS areas, medians of $BENCH_ROUNDS"
echo "zv IMPORT into JAM ${jam_t}s  into *.MSG ${msg_t}s  crashmail into JAM ${cm_t}s  floor ${floor_t}s"
echo "IMPORT JAM / floor:     $(ratio "$jam_t" "$floor_t")  (goal <= 1.3)"
echo "IMPORT *.MSG / JAM:     $(ratio "$msg_t" "$jam_t")  (goal >= 3)"
echo "IMPORT JAM / crashmail: $(ratio "$jam_t" "$cm_t")"
echo "system calls per message: zv $(per "$jam_calls" "$stored"), floor $(per "$floor_calls" "$stored")"
echo "peak memory KB: zv $(peak_kb "$W/mem.jam"), *.MSG $(peak_kb "$W/mem.msg"), crashmail $(peak_kb "$W/mem.cm"), floor $(peak_kb "$W/mem.floor")"
result_line "IMPORT-JAM-$MSGS" "$jam_t" "$floor_t" "$cm_t" "$(per "$jam_calls" "$stored")" "$(per "$floor_calls" "$stored")" \
  "$(peak_kb "$W/mem.jam")" "$(peak_kb "$W/mem.floor")" "$(peak_kb "$W/mem.cm")"

# ---- 2. EXPORT scanning the bases ----
make_jam_tree "$W/exp.orig" "$AREAS" "100/30 31 32 33 34"
cp -a "$W/jam/srv" "$W/exp.orig/"
rm -f "$W/exp.orig/srv/ftn/jam/"*.zdp
# shellcheck disable=SC2046
fixture set-local $(bases_of "$W/exp.orig" "$AREAS")
mkdir -p "$W/exp.orig/OUT"
fresh() {  # a copy of the pristine tree at $1, its areas file naming the copy's bases; read once
  rm -rf "$1"
  cp -a "$W/exp.orig" "$1"
  sed -i "s|$W/exp.orig/|$1/|" "$1/AREAS.BBS"
  find "$1" -type f -exec cat {} + >/dev/null
  sync
}
: >"$W/t.exp"; : >"$W/t.expfloor"
for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  fresh "$W/exp"
  timed "$W/t.exp" run_zv "$W/exp" exp EXPORT -q -m 100000000 -o OUT
  if [ "$r" = 1 ]; then
    out_files=$(find "$W/exp/OUT" -type f | wc -l)
    out_bytes=$(find "$W/exp/OUT" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }')
    # shellcheck disable=SC2046
    fixture export-script "$W/export.script" "$W/exp.orig/srv/ftn/jam" "$W/exp/srv/ftn/jam" \
      $(bases_of "$W/expfloor" "$AREAS")
    exported=$(sed -n 's/.*Exporting \([0-9]*\) messages.*/\1/p' "$W/exp.log")
  fi
  fresh "$W/expfloor"
  timed "$W/t.expfloor" peak_of "$W/mem.expfloor" "$W/jam_floor" export "$W/export.script" "$W/expfloor/OUT" \
    "$out_files" "$out_bytes" 2>/dev/null
done
fresh "$W/exp"
exp_calls=$(syscalls "$W/exp" "$ZV" EXPORT -q -m 100000000 -o OUT)
fresh "$W/expfloor"
expfloor_calls=$(syscalls "$W" "$W/jam_floor" export "$W/export.script" "$W/expfloor/OUT" "$out_files" "$out_bytes")
exp_t=$(median <"$W/t.exp"); expfloor_t=$(median <"$W/t.expfloor")
echo
echo "== EXPORT from JAM, $exported messages to 5 links as $out_files packets ($out_bytes bytes), medians of $BENCH_ROUNDS"
echo "zv EXPORT ${exp_t}s  floor ${expfloor_t}s"
echo "EXPORT JAM / floor: $(ratio "$exp_t" "$expfloor_t")  (goal <= 1.3)"
echo "system calls per message: zv $(per "$exp_calls" "$exported"), floor $(per "$expfloor_calls" "$exported")"
echo "peak memory KB: zv $(peak_kb "$W/mem.exp"), floor $(peak_kb "$W/mem.expfloor")"
result_line "EXPORT-JAM-$exported" "$exp_t" "$expfloor_t" - "$(per "$exp_calls" "$exported")" \
  "$(per "$expfloor_calls" "$exported")" "$(peak_kb "$W/mem.exp")" "$(peak_kb "$W/mem.expfloor")" -

# ---- 3. growth ----
[ "$GROW" -gt 0 ] || exit 0
echo
echo "== growth to $GROW messages over $GROW_AREAS JAM bases, ten IMPORT runs of $((GROW / 10))"
rm -rf "$W/gen" "$W/jam" "$W/msg" "$W/cm" "$W/floor_tree" "$W/exp" "$W/expfloor" "$W/exp.orig"
export BENCH_TAG_FORMAT=BENCH.AREA%03d
make_jam_tree "$W/grow" "$GROW_AREAS"
: >"$W/mem.grow"
for ((k = 0; k < 10; k++)); do
  rm -rf "$W/gen"
  mkdir -p "$W/gen"
  python3 "$BENCH_ROOT/bench/gen_inbound.py" --order=interleaved --tag-format="$BENCH_TAG_FORMAT" \
    --serial-base=$((k * GROW)) "$W/gen" $((GROW / 10)) 50 "$GROW_AREAS" 0 0 $((k + 1))
  mv "$W/gen/"*.PKT "$W/grow/INBOUND/"
  sync
  t0=$EPOCHREALTIME
  run_zv "$W/grow" grow IMPORT
  t1=$EPOCHREALTIME
  total=$(cat "$W/grow/srv/ftn/jam/"*.jdx | wc -c)
  echo "run $((k + 1)): $(elapsed "$t0" "$t1")s, $((total / 8)) messages in the bases," \
    "$(du -sm "$W/grow/srv/ftn/jam" | cut -f1) MB, peak $(tail -1 "$W/mem.grow") KB"
done
echo "peak memory KB over the growth: $(peak_kb "$W/mem.grow")"
