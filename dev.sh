#!/usr/bin/env bash
# Set-up, build, run and test TILEPAD on a Debian machine.
#   ./dev.sh run [ARGS]   install what building and running needs, build the
#                   editor and its tools, start the editor with ARGS (tilepad
#                   --help lists them) in the folder dev.sh was called from
#   ./dev.sh test   install what the tests need too, build everything, run
#                   every test
#   ./dev.sh web    build the browser version into build-web/site
#   ./dev.sh web --serve   ... and serve it on 127.0.0.1
set -euo pipefail
# Where the editor runs (and saves its levels) for ./dev.sh run: see
# docs/deliberate.md, U8.
CALLER_DIR=$PWD
cd "$(dirname "$0")"

# The editor and its tools: compiler, build tools, SDL2, libpng, the fonts.
RUN_PACKAGES=(g++ cmake make pkg-config libsdl2-dev libpng-dev unifont console-setup-linux)
# The browser version besides: Emscripten.
WEB_PACKAGES=(emscripten)
# The tests and benchmarks besides: GoogleTest, Google Benchmark, the X
# server and tools of the end-to-end tests (setxkbmap for other layouts),
# clang for the fuzz targets, Chromium and Selenium for the browser tests,
# tmux and xterm (sixel images) for the terminal's, ImageMagick to compare
# its pictures, git for the merge driver's and the diff's tests,
# desktop-file-utils to check the installed desktop entry.
TEST_PACKAGES=(libgtest-dev libbenchmark-dev xvfb xdotool x11-apps x11-xkb-utils openbox libx11-dev
               libxtst-dev clang-16 libclang-rt-16-dev chromium chromium-driver python3-selenium tmux xterm
               imagemagick git desktop-file-utils)
BUILD=${TILEPAD_BUILD_DIR:-build}
WEB_BUILD=${TILEPAD_WEB_BUILD_DIR:-$BUILD-web}
JOBS=$(nproc 2>/dev/null || echo 2)
# ON for ./dev.sh test: every compiler warning is an error there.
WERROR=OFF

install_missing() {
    local missing=()
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "dev.sh: installing ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        if command -v sudo >/dev/null 2>&1 && sudo -n true 2>/dev/null; then
            sudo=(sudo)
        else
            echo "dev.sh: these Debian packages are missing: ${missing[*]}" >&2
            echo "dev.sh: install them as root: apt-get install ${missing[*]}" >&2
            exit 1
        fi
    fi
    if ! "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"; then
        "${sudo[@]}" apt-get update -q
        "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}" || {
            echo "dev.sh: could not install ${missing[*]}; install them by hand and try again" >&2
            exit 1
        }
    fi
}

build() {
    local dir=$1; shift
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILEPAD_WERROR="$WERROR" "$@" >/dev/null
    cmake --build "$dir" -j "$JOBS"
}

# The browser version: the native build (configured with the options given)
# makes the glyph tables, Emscripten the rest. Debian's Emscripten needs
# Debian's node modules for its optimiser.
build_web() {
    cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILEPAD_WERROR="$WERROR" "$@" >/dev/null
    cmake --build "$BUILD" --target glyph_tables >/dev/null
    export NODE_PATH=/usr/share/nodejs
    emcmake cmake -S . -B "$WEB_BUILD" -DCMAKE_BUILD_TYPE=Release -DTILEPAD_WERROR="$WERROR" \
        -DTILEPAD_GLYPH_TABLES="$PWD/$BUILD/generated/cp437_glyphs.cpp" >/dev/null
    cmake --build "$WEB_BUILD" -j "$JOBS"
}

case "${1:-}" in
    run)
        install_missing "${RUN_PACKAGES[@]}"
        build "$BUILD" -DTILEPAD_TESTS=OFF -DTILEPAD_BENCH=OFF
        editor="$PWD/$BUILD/tilepad"
        case $BUILD in /*) editor="$BUILD/tilepad" ;; esac
        shift
        cd "$CALLER_DIR"
        exec "$editor" "$@"
        ;;
    web)
        install_missing "${RUN_PACKAGES[@]}" "${WEB_PACKAGES[@]}"
        build_web -DTILEPAD_TESTS=OFF -DTILEPAD_BENCH=OFF
        echo "dev.sh: the web version is in $WEB_BUILD/site (static files for any web server)"
        if [ "${2:-}" = "--serve" ]; then
            port=${TILEPAD_WEB_PORT:-8037}
            echo "dev.sh: serving it at http://127.0.0.1:$port/ (Ctrl-C ends)"
            exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$WEB_BUILD/site"
        fi
        ;;
    test)
        install_missing "${RUN_PACKAGES[@]}" "${WEB_PACKAGES[@]}" "${TEST_PACKAGES[@]}"
        # Warnings are errors here, so CI stays warning-free; a flaky test is
        # mended, never run twice. See docs/deliberate.md, B5.
        WERROR=ON
        build_web -DTILEPAD_TESTS=ON -DTILEPAD_BENCH=ON
        build "$BUILD" -DTILEPAD_TESTS=ON -DTILEPAD_BENCH=ON -DTILEPAD_WEB_SITE="$PWD/$WEB_BUILD/site"
        (cd "$BUILD" && ctest --output-on-failure -j "$JOBS")
        # The fuzz targets for their bounded time, under the sanitizers.
        tests/fuzz/run_fuzzers.sh "${TILEPAD_FUZZ_SECONDS:-60}"
        # The same suite under AddressSanitizer and UndefinedBehaviorSanitizer.
        build "$BUILD-sanitize" -DTILEPAD_SANITIZE=ON -DTILEPAD_BENCH=OFF
        (cd "$BUILD-sanitize" && ctest --output-on-failure -j "$JOBS")
        ;;
    *)
        echo "usage: ./dev.sh run [ARGS] | ./dev.sh test | ./dev.sh web [--serve]" >&2
        exit 2
        ;;
esac
