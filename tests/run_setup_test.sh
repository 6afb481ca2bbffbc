#!/usr/bin/env bash
# ./dev.sh run's promise: its packages hold no test tool, library or second
# compiler, and the editor's build configures without GoogleTest and Google
# Benchmark.
#   tests/run_setup_test.sh SOURCE_DIR SCRATCH_DIR
set -euo pipefail
src=$1
scratch=$2

# The words of one of dev.sh's package lists.
package_list() {
    awk -v name="$1" '$0 ~ "^" name "=\\(" { on = 1 } on { print; if (/\)/) exit }' "$src/dev.sh" |
        sed -e "s/^$1=(//" -e 's/).*//' -e 's/#.*//'
}
packages=$(package_list RUN_PACKAGES)
[ -n "$packages" ] || { echo "run_setup_test: no RUN_PACKAGES in dev.sh" >&2; exit 1; }
others=" $(package_list TEST_PACKAGES | tr -s ' \n' ' ') $(package_list WEB_PACKAGES | tr -s ' \n' ' ') "
[ "$others" != "    " ] || { echo "run_setup_test: no TEST_PACKAGES in dev.sh" >&2; exit 1; }
for p in $packages; do
    case $others in *" $p "*)
        echo "run_setup_test: ./dev.sh run would install $p, which only the tests or the web build need" >&2
        exit 1
        ;;
    esac
    case $p in
        clang*|llvm*|libclang*|libgtest*|googletest|libbenchmark*|xvfb|xdotool|x11-apps|x11-xkb-utils|openbox|libxtst*|emscripten|chromium*|python3-selenium|tmux|xterm|imagemagick*|git)
            echo "run_setup_test: ./dev.sh run would install $p" >&2
            exit 1
            ;;
    esac
done

rm -rf "$scratch"
cmake -S "$src" -B "$scratch" -DTILEPAD_TESTS=OFF -DTILEPAD_BENCH=OFF \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
    -Wno-dev >/dev/null 2>"$scratch.log" || { cat "$scratch.log" >&2; exit 1; }
rm -rf "$scratch" "$scratch.log"
echo "run_setup_test: the editor's build needs no test package"
