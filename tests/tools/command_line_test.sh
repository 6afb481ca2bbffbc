#!/usr/bin/env bash
# The command line of tilepad and tilepad-replay as a designer or a script
# uses it: --help and --version without a window, usage errors, a set opened
# at start, unsaved work kept at the end (never in the level folder) and
# brought back with --recover, list and N.
#   command_line_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
tilepad=$build/tilepad
replay=$build/tools/tilepad-replay
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_STATE_HOME=$work/state
mkdir "$work/levels"
cd "$work/levels"
fail() { echo "command_line_test: $*" >&2; exit 1; }

# --help: usage, keys and options on standard output, exit 0, no display needed.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tilepad" --help) || fail "--help exit $?"
for text in "usage: tilepad [--terminal] [LEVEL]" "Keys:" "Options:" "--recover list" "q           quit"; do
    grep -qF -- "$text" <<<"$out" || fail "--help lacks '$text'"
done
[ "$(env -u DISPLAY "$tilepad" --version)" = "tilepad 1.0.0" ] || fail "--version"
# Unknown options: the reason and the usage on standard error, exit 2, nothing on standard output.
for args in "--bogus" "-x" "A B" "--recover 0" "--recover LEVEL1"; do
    set +e
    # shellcheck disable=SC2086
    env -u DISPLAY "$tilepad" $args >out.txt 2>err.txt
    code=$?
    set -e
    [ $code -eq 2 ] || fail "'$args' gave exit $code"
    [ ! -s out.txt ] || fail "'$args' wrote to standard output"
    grep -q "^tilepad: " err.txt && grep -q "^usage: tilepad" err.txt || fail "'$args': $(cat err.txt)"
done
rm -f out.txt err.txt

# Nothing kept yet.
set +e
"$replay" /dev/null --recover 2>err.txt
code=$?
set -e
[ $code -eq 1 ] && grep -q "no copy of unsaved work" err.txt || fail "--recover without a copy: $code $(cat err.txt)"
[ "$("$replay" /dev/null --recover list)" = "No copies of unsaved work in $XDG_STATE_HOME/tilepad." ] || fail "empty list"

# A level built and saved as LEVEL1, then a present more, and the script ends
# (the window closed): the copy is kept and standard error says how to get it back.
cat >build.txt <<'KEYS'
idle 3
press Space
idle 3
release Space
idle 3
tap Right
idle 1
tap p
idle 1
tap s
idle 1
type level1
tap Enter
idle 3
press Enter
release Enter
idle 6
tap Right
idle 1
tap p
idle 3
KEYS
"$replay" build.txt --state built.txt 2>err.txt
grep -q '^tilepad-replay: the level was not saved; "tilepad --recover 1" brings it back' err.txt || fail "no word of the copy: $(cat err.txt)"
[ "$(ls)" = "$(printf 'LEVEL1.DAT\nLEVEL1.ENE\nLEVEL1.PNT\nbuild.txt\nbuilt.txt\nerr.txt')" ] || fail "the level folder holds $(ls)"
copies=$(ls "$XDG_STATE_HOME/tilepad")
[ "$(wc -l <<<"$copies")" -eq 1 ] || fail "copies: $copies"
[ "$(stat -c %a "$XDG_STATE_HOME/tilepad")" = 700 ] && [ "$(stat -c %a "$XDG_STATE_HOME/tilepad/$copies")" = 600 ] ||
    fail "modes of the folder and the copy"
list=$("$replay" /dev/null --recover list)
grep -qE "^  1  [0-9-]+ [0-9:]+ [A-Z+0-9-]+  LEVEL1  in $work/levels: 1 ground, 2 presents, 0 bonus presents, 0 enemies$" <<<"$list" ||
    fail "list: $list"

# The set opened at start is the saved one; --recover brings the unsaved one
# back, cells, counts and cursor as they were.
"$replay" /dev/null LEVEL1 --state opened.txt 2>/dev/null
grep -q "^presentsPlaced 1$" opened.txt || fail "LEVEL1 at start: $(cat opened.txt)"
"$replay" /dev/null --recover --state recovered.txt 2>err.txt
diff <(grep -v '^running' built.txt) <(grep -v '^running' recovered.txt) >/dev/null || fail "recovered: $(diff built.txt recovered.txt)"
"$replay" /dev/null --recover 1 --state again.txt 2>/dev/null
cmp -s recovered.txt again.txt || fail "--recover 1 differs from --recover"
# The recovered run continued the same copy: still one.
[ "$(ls "$XDG_STATE_HOME/tilepad" | wc -l)" -eq 1 ] || fail "a second copy after recovering"
set +e
"$replay" /dev/null --recover 2 2>err.txt
code=$?
set -e
[ $code -eq 1 ] && grep -q "there is no copy 2" err.txt || fail "--recover 2 of 1: $code $(cat err.txt)"

# The copy is newer than LEVEL1's files: opening LEVEL1 says so (the title
# too, tests/scenario), and the copy's file as the hint printed it recovers it.
"$replay" /dev/null LEVEL1 2>err.txt
grep -qE "^tilepad-replay: an unsaved copy of LEVEL1 from [0-9]{2}:[0-9]{2} is kept: tilepad --recover 1$" err.txt ||
    fail "no word of the newer copy: $(cat err.txt)"
"$replay" /dev/null --recover "$XDG_STATE_HOME/tilepad/kept-1.level" --state by-path.txt 2>/dev/null ||
    fail "--recover PATH"
cmp -s recovered.txt by-path.txt || fail "--recover PATH differs from --recover"
"$replay" /dev/null --recover ../state/tilepad/kept-1.level --state by-name.txt 2>/dev/null || fail "--recover a relative PATH"
cmp -s recovered.txt by-name.txt || fail "--recover a relative PATH differs from --recover"
# Saved after the copy (another run loads LEVEL1, places, saves): the copy
# stays, marked in the list, and opening LEVEL1 says nothing of it.
sleep 1.1
printf 'idle 3\ntap e\nidle 1\ntap s\nidle 1\ntype level1\ntap Enter\nidle 3\n' >resave.txt
"$replay" resave.txt LEVEL1 2>/dev/null
list=$("$replay" /dev/null --recover list)
grep -qE "^  1  .*LEVEL1  in $work/levels: .*; LEVEL1 was saved after this copy$" <<<"$list" || fail "stale list: $list"
"$replay" /dev/null LEVEL1 2>err.txt
[ ! -s err.txt ] || fail "an older copy offered as newer: $(cat err.txt)"
# A copy that cannot be read is listed with its path, never skipped.
printf 'tilepad-kept-level 9\n' >"$XDG_STATE_HOME/tilepad/kept-7.level"
list=$("$replay" /dev/null --recover list)
grep -qF "  7  cannot be read: $XDG_STATE_HOME/tilepad/kept-7.level (another format version (9))" <<<"$list" || fail "unreadable: $list"
set +e
"$replay" /dev/null --recover 7 2>err.txt
code=$?
set -e
[ $code -eq 1 ] && grep -qF "copy 7 cannot be read: $XDG_STATE_HOME/tilepad/kept-7.level (another format version (9))" err.txt ||
    fail "--recover of an unreadable copy: $code $(cat err.txt)"
[ -f "$XDG_STATE_HOME/tilepad/kept-7.level" ] || fail "the unreadable copy went"
rm "$XDG_STATE_HOME/tilepad/kept-7.level"

printf 'idle 3\ntap p\nidle 3\ntap q\nidle 3\n' >place.txt
# Quick runs that keep the same work leave one copy of it, not one each;
# a run with other work keeps its own.
for _ in 1 2 3 4 5; do XDG_STATE_HOME=$work/quick "$replay" place.txt 2>/dev/null; done
printf 'idle 3\ntap e\nidle 3\ntap q\nidle 3\n' >enemy.txt
XDG_STATE_HOME=$work/quick "$replay" enemy.txt 2>/dev/null
list=$(XDG_STATE_HOME=$work/quick "$replay" /dev/null --recover list)
[ "$(wc -l <<<"$list")" -eq 2 ] && grep -q ": 0 ground, 0 presents, 0 bonus presents, 1 enemy$" <<<"$list" &&
    grep -q ": 0 ground, 1 present, 0 bonus presents, 0 enemies$" <<<"$list" || fail "quick runs left: $list"

# A state folder where no copy can be kept: said at the start (and in the
# title, tests/scenario) with the reason, again at the end; the run goes on
# and q asks nothing. A read-only file system and a full disk need a mount of
# their own (a private mount namespace), a regular file and a link do not.
printf 'idle 3\ntap p\nidle 3\ntap q\nidle 3\n' >place.txt
mkdir -p "$work/bad/link-target" "$work/bad/ro" "$work/bad/full" "$work/bad/owner/tilepad"
echo x >"$work/bad/file"
mkdir -p "$work/bad/linked"; ln -s "$work/bad/link-target" "$work/bad/linked/tilepad"
mkdir -p "$work/bad/fifo"; mkfifo "$work/bad/fifo/tilepad"
cases=("file|$work/bad/file|cannot make $work/bad/file/tilepad: Not a directory"
       "link|$work/bad/linked|$work/bad/linked/tilepad is a link, not a folder"
       "fifo|$work/bad/fifo|$work/bad/fifo/tilepad is not a folder")
if chown 65534 "$work/bad/owner/tilepad" 2>/dev/null; then
    cases+=("owner|$work/bad/owner|$work/bad/owner/tilepad is not the user's own folder")
fi
if unshare -m true 2>/dev/null; then
    cases+=("read-only|$work/bad/ro|cannot create a file in $work/bad/ro/tilepad: Read-only file system"
            "full|$work/bad/full|cannot write in $work/bad/full/tilepad: No space left on device")
fi
for entry in "${cases[@]}"; do
    IFS='|' read -r what state reason <<<"$entry"
    setup=true
    case $what in
    read-only) setup="mount -t tmpfs -o size=64k tmpfs '$state' && mkdir '$state/tilepad' && mount -o remount,ro '$state'" ;;
    full) setup="mount -t tmpfs -o size=16k tmpfs '$state' && mkdir '$state/tilepad' && (dd if=/dev/zero of='$state/fill' bs=4k count=64 2>/dev/null || true)" ;;
    esac
    wrap=(sh -c "$setup && exec \"\$0\" \"\$@\"")
    [ "$setup" = true ] || wrap=(unshare -m "${wrap[@]}")
    set +e
    XDG_STATE_HOME=$state "${wrap[@]}" "$replay" place.txt 2>err.txt
    code=$?
    set -e
    [ $code -eq 0 ] || fail "$what: exit $code $(cat err.txt)"
    grep -qxF "tilepad-replay: no copy of unsaved work can be kept: $reason" err.txt ||
        fail "$what: not said at once: $(cat err.txt)"
    grep -qxF "tilepad-replay: the level was not saved, and no copy of it could be kept: $reason" err.txt ||
        fail "$what: not said at the end: $(cat err.txt)"
    [ -z "$(ls "$work/bad/link-target")" ] || fail "$what: a copy went through the link"
done

# Saving the recovered level removes its copy.
printf 'tap s\nidle 1\ntype level1\ntap Enter\nidle 3\n' >save.txt
"$replay" save.txt --recover 2>err.txt
[ ! -s err.txt ] || fail "a saved level still reported: $(cat err.txt)"
[ -z "$(ls "$XDG_STATE_HOME/tilepad")" ] || fail "the saved level's copy stays"
[ "$(cat LEVEL1.PNT)" = "$(printf ' 2 \r\n 0 \r\n 16 \r\n 24 \r\n')" ] || fail "LEVEL1.PNT: $(od -c LEVEL1.PNT)"
echo "command_line_test: passed"
