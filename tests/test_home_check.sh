#!/usr/bin/env bash
# After every other test (a fixture's cleanup): the tests' home holds nothing
# but the test state folder and the folders above it. Anything else is a
# test, or a program it ran, writing where a user's own files would be.
#   tests/test_home_check.sh TEST_HOME TEST_STATE_DIR
set -euo pipefail
home=$1
state=$2
[ -d "$home" ] || { echo "test_home_check: no test ran in $home"; exit 0; }
written=$(find "$home" -mindepth 1 \( -path "$state" -prune \) -o \( -type d -empty \) -o -print |
          while read -r path; do
              # The folders on the way to the state folder are the test home's own.
              case $state/ in "$path"/*) [ -d "$path" ] && continue ;; esac
              echo "$path"
          done)
if [ -n "$written" ]; then
    echo "test_home_check: the tests wrote outside the test state folder $state:" >&2
    printf '  %s\n' $written >&2
    exit 1
fi
echo "test_home_check: nothing in $home outside $state"
