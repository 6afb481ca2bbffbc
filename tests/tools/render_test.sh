#!/usr/bin/env bash
# tilepad-render draws what the editor shows right after loading a set: for
# hand-made sets, its picture is compared pixel for pixel (byte for byte, from
# the same PNG writer) with the replay tool's picture after loading the set.
#   render_test.sh BUILD_DIR
set -euo pipefail
tools=$(cd "$1" && pwd)/tools
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

lines() { for v in "$@"; do printf ' %s \r\n' "$v"; done; }
ground() {  # 38 values, column 1 first
    lines "$@"
}
no_ground() { local v=(); for _ in $(seq 38); do v+=(4080); done; echo "${v[@]}"; }

# Ground at varied heights, items above it, two items landing in one cell.
ground $(for c in $(seq 38); do echo $(( (8 + c % 4) * 16 )); done) >VARIED.DAT
lines 3 2 8 40 296 16 40 >VARIED.PNT
lines 2 120 304 >VARIED.ENE
# No ground anywhere: the items stand on the floor; one position outside the level.
ground $(no_ground) >FLOOR.DAT
lines 2 0 24 400 >FLOOR.PNT
lines 1 160 >FLOOR.ENE
# Ground in row 1 sends its column's item to row 0; ground values between rows.
ground 16 $(for c in $(seq 2 38); do echo $(( 100 + c )); done) >ROWS.DAT
lines 1 1 8 16 >ROWS.PNT
lines 0 >ROWS.ENE

for name in VARIED FLOOR ROWS; do
    "$tools/tilepad-render" "$name" --out "$name-render.png"
    # l, y, the name, Enter; Enter again ends the screen's wait; one pass draws.
    printf 'tap l\nidle 1\ntype y\ntap Enter\ntype %s\npress Enter\nidle 1\nrelease Enter\nidle 6\n' "$name" >"$name.txt"
    "$tools/tilepad-replay" "$name.txt" --png "$name-editor.png" --text "$name-editor.txt"
    grep -q . "$name-editor.txt"
    cmp "$name-render.png" "$name-editor.png" || { echo "render_test: $name differs from the editor's screen"; exit 1; }
    # Without the panel, and scaled: the cells alone, every pixel N x N.
    "$tools/tilepad-render" "$name" --out "$name-cells.png" --no-panel --scale 3 --aspect
    [ -s "$name-cells.png" ]
done

# A set the editor cannot load: its message on standard error, exit code 1.
lines 2 0 8 >SHORT.PNT
cp VARIED.DAT SHORT.DAT
lines 0 >SHORT.ENE
set +e
"$tools/tilepad-render" SHORT 2>err.txt
code=$?
set -e
[ "$code" -eq 1 ] || { echo "render_test: a short set gave exit code $code"; exit 1; }
grep -q "Input past end of file" err.txt
[ ! -e SHORT.png ]
echo "render_test: renders match the editor's screen after loading"
