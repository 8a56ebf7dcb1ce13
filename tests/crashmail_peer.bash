# Sourced by the end-to-end scripts that run Debian's crashmail as a peer (not a test of
# its own: CTest runs tests/*.sh only).
#
# crashmail_prefs DIR AKA LINK AREA_DIR [LINE...]: crashmail's settings in DIR/prefs for
# the system AKA, which knows LINK (no password) and keeps its TECHTALK area, linked to
# LINK, in AREA_DIR; its inbound, outbound, packet and scratch directories under DIR.
# Each LINE is added at the end.
crashmail_prefs() {
  local dir=$1 aka=$2 link=$3 area=$4 line
  shift 4
  mkdir -p "$dir"/{inbound,outbound,tmp,pkt,NETMAIL,BAD}
  {
    cat <<PREFS
SYSOP "Sysop"
LOGFILE "$dir/log"
LOGLEVEL 3
DUPEFILE "$dir/dupes" 2000
DEFAULTZONE 1
INBOUND "$dir/inbound"
OUTBOUND "$dir/outbound"
TEMPDIR "$dir/tmp"
CREATEPKTDIR "$dir/pkt"
PACKETDIR "$dir/pkt"
STATSFILE "$dir/stats"
AKA $aka
DOMAIN "fidonet"
NODE $link "" ""
NETMAIL "NETMAIL" $aka MSG "$dir/NETMAIL"
AREA "BAD" $aka MSG "$dir/BAD"
AREA "TECHTALK" $aka MSG "$area"
EXPORT %$link
PREFS
    for line in "$@"; do echo "$line"; done
  } >"$dir/prefs"
}

# crashmail_in DIR WORDS...: crashmail (or crashmaint) with DIR's settings, its output
# added to $work/crashmail.txt; the script's `fail` when it ends with an error.
crashmail_in() {
  local dir=$1
  shift
  (cd "$dir" && "$@" SETTINGS "$dir/prefs" >>"$work/crashmail.txt" 2>&1) || fail "$* ended with $?"
}
# zv_in DIR OUTPUT EXPECTED-EXIT-CODE WORDS...: $zv run in DIR, its output in
# $work/OUTPUT; the script's `fail` on another exit code.
zv_in() {
  local dir=$1 out=$2 want=$3 rc=0
  shift 3
  (cd "$dir" && "$zv" "$@" >"$work/$out") || rc=$?
  [ "$rc" -eq "$want" ] || fail "zv $* ended with $rc, not $want"
}

# carry_outbound OUTBOUND DEST KEY: plays the mailer for one crashmail outbound: its loose
# packets (*.out) are moved and the files its flow files (*.?lo) name are copied into DEST
# as KEY1.PKT, KEY2.PKT, ...; the flow files go. Prints how many files were carried.
carry_outbound() {
  local out=$1 dest=$2 key=$3 n=0 f line
  for f in "$out"/*.out; do
    [ -e "$f" ] || continue
    n=$((n + 1))
    mv "$f" "$dest/$key$n.PKT"
  done
  for f in "$out"/*.?lo; do
    [ -e "$f" ] || continue
    while read -r line; do
      n=$((n + 1))
      cp "${line#[\^#~]}" "$dest/$key$n.PKT"
    done <"$f"
    rm -f "$f"
  done
  echo "$n"
}
