#!/usr/bin/env bash
# After every other test (a fixture's cleanup): the tests' home holds nothing
# but the test state folder and empty folders. Anything else is a
# test, or a program it ran, writing where a user's own files would be.
# It also fails when a test runs without that home (a gtest binary left out
# of tilepad_test_environment, say), as ctest lists them.
#   tests/test_home_check.sh TEST_HOME TEST_STATE_DIR BUILD_DIR CTEST
set -euo pipefail
home=$1
state=$2
without=$(cd "$3" && "$4" --show-only=json-v1 | HOME_WANTED="HOME=$home" /usr/bin/python3 -c '
import json, os, sys
for test in json.load(sys.stdin)["tests"]:
    props = {p["name"]: p["value"] for p in test.get("properties", [])}
    if os.environ["HOME_WANTED"] not in props.get("ENVIRONMENT", []) and "FIXTURES_SETUP" not in props \
            and "FIXTURES_CLEANUP" not in props:
        print(test["name"])
')
if [ -n "$without" ]; then
    echo "test_home_check: these tests run with the real home:" >&2
    printf '%s\n' "$without" | sed 's/^/  /' >&2
    exit 1
fi
[ -d "$home" ] || { echo "test_home_check: no test ran in $home"; exit 0; }
# Files, links, sockets: anything but a folder (an empty folder holds nothing).
written=$(find "$home" -mindepth 1 -path "$state" -prune -o ! -type d -print)
if [ -n "$written" ]; then
    echo "test_home_check: the tests wrote outside the test state folder $state:" >&2
    printf '%s\n' "$written" | sed 's/^/  /' >&2
    exit 1
fi
echo "test_home_check: nothing in $home outside $state"
