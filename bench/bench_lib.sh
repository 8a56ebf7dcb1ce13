# Shared by the benchmark scripts (sourced, not run).
#
# The layout of the systems a benchmark builds is chosen with BENCH_LAYOUT:
#   real (default)  AREAS.BBS names each area by an absolute lower-case directory
#                   (.../srv/ftn/msgs/echo07), which zv upper-cases and resolves without
#                   regard to case, and the areas' messages are interleaved in each packet;
#   old             relative upper-case directories (A07) and messages in runs per area.
# Every measurement is taken ROUNDS times (BENCH_ROUNDS, default 3), the rounds of zv,
# its floor and the peer alternating, and the median counts. System calls are counted
# in one extra run of each under `strace -f -c`, never in a timed one.

BENCH_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BENCH_LAYOUT=${BENCH_LAYOUT:-real}
BENCH_ROUNDS=${BENCH_ROUNDS:-3}
case $BENCH_LAYOUT in
  real | old) ;;
  *) echo "BENCH_LAYOUT must be real or old, not '$BENCH_LAYOUT'" >&2; exit 2 ;;
esac

# Builds an optimised zv in build-bench/ (or takes ZV from the environment).
bench_build_zv() {
  if [ -n "${ZV:-}" ]; then return; fi
  cmake -S "$BENCH_ROOT" -B "$BENCH_ROOT/build-bench" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZV_TESTS=OFF >/dev/null
  local log
  if ! log=$(cmake --build "$BENCH_ROOT/build-bench" --target zv -j 4 2>&1); then
    printf '%s\n' "$log" >&2
    exit 1
  fi
  ZV=$BENCH_ROOT/build-bench/zv
}

# A work directory that goes away at the end (BENCH_DIR keeps it where given).
bench_work_dir() {
  if [ -n "${BENCH_DIR:-}" ]; then
    W=$BENCH_DIR
    mkdir -p "$W"
  else
    W=$(mktemp -d /tmp/zvbench.XXXXXX)
    trap 'rm -rf "$W"' EXIT
    # BENCH_TMPFS=SIZE (e.g. 8g) puts it on a tmpfs of that size when run as root, so
    # that the kernel's writeback of gigabytes of output does not decide the figures.
    if [ -n "${BENCH_TMPFS:-}" ] && [ "$(id -u)" = 0 ] && mount -t tmpfs -o "size=$BENCH_TMPFS" zvbench "$W"; then
      trap 'umount "$W"; rmdir "$W"' EXIT
      echo "work directory on a tmpfs of $BENCH_TMPFS"
    fi
  fi
}

# The time of day in seconds. Runs are timed with the shell's own clock: a `date`
# process on each side of a run would add its start-up to every time taken.
now() { echo "$EPOCHREALTIME"; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
per() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.1f", a / b; else print "-" }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs a command, appending its wall time in seconds to the file $1.
timed() {
  local out=$1 t0 t1
  shift
  t0=$EPOCHREALTIME
  "$@"
  t1=$EPOCHREALTIME
  elapsed "$t0" "$t1" >>"$out"
  echo >>"$out"
}

# Runs a program (not a shell function), appending its peak memory in KB (its
# children's included) to the file $1. /usr/bin/time adds the same millisecond or two
# to every run it wraps, so zv, its floor and crashmail are wrapped alike.
peak_of() {
  local out=$1
  shift
  /usr/bin/time -a -f '%M' -o "$out" "$@"
}

# The largest peak memory that peak_of wrote into the file $1 (time's notes of an exit
# code skipped).
peak_kb() { grep -E '^[0-9]+$' "$1" | sort -n | tail -1; }

# The system calls a program makes in directory $1 (its children included), counted by
# strace; the program's output is dropped, its standard input is the caller's.
syscalls() {
  local dir=$1 log
  shift
  log=$(mktemp "$W/strace.XXXXXX")
  (cd "$dir" && strace -f -c -o "$log" "$@" >/dev/null 2>&1) || true
  awk '$NF == "total" { print $4 }' "$log"
  rm -f "$log"
}

# The directory of area i below system root $1, as it stands on disk, and the name the
# areas file gives it.
area_dir() {
  if [ "$BENCH_LAYOUT" = real ]; then printf '%s/srv/ftn/msgs/echo%02d' "$1" "$2"; else printf '%s/A%02d' "$1" "$2"; fi
}
area_name() {
  if [ "$BENCH_LAYOUT" = real ]; then area_dir "$1" "$2"; else printf 'A%02d' "$2"; fi
}
netmail_dir() {
  if [ "$BENCH_LAYOUT" = real ]; then printf '%s/srv/ftn/netmail' "$1"; else printf '%s/MAIL' "$1"; fi
}
netmail_name() {
  if [ "$BENCH_LAYOUT" = real ]; then netmail_dir "$1"; else printf 'MAIL'; fi
}
BENCH_TAG_FORMAT=${BENCH_TAG_FORMAT:-BENCH.AREA%02d}
# shellcheck disable=SC2059
area_tag() { printf "$BENCH_TAG_FORMAT" "$1"; }

# A zv system 1:100/1 at $1 with its netmail directory, INBOUND and $2 areas fed by
# 100/2 (or by the links $3, "100/2 3 4 ..."), for IMPORT.
make_import_tree() {
  local t=$1 n=$2 links=${3:-100/2} i
  rm -rf "$t"
  mkdir -p "$(netmail_dir "$t")" "$t/INBOUND"
  printf 'NET 100\r\nNODE 1:100/1\r\nMAIL %s\r\nFILES INBOUND\r\n' "$(netmail_name "$t")" >"$t/CONFIG.DOG"
  {
    printf 'Bench BBS ! Sysop\r\n'
    for ((i = 0; i < n; i++)); do
      mkdir -p "$(area_dir "$t" $i)"
      printf '%s %s %s\r\n' "$(area_name "$t" $i)" "$(area_tag $i)" "$links"
    done
  } >"$t/AREAS.BBS"
}

# The layout word gen_inbound.py takes for the order of messages in a packet.
packet_order() { if [ "$BENCH_LAYOUT" = real ]; then echo interleaved; else echo runs; fi; }

# One result line, collected by bench/all.sh into the table of figures:
#   RESULT layout name zv_seconds floor_seconds peer_seconds zv_calls_per_msg floor_calls_per_msg
#          [zv_peak_kb floor_peak_kb peer_peak_kb]
# (peer and call figures "-" where there are none).
result_line() {
  echo "RESULT $BENCH_LAYOUT $*"
}
