#!/usr/bin/env bash
# The glyph tables' build step refuses fonts that would give two characters
# one picture, and names the two codes.
#   make_glyphs_test.sh MAKE_GLYPHS UNIFONT.hex
set -euo pipefail
make_glyphs=$1
unifont=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A PSF1 font of 256 glyphs with a Unicode table: glyph 1 stands for │
# (U+2502), glyph 2 for ║ (U+2551), both drawn as one single vertical line.
font() {
    printf '\066\004\002\010'
    printf '\000%.0s' $(seq 8)
    printf '\030%.0s' $(seq 16)
    printf '\000%.0s' $(seq $(( (256 - 3) * 8 )))
    printf '\377\377'
    printf '\002\045\377\377'
    printf '\121\045\377\377'
    printf '\377\377%.0s' $(seq 253)
}
font >"$work/alike.psf"

if "$make_glyphs" "$unifont" "$work/out.cpp" "$work/alike.psf" 2>"$work/err"; then
    echo "make_glyphs accepted a font that draws 179 and 186 alike" >&2
    exit 1
fi
grep -q "codes 179 and 186 share one glyph at 8 x 8" "$work/err" || { cat "$work/err" >&2; exit 1; }

# Nothing is written for a refused table, so no build goes on with it.
test ! -e "$work/out.cpp" || { echo "make_glyphs wrote a refused table" >&2; exit 1; }
echo "make_glyphs: a font that draws 179 and 186 alike is refused"
