#!/usr/bin/env bash
# Builds every fuzz target with clang (libFuzzer, ASan, UBSan) in its own
# build directory and runs each for SECONDS (default 60) on a scratch copy of
# its seed corpus. Fails when a target finds a crash, a hang or a leak.
#   tests/fuzz/run_fuzzers.sh [SECONDS]
# TILEPAD_FUZZ_BUILD_DIR overrides the build directory (default build-fuzz).
set -euo pipefail

SECONDS_EACH=${1:-60}
REPO=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=${TILEPAD_FUZZ_BUILD_DIR:-$REPO/build-fuzz}
JOBS=$(nproc 2>/dev/null || echo 2)
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/tilepad-fuzz-run.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

# A clang whose C++20 library support has std::source_location (clang 15
# on) and whose libFuzzer runtime is installed; TILEPAD_FUZZ_CXX forces one.
pick_clang() {
    local probe=$SCRATCH/probe.cpp
    printf '#include <source_location>\nextern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) {\n  return static_cast<int>(std::source_location::current().line()) * 0;\n}\n' > "$probe"
    for cxx in ${TILEPAD_FUZZ_CXX:-clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++}; do
        command -v "$cxx" >/dev/null 2>&1 || continue
        if "$cxx" -std=c++20 -fsanitize=fuzzer,address,undefined "$probe" -o "$SCRATCH/probe" 2>/dev/null; then
            echo "$cxx"
            return 0
        fi
    done
    return 1
}
CXX_BIN=$(pick_clang) || {
    echo "run_fuzzers.sh: no clang with std::source_location and libFuzzer; install clang-16 libclang-rt-16-dev" >&2
    exit 1
}
CC_BIN=${CXX_BIN/clang++/clang}
echo "run_fuzzers.sh: building with $CXX_BIN"

CC=$CC_BIN CXX=$CXX_BIN cmake -S "$REPO" -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTILEPAD_FUZZ=ON -DTILEPAD_TESTS=OFF -DTILEPAD_BENCH=OFF -DTILEPAD_WERROR=ON >/dev/null
cmake --build "$BUILD" --target fuzzers -j "$JOBS"

LIST=$BUILD/tests/fuzz/fuzzers.txt
[ -s "$LIST" ] || { echo "run_fuzzers.sh: no fuzz targets in $LIST" >&2; exit 1; }

ARTIFACTS=$BUILD/fuzz-artifacts
mkdir -p "$ARTIFACTS"

status=0
while IFS=$'\t' read -r target corpus; do
    name=$(basename "$target")
    work=$SCRATCH/$name
    mkdir -p "$work"
    # The repository's corpus stays as it is; new inputs go to the copy.
    if [ -d "$corpus" ]; then cp -R "$corpus/." "$work/"; fi
    echo "run_fuzzers.sh: $name for ${SECONDS_EACH}s"
    if ! "$target" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
            -artifact_prefix="$ARTIFACTS/$name-" -print_final_stats=1 "$work"; then
        echo "run_fuzzers.sh: $name failed; the input is in $ARTIFACTS" >&2
        status=1
    fi
done < "$LIST"
exit $status
