#!/usr/bin/env bash
# After every other test (a fixture's cleanup): the tests' home holds nothing
# but the test state folder and empty folders. Anything else is a
# test, or a program it ran, writing where a user's own files would be.
#   tests/test_home_check.sh TEST_HOME TEST_STATE_DIR
set -euo pipefail
home=$1
state=$2
[ -d "$home" ] || { echo "test_home_check: no test ran in $home"; exit 0; }
# Files, links, sockets: anything but a folder (an empty folder holds nothing).
written=$(find "$home" -mindepth 1 -path "$state" -prune -o ! -type d -print)
if [ -n "$written" ]; then
    echo "test_home_check: the tests wrote outside the test state folder $state:" >&2
    printf '%s\n' "$written" | sed 's/^/  /' >&2
    exit 1
fi
echo "test_home_check: nothing in $home outside $state"
