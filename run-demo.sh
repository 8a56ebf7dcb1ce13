#!/usr/bin/env bash
# Builds zv and runs the main job on the sample system in sample/: a copy of the two
# sample nodes is made under sample/work/, so the shipped files stay as they are.
set -euo pipefail
cd "$(dirname "$0")"
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZV_TESTS=OFF >/dev/null
if ! out=$(cmake --build build-release 2>&1); then echo "$out"; exit 1; fi
zv=$PWD/build-release/zv
rm -rf sample/work
mkdir -p sample/work
cp -r sample/node1 sample/node2 sample/work/

echo "== node 1:100/1: set the high water marks of its areas"
(cd sample/work/node1 && "$zv" SETMARK TECHTALK 2 CHATTER 0 && "$zv" HIMARK techtalk)
