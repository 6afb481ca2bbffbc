#!/usr/bin/env bash
# The programs that need no display (the checker, the renderer through the
# headless host) link neither SDL nor X11: those stay with the window host.
#   tests/display_libraries_test.sh PROGRAM...
set -euo pipefail
status=0
for program in "$@"; do
    needed=$(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
    if bad=$(grep -iE '^lib(SDL|X11|xcb|Xext|wayland)' <<<"$needed"); then
        echo "display_libraries_test: $(basename "$program") links ${bad//$'\n'/ }" >&2
        status=1
    fi
done
[ $status -eq 0 ] && echo "display_libraries_test: $# programs link no display library"
exit $status
