#!/usr/bin/env bash
# Extracts the i386 builds of the peers whose amd64 builds misread JAM bases on 64-bit
# machines (jamnntpd; crashmail beside it) into DIR, without installing them: the
# end-to-end tests look for them there (ZV_I386_PEERS, default /opt/zv-i386) and are
# skipped when they are missing. Needs root and the i386 packages of the Debian mirror.
#   tools/i386-peers.sh [DIR]
set -euo pipefail
dir=${1:-${ZV_I386_PEERS:-/opt/zv-i386}}
export DEBIAN_FRONTEND=noninteractive
had_i386=no
dpkg --print-foreign-architectures | grep -qx i386 && had_i386=yes
dpkg --add-architecture i386
if ! apt-get update -qq; then
  # No i386 packages on this mirror: the machine is left as it was, so that the other
  # apt-get runs do not ask for them.
  [ "$had_i386" = yes ] || dpkg --remove-architecture i386
  apt-get update -qq || true
  echo "no i386 packages to be had here" >&2
  exit 1
fi
apt-get install -y -qq libc6:i386 >/dev/null
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
(cd "$tmp" && apt-get download -qq jamnntpd:i386 crashmail:i386)
mkdir -p "$dir"
for deb in "$tmp"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
"$dir/usr/sbin/jamnntpd" -h >/dev/null
echo "i386 jamnntpd and crashmail in $dir"
