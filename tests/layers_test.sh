#!/usr/bin/env bash
# Fails when the top-level folders include each other in a circle, directly
# or through others (a folder's includes of itself do not count), or when
# the editor's code outside platform/ (tests and benchmarks aside) includes
# SDL or Emscripten headers.
#   tests/layers_test.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

edges=$(git ls-files -co --exclude-standard -- '*.h' '*.cpp' 2>/dev/null ||
        find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||')
pairs=$(for f in $edges; do
    case $f in */*) ;; *) continue ;; esac
    from=${f%%/*}
    sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^/"]*\)\/.*/\1/p' "$f" |
        while read -r to; do
            [ -d "$to" ] && [ "$to" != "$from" ] && echo "$from $to"
        done
done | sort -u)

echo "folder includes:"
printf '  %s\n' "${pairs//$'\n'/$'\n'  }"
# tsort names the folders of a circle and exits non-zero.
if ! printf '%s\n' "$pairs" | tsort >/dev/null; then
    echo "layers_test: the folders above include each other in a circle" >&2
    exit 1
fi
echo "layers_test: no circle between folders"

outside=$(for f in $edges; do
    case $f in platform/*|tests/*|bench/*) continue ;; esac
    grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL|emscripten)' "$f" || true
done)
if [ -n "$outside" ]; then
    printf '%s\n' "$outside" >&2
    echo "layers_test: only platform/ may include SDL or Emscripten headers" >&2
    exit 1
fi
echo "layers_test: SDL and Emscripten only in platform/"
