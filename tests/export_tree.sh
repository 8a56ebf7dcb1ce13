#!/usr/bin/env bash
# EXPORT on a copy of the sample system, in both output forms: netmail messages by
# default and packets with -o. The packets are then tossed by an independent tosser
# (crashmail, when it is installed), which must file every message and refuse none.
#
#   tests/export_tree.sh path/to/zv
set -euo pipefail
zv=$(realpath "$1")
src="$(cd "$(dirname "$0")/.." && pwd)/sample/node1"
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
at() { dd of="$1" bs=1 seek="$2" conv=notrunc status=none; }
# put_msg FILE FROM ORIG_NET ORIG_NODE ATTRIBUTE TEXT
put_msg() {
  head -c 190 /dev/zero >"$1"
  printf '%s' "$2" | at "$1" 0
  printf 'All' | at "$1" 36
  printf 'Far news' | at "$1" 72
  printf '22 Dec 26 01:45:39' | at "$1" 144
  le16 "$4" | at "$1" 168
  le16 "$3" | at "$1" 172
  le16 "$5" | at "$1" 186
  printf '%b' "$6" >>"$1"
}

# The sample node 1:100/1 with TECHTALK also linked to 100/3, and a message that came
# from 100/3 (in transit: it carries SEEN-BY and PATH lines).
mkdir -p "$T/base"
cp -r "$src" "$T/base/node1"
printf 'Lakeside BBS ! Ada Lovelace\r\nTECH TECHTALK 100/2 100/3\r\nCHAT CHATTER 100/2\r\n' \
  >"$T/base/node1/AREAS.BBS"
put_msg "$T/base/node1/TECH/4.MSG" "Far User" 100 3 0 \
  'Hello from far away\r--- Other\r * Origin: Far away (1:100/3)\rSEEN-BY: 100/3\r\001PATH: 100/3\r'
cp -r "$T/base" "$T/net"
cp -r "$T/base" "$T/pkt"

# Netmail output: TECHTALK 2 and 3 go to both nodes, 4 only to 100/2; CHATTER 2 to 100/2.
out=$(cd "$T/net/node1" && SEADOG=. "$zv" EXPORT) || fail "netmail EXPORT ended with $?"
grep -q 'created 6 outbound messages' <<<"$out" || fail "netmail output: $out"
[ "$(find "$T/net/node1/MAIL" -name '*.MSG' | wc -l)" -eq 6 ] || fail "want 6 netmail messages"
far=$(grep -l 'Hello from far away' "$T/net/node1/MAIL"/*.MSG) || fail "no netmail copy of TECHTALK 4"
[ "$(wc -l <<<"$far")" -eq 1 ] || fail "TECHTALK 4 went out more than once"
tr '\r' '\n' <"$far" | grep -q '^SEEN-BY: 100/1 2 3 $' || fail "SEEN-BY of the forwarded copy"
tr '\r' '\n' <"$far" | grep -qa $'^\001PATH: 100/3 1 $' || fail "PATH of the forwarded copy"
tr '\r' '\n' <"$T/net/node1/TECH/4.MSG" | grep -q '^SEEN-BY: 100/1 2 3 $' || fail "stored SEEN-BY"

# Packet output: one packet per node; a second run finds nothing new.
out=$(cd "$T/pkt/node1" && SEADOG=. "$zv" EXPORT -o OUTBOUND) || fail "packet EXPORT ended with $?"
grep -q 'created 6 outbound messages' <<<"$out" || fail "packet output: $out"
for p in 00640002.OUT 00640003.OUT; do
  [ -f "$T/pkt/node1/OUTBOUND/$p" ] || fail "no packet $p"
  [ "$(tail -c 2 "$T/pkt/node1/OUTBOUND/$p" | od -An -tx1 | tr -d ' \n')" = 0000 ] || fail "$p has no terminator"
done
before=$(cat "$T/pkt/node1/OUTBOUND"/*.OUT | cksum)
out=$(cd "$T/pkt/node1" && SEADOG=. "$zv" EXPORT -o OUTBOUND) || fail "second EXPORT ended with $?"
grep -q "No messages to process in message area 'TECHTALK'" <<<"$out" || fail "second run: $out"
[ "$(cat "$T/pkt/node1/OUTBOUND"/*.OUT | cksum)" = "$before" ] || fail "second run changed the packets"

if ! command -v crashmail >/dev/null; then
  echo "crashmail not installed: the packets were not tossed by a peer"
  exit 0
fi
peer=$T/peer
mkdir -p "$peer"/{inb,outb,tmp,msg/TECHTALK,msg/CHATTER,msg/BAD,msg/NETMAIL}
cp "$T/pkt/node1/OUTBOUND/00640002.OUT" "$peer/inb/00640002.pkt"
cat >"$peer/crashmail.prefs" <<PREFS
SYSOP "Peer Sysop"
LOGFILE "$peer/crashmail.log"
LOGLEVEL 3
DUPEFILE "$peer/dupes" 200
DUPEMODE BAD
INBOUND "$peer/inb"
OUTBOUND "$peer/outb"
TEMPDIR "$peer/tmp"
CREATEPKTDIR "$peer/tmp"
PACKETDIR "$peer/outb"
STATSFILE "$peer/stats"
DEFAULTZONE 1
AKA 1:100/2
DOMAIN "FidoNet"
NODE 1:100/1 "" ""
NETMAIL "NETMAIL" 1:100/2 MSG "$peer/msg/NETMAIL"
AREA "BAD" 1:100/2 MSG "$peer/msg/BAD"
AREA "TECHTALK" 1:100/2 MSG "$peer/msg/TECHTALK"
EXPORT %1:100/1
AREA "CHATTER" 1:100/2 MSG "$peer/msg/CHATTER"
EXPORT %1:100/1
PREFS
log=$(crashmail SETTINGS "$peer/crashmail.prefs" TOSS 2>&1) || fail "crashmail: $log"
grep -q 'Imported messages: *4 ' <<<"$log" || fail "crashmail did not import 4 messages: $log"
grep -q 'Bad messages: *0 ' <<<"$log" || fail "crashmail refused messages: $log"
[ "$(find "$peer/msg/TECHTALK" -type f -name '*.msg' | wc -l)" -eq 3 ] || fail "TECHTALK at the peer"
[ "$(find "$peer/msg/CHATTER" -type f -name '*.msg' | wc -l)" -eq 1 ] || fail "CHATTER at the peer"
[ -z "$(find "$peer/msg/BAD" -type f)" ] || fail "the peer filed bad messages"
echo "ok"
