#!/usr/bin/env bash
# The full soak: a million main-loop passes of random keys, screens and
# prompts included, under AddressSanitizer and UndefinedBehaviorSanitizer.
#   tests/soak/run_full_soak.sh [PASSES] [SEED]
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD=${TILEPAD_BUILD_DIR:-build-sanitize}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTILEPAD_SANITIZE=ON -DTILEPAD_BENCH=OFF >/dev/null
cmake --build "$BUILD" -j "$(nproc)" --target tilepad_soak
ASAN_OPTIONS=detect_leaks=1 "$BUILD/tests/tilepad_soak" --passes "${1:-1000000}" --seed "${2:-$RANDOM}"
