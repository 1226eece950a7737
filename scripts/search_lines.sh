#!/bin/sh
# Writes tests/regression/lines/: what the default run of SOLVER prints for
# every regression instance. Run it after a change that is meant to change
# the search, and say in the commit why the lines moved.
#   scripts/search_lines.sh build/tolvamex
set -eu
solver=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/tests/regression/lines"
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$root"/tests/regression/instances/*; do
  name=$(basename "$f")
  (cd "$work" && "$solver" "$f" > "$out/$name.out")
done
