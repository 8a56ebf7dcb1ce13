#!/usr/bin/env bash
# EXPORT against its floor and against Debian's crashmail scanning the same areas, in
# one run: AREAS areas (default 50) with NODES linked nodes each (default 5) and
# MESSAGES new messages in all (default 10000), half written here and half in transit
# with SEEN-BY and PATH lines.
#
#   bench/export_bench.sh [MESSAGES [AREAS [NODES]]]
#
# Four forms of output, each on a fresh copy of the same tree:
#   netmail   `zv EXPORT` (a stored message per copy in the netmail directory);
#   packets   `zv EXPORT -o DIR` (one packet per node), against `crashmail SCAN`;
#   attach    `zv EXPORT -a arc a` (the packets bundled into ARCmail with arc and
#             announced by file-attach messages);
#   flo       `zv EXPORT -o DIR -i -a arc a` (the same announced in FLO files), against
#             `crashmail SCAN` packing with arc.
# The floor of each form reads every message file of the tree once, grows each stored
# message by its share of the bytes EXPORT added to them (one write into each file),
# and writes as many bytes into as many new files as that EXPORT wrote, in large
# writes; for ARCmail it writes the very packets of the packets form instead (their
# content is what the archiver works on) and then runs `arc a` once per packet.
# crashmail's copy of the tree holds the same messages with lower-case names (N.msg,
# which it reads and writes), and with the Local attribute on the messages in transit
# too: crashmail sends no message without it, while zv sends a message in transit by
# its SEEN-BY lines, so without it crashmail would send only half the messages. Such a
# message crashmail sends with SEEN-BY lines of its own, leaving out those it has: the
# node its SEEN-BY lines name (100/10, linked in one area in seven) gets the copies zv
# holds back, so crashmail writes 1.6% more copies than zv (50,000 against 49,200 by
# default). The script prints what crashmail sent, read from its tree (messages marked
# Sent) and its outbound (the packed messages of its packets and archives), beside what
# zv says it sent. Layout (BENCH_LAYOUT) and rounds: bench_lib.sh.
# EXPORT_FORMS chooses forms (default all four); EXPORT_LINKS=shared links every area to
# the same NODES systems (a hub's downlinks; by default the areas' links differ, 7 x NODES
# systems in all); BENCH_TMPFS=SIZE works on a tmpfs (bench_lib.sh). Peak memory (KB,
# the largest of the rounds) is printed beside each form's times.
set -euo pipefail
source "$(dirname "$0")/bench_lib.sh"
MESSAGES=${1:-10000}
AREAS=${2:-50}
NODES=${3:-5}
bench_work_dir
bench_build_zv
command -v arc >/dev/null || { echo "arc is not installed" >&2; exit 1; }
T=$W
g++ -O2 -std=c++20 -Wall -Wextra -o "$T/floor" "$BENCH_ROOT/bench/export_floor.cc"
unset SEADOG

# The scan must not stop at the default outbound limit of 32000 copies; netmail copies
# are netmail messages, numbered up to 32767, so that form stops at 30000 copies.
LIMIT=100000000
FORMS=${EXPORT_FORMS:-netmail packets attach flo}
links_flag=
case ${EXPORT_LINKS:-spread} in
  spread) ;;
  shared) links_flag=--shared-links ;;
  *) echo "EXPORT_LINKS must be spread or shared" >&2; exit 2 ;;
esac
declare -A ZV_ARGS=(
  [netmail]="-q -m 30000"
  [packets]="-q -m $LIMIT -o OUT"
  [attach]="-q -m $LIMIT -a arc a"
  [flo]="-q -m $LIMIT -o OUT -i -a arc a"
)
layout_flag=--layout=$BENCH_LAYOUT

echo "tree: $AREAS areas x $NODES nodes (${EXPORT_LINKS:-spread}), $MESSAGES new messages (half local, half in transit), layout $BENCH_LAYOUT"
# shellcheck disable=SC2086
python3 "$BENCH_ROOT/bench/export_fixture.py" "$layout_flag" $links_flag "$T/zv" "$AREAS" "$NODES" "$MESSAGES"
cp -a "$T/zv" "$T/zv.orig"
CM_FORMS=
for form in $FORMS; do
  case $form in packets | flo) CM_FORMS="$CM_FORMS $form" ;; esac
done
for form in $CM_FORMS; do
  arc_flag=; [ "$form" = flo ] && arc_flag=--arc
  # shellcheck disable=SC2086
  python3 "$BENCH_ROOT/bench/export_fixture.py" "$layout_flag" $arc_flag $links_flag --lower-names "$T/cm-$form" \
    "$AREAS" "$NODES" "$MESSAGES"
  cp -a "$T/cm-$form" "$T/cm-$form.orig"
done

fresh() {  # restores tree $1 from its pristine copy and reads it once (warm caches)
  rm -rf "$1"
  cp -a "$1.orig" "$1"
  find "$1" -type f -exec cat {} + >/dev/null
  sync
}
run_zv() {  # form
  # shellcheck disable=SC2086
  local rc=0
  (cd "$T/zv" && peak_of "$T/mem.zv.$1" "$ZV" EXPORT AREAS.BBS ${ZV_ARGS[$1]} >"$T/zv-$1.out") || rc=$?
  # 1: the netmail form reached its limit of copies.
  if [ "$rc" -gt 1 ] || { [ "$rc" = 1 ] && [ "$1" != netmail ]; }; then
    echo "EXPORT ($1) ended with $rc" >&2
    tail -5 "$T/zv-$1.out" >&2
    exit 1
  fi
}
run_cm() { (cd "$T/cm-$1" && peak_of "$T/mem.cm.$1" crashmail SETTINGS "$T/cm-$1/cm/crashmail.prefs" SCAN >/dev/null 2>&1) || true; }
# What zv wrote: the files outside the areas that the pristine tree does not hold
# (netmail, packets, archives, FLO files, attach messages), as "size path".
output_files() {
  find "$T/zv" -type f ! -path '*/msgs/*' ! -path '*/AREA*/*' ! -path "$T/zv/cm/*" \
    ! -name CONFIG.DOG ! -name AREAS.BBS -printf '%s %p\n'
}
area_bytes() { find "$1" \( -path '*/msgs/*' -o -path '*/AREA*/*' \) -iname '*.MSG' -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }'; }
floor_args() {  # form: the floor's arguments (ARCmail: the packets of the packets form)
  echo "$T/floor-tree" "$T/floor-out" "${files[$1]}" "${bytes[$1]}" "${growth[$1]}"
  if [ "$1" = attach ] || [ "$1" = flo ]; then echo "$T/packets"; fi
}
run_floor() {  # form, into the fresh floor tree and an empty floor-out
  # shellcheck disable=SC2046
  EXPORT_FLOOR_READS=${exported[$1]} peak_of "$T/mem.floor.$1" "$T/floor" $(floor_args "$1") >"$T/floor-$1.out"
  if [ "$1" = attach ] || [ "$1" = flo ]; then
    (cd "$T/floor-out" && for p in *.OUT; do arc a "${p%.OUT}.MO1" "$p" >/dev/null; done)
  fi
}

declare -A files bytes growth exported packets_of
for ((r = 1; r <= BENCH_ROUNDS; r++)); do
  for form in $FORMS; do
    fresh "$T/zv"
    timed "$T/t.zv.$form" run_zv "$form"
    if [ "$r" = 1 ]; then
      # The floor writes what this EXPORT wrote: as many files with as many bytes (for
      # ARCmail the packets the archiver took, one per archive), and grows the stored
      # messages as much.
      files[$form]=$(output_files | wc -l)
      bytes[$form]=$(output_files | awk '{ s += $1 } END { printf "%.0f\n", s }')
      growth[$form]=$(( $(area_bytes "$T/zv") - $(area_bytes "$T/zv.orig") ))
      copies=$(sed -n 's/.*created \([0-9]*\) outbound messages.*/\1/p' "$T/zv-$form.out")
      exported[$form]=$(sed -n 's/.*Exporting \([0-9]*\) messages created.*/\1/p' "$T/zv-$form.out")
      echo "$form: $copies copies, ${files[$form]} files of ${bytes[$form]} bytes, stored messages grown by ${growth[$form]} bytes"
      if [ "$form" = packets ] && [[ " $FORMS " == *" flo "* || " $FORMS " == *" attach "* ]]; then
        rm -rf "$T/packets"
        cp -a "$T/zv/OUT" "$T/packets"
      fi
    fi
    rm -rf "$T/floor-tree" "$T/floor-out"
    cp -a "$T/zv.orig" "$T/floor-tree"
    mkdir -p "$T/floor-out"
    find "$T/floor-tree" -type f -exec cat {} + >/dev/null
    sync
    timed "$T/t.floor.$form" run_floor "$form"
  done
  for form in $CM_FORMS; do
    fresh "$T/cm-$form"
    timed "$T/t.cm.$form" run_cm "$form"
  done
done
for form in $CM_FORMS; do
  echo "crashmail $form: $(find "$T/cm-$form/cm/outb" -type f | wc -l) files in its outbound," \
    "$(find "$T/cm-$form/cm/outb" -type f -printf '%s\n' | awk '{ s += $1 } END { printf "%.0f\n", s }') bytes;" \
    "$(python3 "$BENCH_ROOT/bench/export_fixture.py" --count "$T/cm-$form" "$T/cm-$form/cm/outb")"
done

echo
echo "== EXPORT, $MESSAGES messages, $AREAS areas x $NODES nodes, layout $BENCH_LAYOUT, medians of $BENCH_ROUNDS"
for form in $FORMS; do
  fresh "$T/zv"
  # shellcheck disable=SC2086
  zc=$(syscalls "$T/zv" "$ZV" EXPORT AREAS.BBS ${ZV_ARGS[$form]})
  rm -rf "$T/floor-tree" "$T/floor-out"
  cp -a "$T/zv.orig" "$T/floor-tree"
  mkdir -p "$T/floor-out"
  # shellcheck disable=SC2046
  fc=$(EXPORT_FLOOR_READS=${exported[$form]} syscalls "$T" "$T/floor" $(floor_args "$form"))
  if [ "$form" = attach ] || [ "$form" = flo ]; then
    for p in "$T/floor-out"/*.OUT; do
      fc=$((fc + $(syscalls "$T/floor-out" arc a "$(basename "${p%.OUT}").MO1" "$(basename "$p")")))
    done
  fi
  zt=$(median <"$T/t.zv.$form"); ft=$(median <"$T/t.floor.$form")
  zm=$(peak_kb "$T/mem.zv.$form"); fm=$(peak_kb "$T/mem.floor.$form")
  ct=-
  cm=-
  peer=
  if [ "$form" = packets ] || [ "$form" = flo ]; then
    ct=$(median <"$T/t.cm.$form")
    cm=$(peak_kb "$T/mem.cm.$form")
    peer=", crashmail ${ct}s (zv / crashmail $(ratio "$zt" "$ct"))"
  fi
  echo "$form: zv ${zt}s, floor ${ft}s, ratio $(ratio "$zt" "$ft")$peer;" \
    "system calls per message zv $(per "$zc" "${exported[$form]}"), floor $(per "$fc" "${exported[$form]}")" \
    "(${exported[$form]} messages); peak memory KB zv $zm, floor $fm, crashmail $cm"
  result_line "EXPORT-$form${RESULT_SUFFIX:-}" "$zt" "$ft" "$ct" "$(per "$zc" "${exported[$form]}")" \
    "$(per "$fc" "${exported[$form]}")" "$zm" "$fm" "$cm"
done
echo "goal: each ratio to the floor at most 1.3, and faster than crashmail"
