#!/usr/bin/env bash
# Fails when the top-level folders include each other in a circle, directly
# or through others (a folder's includes of itself do not count), when the
# hosts' folders inside platform/ do, when platform/shared/ includes a host's
# folder, or when code outside the hosts that need them includes SDL or
# Emscripten headers (SDL: platform/window and the key model's positions in
# platform/shared; Emscripten: platform/web; tests and benchmarks aside), or
# when the terminal host (platform/terminal) reaches SDL through any header it
# includes, or includes another host's folder.
#   tests/layers_test.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

files=$(git ls-files -co --exclude-standard -- '*.h' '*.cpp' 2>/dev/null ||
        find . -name '*.h' -o -name '*.cpp' | sed 's|^\./||')

# Prints "FROM TO" for each include of one folder by another; $1 is the depth
# of the folders compared (1: top-level folders, 2: platform's subfolders).
folder_pairs() {
    local depth=$1 prefix=$2
    for f in $files; do
        case $f in "$prefix"*/*) ;; *) continue ;; esac
        from=$(echo "$f" | cut -d/ -f1-"$depth")
        sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f" |
            while read -r inc; do
                case $inc in "$prefix"*/*) ;; *) continue ;; esac
                to=$(echo "$inc" | cut -d/ -f1-"$depth")
                [ -d "$to" ] && [ "$to" != "$from" ] && echo "$from $to"
            done
    done | sort -u
}

check_acyclic() {
    local what=$1 pairs=$2
    echo "$what includes:"
    printf '  %s\n' "${pairs//$'\n'/$'\n'  }"
    # tsort names the folders of a circle and exits non-zero.
    if ! printf '%s\n' "$pairs" | tsort >/dev/null; then
        echo "layers_test: the ${what}s above include each other in a circle" >&2
        exit 1
    fi
}

folder_includes=$(folder_pairs 1 '')
check_acyclic "folder" "$folder_includes"
host_pairs=$(folder_pairs 2 platform/)
check_acyclic "platform folder" "$host_pairs"
echo "layers_test: no circle between folders"

# Each of the editor's folders is one library (tilepad_folder_library in
# CMakeLists.txt) that links the libraries of exactly the folders it includes.
libraries=$(sed -n 's/^[[:space:]]*tilepad_folder_library(\([a-z]*\)\(.*\))/\1\2/p' CMakeLists.txt)
[ -n "$libraries" ] || { echo "layers_test: CMakeLists.txt makes no folder library" >&2; exit 1; }
while read -r folder links; do
    [ -d "$folder" ] || { echo "layers_test: a library for $folder, which is no folder" >&2; exit 1; }
    want=$(printf '%s\n' "$folder_includes" | awk -v f="$folder" '$1 == f { print "tilepad_" $2 }' | sort)
    got=$(printf '%s\n' $links | grep . | sort || true)
    if [ "$want" != "$got" ]; then
        echo "layers_test: tilepad_$folder links '${got//$'\n'/ }' but $folder/ includes '${want//$'\n'/ }'" >&2
        exit 1
    fi
done <<<"$libraries"
echo "layers_test: each editor folder is one library linking the folders it includes"

if printf '%s\n' "$host_pairs" | grep -q '^platform/shared '; then
    printf '%s\n' "$host_pairs" | grep '^platform/shared ' >&2
    echo "layers_test: platform/shared may not include a host's folder" >&2
    exit 1
fi

bad=$(for f in $files; do
    case $f in tests/*|bench/*) continue ;; esac
    case $f in
        platform/window/*) allowed='SDL' ;;
        platform/shared/*) allowed='SDL_scancode' ;;
        platform/web/*) allowed='emscripten' ;;
        *) allowed='' ;;
    esac
    { grep -HnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"](SDL|emscripten)' "$f" || true; } |
        { if [ -n "$allowed" ]; then grep -vE "[<\"]$allowed" || true; else cat; fi; }
done)
if [ -n "$bad" ]; then
    printf '%s\n' "$bad" >&2
    echo "layers_test: SDL headers belong to platform/window (SDL_scancode.h to platform/shared too), Emscripten's to platform/web" >&2
    exit 1
fi
echo "layers_test: SDL only in platform/window and platform/shared, Emscripten only in platform/web"

# The terminal host runs where there is no display: none of what it includes,
# followed through the tree's headers, names SDL.
seen=" "
queue=$(for f in $files; do case $f in platform/terminal/*) echo "$f" ;; esac; done)
while [ -n "$queue" ]; do
    next=""
    for f in $queue; do
        case $seen in *" $f "*) continue ;; esac
        seen="$seen$f "
        [ -f "$f" ] || continue
        if grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]SDL' "$f"; then
            echo "layers_test: $f includes SDL and the terminal host includes it" >&2
            exit 1
        fi
        next="$next $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$f")"
    done
    queue=$next
done
if printf '%s\n' "$host_pairs" | grep -E '^platform/terminal platform/(window|web|headless)$' >&2; then
    echo "layers_test: platform/terminal may include only platform/shared of platform's folders" >&2
    exit 1
fi
echo "layers_test: the terminal host reaches no SDL header and no other host"
