#!/usr/bin/env bash
# Netmail carried by binkd after PACK: three systems on this machine, 1:100/1, 1:100/2
# and 1:100/3, each with its own binkd. 100/3 packs a netmail for 100/2, which it can
# only reach through 100/1; binkd carries it to 100/1, whose IMPORT keeps it in
# transit. 100/1 then exports with -r (a private reply becomes netmail, a new echomail
# message a netmail copy) and PACK puts all of it, with a crash netmail of its sysop,
# into the outbound; binkd carries it to 100/2, whose IMPORT stores each once.
set -euo pipefail
zv=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
. "$here/binkd_nodes.bash"
need_tools binkd python3
work=$(mktemp -d /tmp/zv-netmail.XXXXXX)
work=$(cd "$work" && pwd -P)
unset SEADOG
cleanup() {
  stop_all_binkd
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM
fail() {
  echo "FAIL: $*"
  show_binkd_logs
  exit 1
}

PYTHONPATH=$here python3 -c "import fido, sys; fido.binkd_netmail_nodes(sys.argv[1])" "$work"
write_confs() {
  write_binkd_conf 1 "$work/node1/INBOUND" "$work/node1/OUTBOUND" 2 3
  write_binkd_conf 2 "$work/node2/INBOUND" "$work/node2/OUTBOUND" 1
  write_binkd_conf 3 "$work/node3/INBOUND" "$work/node3/OUTBOUND" 1
}
pick_ports 1 2 3 || fail "no free ports"
write_confs
start_binkd_moving 1 || fail "binkd of node 1 does not listen"
start_binkd_moving 2 || fail "binkd of node 2 does not listen"

subjects() {  # the subjects of a directory's messages, one a line
  local m
  for m in "$1"/*.MSG; do
    [ -e "$m" ] || continue
    head -c 144 "$m" | tail -c 72 | tr -d '\0'
    echo
  done
}

# System 3 packs its netmail for 100/2 into 100/1's packet; its binkd delivers it.
cd "$work/node3"
"$zv" PACK AREAS.BBS -o OUTBOUND >pack.txt || { cat pack.txt; fail "PACK on 100/3 ended with $?"; }
[ -s OUTBOUND/00640001.out ] || { cat pack.txt; ls -la OUTBOUND; fail "no packet for 100/1 on 100/3"; }
start_binkd_moving 3 || fail "binkd of node 3 does not listen"
delivered() { ls "$work/node1/INBOUND/"*.[pP][kK][tT] >/dev/null 2>&1 && [ ! -e "$work/node3/OUTBOUND/00640001.out" ]; }
wait_for 600 delivered || fail "binkd did not carry 100/3's packet to 100/1"
stop_binkd 3

# System 1: the transit netmail is stored, EXPORT -r writes its netmail, PACK packs.
cd "$work/node1"
"$zv" IMPORT AREAS.BBS >import.txt || { cat import.txt; fail "IMPORT on 100/1 ended with $?"; }
"$zv" EXPORT AREAS.BBS -r >export.txt || { cat export.txt; fail "EXPORT on 100/1 ended with $?"; }
"$zv" PACK AREAS.BBS -o OUTBOUND >pack.txt || { cat pack.txt; fail "PACK on 100/1 ended with $?"; }
[ -s OUTBOUND/00640002.cut ] || { cat pack.txt; ls -la OUTBOUND; fail "no crash packet for 100/2"; }
[ -s OUTBOUND/00640002.out ] || { cat pack.txt; ls -la OUTBOUND; fail "no packet for 100/2"; }
# A second PACK finds nothing new: every packed message is marked Sent.
"$zv" PACK AREAS.BBS -o OUTBOUND >pack2.txt || fail "second PACK ended with $?"
grep -q "^Packed 0 netmail messages" pack2.txt || { cat pack2.txt; fail "the second PACK packed again"; }

sent() { [ ! -e "$work/node1/OUTBOUND/00640002.out" ] && [ ! -e "$work/node1/OUTBOUND/00640002.cut" ]; }
wait_for 600 sent || fail "binkd did not send 100/1's packets"
stop_all_binkd

# System 2 stores each netmail once, and the echomail in its area.
cd "$work/node2"
set +e
"$zv" IMPORT AREAS.BBS >import.txt
rc=$?
set -e
[ $rc -eq 1 ] || { cat import.txt; fail "IMPORT on 100/2 ended with $rc, not 1 (echomail filed)"; }
got=$(subjects MAIL | sort)
want=$(printf '%s\n' "Crash from Ada" "Re: Question" "Transit from Cy" | sort)
[ "$got" = "$want" ] || { cat import.txt; fail "100/2's netmail is [$got], want [$want]"; }
[ "$(subjects TECH)" = "Hello echo" ] || fail "100/2's TECH holds [$(subjects TECH)]"
grep -qa $'\x01Via 1:100/1 ' MAIL/*.MSG || fail "no Via line of 100/1 in the netmail"
for m in MAIL/*.MSG; do
  if head -c 144 "$m" | tail -c 72 | grep -qa "Transit from Cy"; then
    grep -qa $'\x01Via 1:100/3 ' "$m" || fail "the transit netmail has no Via line of 100/3"
  fi
done
echo "ok"
