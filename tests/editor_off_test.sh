#!/usr/bin/env bash
# A game's CI builds tilepad-check and tilepad-merge alone: configured with
# TILEPAD_EDITOR=OFF where neither SDL2 nor X11, libpng, zlib or the fonts can
# be found, it builds, links none of them, installs the two tools and their
# manual pages alone and checks level sets as the full build's checker does.
#   tests/editor_off_test.sh SOURCE_DIR SCRATCH_DIR FULL_BUILDS_CHECK CXX_COMPILER [CMAKE_ARGS...]
set -euo pipefail
src=$1
scratch=$2
full_check=$3
cxx=$4
shift 4
fail() { echo "editor_off_test: $*" >&2; exit 1; }

rm -rf "$scratch"
mkdir -p "$scratch/empty"
# pkg-config finds no package at all, and the fonts are nowhere.
PKG_CONFIG_LIBDIR=$scratch/empty PKG_CONFIG_PATH='' \
cmake -S "$src" -B "$scratch/build" -DTILEPAD_EDITOR=OFF -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_DISABLE_FIND_PACKAGE_PNG=ON -DCMAKE_DISABLE_FIND_PACKAGE_ZLIB=ON \
    -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON -DCMAKE_DISABLE_FIND_PACKAGE_X11=ON \
    -DTILEPAD_UNIFONT="$scratch/empty/none.hex" -DTILEPAD_FONTS8="$scratch/empty/none.psf.gz" \
    "$@" >"$scratch/configure.log" 2>&1 || { cat "$scratch/configure.log" >&2; fail "configure"; }
cmake --build "$scratch/build" -j 2 >"$scratch/build.log" 2>&1 || { tail -n 40 "$scratch/build.log" >&2; fail "build"; }
check=$scratch/build/tools/tilepad-check
[ -x "$check" ] || fail "no tilepad-check built"
[ -x "$scratch/build/tools/tilepad-merge" ] || fail "no tilepad-merge built"
for editor_part in tilepad tools/tilepad-render tools/tilepad-replay; do
    [ ! -e "$scratch/build/$editor_part" ] || fail "$editor_part was built too"
done
cmake --install "$scratch/build" --prefix "$scratch/root" >/dev/null
[ "$(cd "$scratch/root" && find . -type f | sort)" = "$(printf './bin/tilepad-check\n./bin/tilepad-merge\n./share/man/man1/tilepad-check.1\n./share/man/man1/tilepad-merge.1')" ] ||
    fail "the install holds $(cd "$scratch/root" && find . -type f)"
for tool in "$check" "$scratch/build/tools/tilepad-merge"; do
    needed=$(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if grep -iE 'sdl|x11|xcb|png|libz' <<<"$needed" >&2; then
        fail "$(basename "$tool") links the libraries above"
    fi
done

# It checks as the full build's checker does: a clean set, one with LF
# line ends and a count that does not match its lines.
mkdir "$scratch/sets"
cd "$scratch/sets"
printf '0\r\n' >LEVEL1.DAT
for i in $(seq 1 38); do printf '0\r\n'; done >LEVEL1.PNT
printf '0\r\n0\r\n' >LEVEL1.ENE
printf '3\n1\n' >LEVEL2.DAT
for i in $(seq 1 38); do printf '5\n'; done >LEVEL2.PNT
printf '0\n0\n' >LEVEL2.ENE
"$check" --version | grep -q '^tilepad-check (TILEPAD) ' || fail "--version"
for args in "." "--json ." "--strict LEVEL1"; do
    # shellcheck disable=SC2086
    want=$("$full_check" $args 2>&1; echo "exit $?")
    # shellcheck disable=SC2086
    got=$("$check" $args 2>&1; echo "exit $?")
    [ "$got" = "$want" ] || fail "tilepad-check $args gave
$got
where the full build's gives
$want"
done
cd /
rm -rf "$scratch"
echo "editor_off_test: tilepad-check built and ran without SDL2, X11, libpng, zlib and the fonts"
