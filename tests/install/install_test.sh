#!/usr/bin/env bash
# Installs the editor and its tools into a scratch root, from `cmake --install`
# and from the Debian package, and runs each program from there.
#   install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

check_tree() {  # ROOT: the files a user gets
    local root=$1
    for f in bin/tilepad bin/tilepad-replay bin/tilepad-render bin/tilepad-check bin/tilepad-merge \
             share/applications/tilepad.desktop share/icons/hicolor/scalable/apps/tilepad.svg \
             share/man/man1/tilepad.1 share/man/man1/tilepad-replay.1 share/man/man1/tilepad-render.1 \
             share/man/man1/tilepad-check.1 share/man/man1/tilepad-merge.1 share/doc/tilepad/copyright; do
        [ -e "$root/$f" ] || { echo "install_test: $root/$f is missing"; exit 1; }
    done
    desktop-file-validate "$root/share/applications/tilepad.desktop"
    man -l "$root/share/man/man1/tilepad-check.1" >/dev/null
    grep -q '^MIT License$' "$root/share/doc/tilepad/copyright"

    # Each program from the installed tree: save a level headless, render and check it.
    local work="$scratch/work-$(basename "$root")"
    mkdir -p "$work"
    printf 'press Space\nidle 2\nrelease Space\nidle 2\ntap Up\nidle 1\ntap p\nidle 1\ntap s\nidle 1\ntype LEVEL1\ntap Enter\npress Enter\nidle 3\n' >"$work/save.txt"
    (cd "$work" && "$root/bin/tilepad-replay" save.txt --state state.txt)
    grep -q '^presentsPlaced 1$' "$work/state.txt"
    [ "$(wc -l <"$work/LEVEL1.DAT")" -eq 38 ]
    (cd "$work" && "$root/bin/tilepad-render" LEVEL1 --out level1.png --scale 2)
    [ -s "$work/level1.png" ]
    (cd "$work" && "$root/bin/tilepad-check" LEVEL1 >check.txt)
    (cd "$work" && ! "$root/bin/tilepad-check" --quiet NOSUCH >/dev/null)
    # The merge driver: a level file merged with itself is the file.
    (cd "$work" && cp LEVEL1.PNT ours.PNT && "$root/bin/tilepad-merge" LEVEL1.PNT ours.PNT LEVEL1.PNT LEVEL1.PNT && cmp ours.PNT LEVEL1.PNT)
    # The editor itself: without a display it is a failed start, exit code 1.
    set +e
    (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/tilepad" </dev/null >start.txt 2>/dev/null)
    local code=$?
    set -e
    [ "$code" -eq 1 ] || { echo "install_test: tilepad without a display exited $code"; exit 1; }
    grep -q "Error during run-time initialization" "$work/start.txt"
}

# cmake --install into a scratch prefix.
cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
check_tree "$scratch/prefix"

# The Debian package, unpacked into a scratch root.
(cd "$build" && cpack -G DEB -B "$scratch/package" >/dev/null)
deb=$(ls "$scratch"/package/*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
for d in libsdl2-2.0-0 libx11-6 libpng16-16; do
    case "$depends" in *"$d"*) ;; *) echo "install_test: the package does not depend on $d ($depends)"; exit 1 ;; esac
done
dpkg-deb -x "$deb" "$scratch/root"
check_tree "$scratch/root/usr"
echo "install_test: installed from cmake --install and from $(basename "$deb"); every program ran"
