#!/usr/bin/env bash
# Makes sure the Debian packages a script needs are installed.
#   tools/need-packages.sh package[:file] ...
# A package counts as there when the file (a command name, or an absolute path) is;
# without one, when dpkg knows the package as installed. Missing packages are installed
# with apt-get when this runs as root; otherwise the script prints the command to run
# and fails.
set -euo pipefail
missing=()
for want in "$@"; do
  pkg=${want%%:*}
  probe=${want#*:}
  if [ "$probe" != "$want" ]; then
    if [ "${probe#/}" != "$probe" ]; then [ -e "$probe" ] && continue
    else command -v "$probe" >/dev/null 2>&1 && continue
    fi
  elif dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'ok installed'; then
    continue
  fi
  missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${missing[@]}" >/dev/null
else
  echo "Please install first: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
