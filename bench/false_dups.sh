#!/usr/bin/env bash
# False and true duplicates over a corpus of busy echo traffic (bench/dup_corpus.py):
# AREAS areas of PER_AREA distinct messages each, COPY_PERCENT in a hundred of them
# re-sent by a second hub. Prints, for IMPORT's duplicate ring and for MAINT, how many
# distinct messages were taken for duplicates (must be 0) and how many re-sent copies
# were caught (must be all); exits 1 when either is off.
#
#   bench/false_dups.sh [AREAS [PER_AREA [COPY_PERCENT [SEED]]]]   (default 200 500 10 1)
#
# IMPORT tosses the corpus with its default ring (-D 1000). For MAINT a second node
# stores every copy (-D 0), then MAINT runs over all its areas. BENCH_LAYOUT (real, the
# default, or old) lays the areas out as bench_lib.sh says.
set -euo pipefail
areas=${1:-200}
per_area=${2:-500}
copy_percent=${3:-10}
seed=${4:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
work=$(mktemp -d /tmp/false_dups.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset SEADOG

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TESTS=OFF >/dev/null
cmake --build "$build" --target zv >/dev/null
zv=$build/zv

layout=${BENCH_LAYOUT:-real}
# Two nodes made alike: the areas file of the real layout names its own node's directories.
for node in ring all; do
  python3 "$root/bench/dup_corpus.py" make --layout="$layout" "$work/$node" "$areas" "$per_area" \
    "$copy_percent" "$seed" >"$work/$node.txt"
done
cat "$work/ring.txt"

now() { date +%s.%N; }
status=0
t0=$(now)
(cd "$work/ring" && "$zv" IMPORT >import.txt) || [ $? -eq 1 ] || { tail "$work/ring/import.txt"; exit 1; }
t1=$(now)
python3 "$root/bench/dup_corpus.py" count "$work/ring" "$work/ring/import.txt" || status=1
printf '        IMPORT took %.2f s\n' "$(echo "$t1 - $t0" | bc -l)"

(cd "$work/all" && "$zv" IMPORT -D 0 >import.txt) || [ $? -eq 1 ] || { tail "$work/all/import.txt"; exit 1; }
t0=$(now)
(cd "$work/all" && "$zv" MAINT -f AREAS.LST >maint.txt) || [ $? -eq 1 ] || { tail "$work/all/maint.txt"; exit 1; }
t1=$(now)
python3 "$root/bench/dup_corpus.py" count "$work/all" "$work/all/import.txt" "$work/all/maint.txt" || status=1
printf '        MAINT took %.2f s\n' "$(echo "$t1 - $t0" | bc -l)"
exit $status
