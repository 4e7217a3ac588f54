#!/usr/bin/env bash
# Set-up, a release build, and the demo: examples/ copied to a scratch directory and run
# there, so the tree stays clean; the scratch directory goes when the demo ends.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
build="$top/build"
cmake -S "$top" -B "$build" >/dev/null
cmake --build "$build" -j"$(nproc)" --target tovel tovel_launcher
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp -r "$top/examples/." "$scratch/"
cd "$scratch"
TOVEL="$scratch" "$build/tovel" demo
echo
echo "---- tovel.log ----"
cat "$scratch/tovel.log"
