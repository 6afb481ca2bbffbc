#!/usr/bin/env bash
# tilepad-merge as git's merge driver: real `git merge` of two branches in
# a scratch repository, set up by `tilepad-merge --install`, one case a row
# of the table below. Each side is a level (ground, presents, bonus
# presents, enemies, optionally saved again with LF line ends) or deleted;
# a clean merge must give the files the editor saves for the expected level
# and check clean, a conflict must name the column and leave ours, marked
# conflicted.
#   merge_test.sh BUILD_DIR
set -euo pipefail
tools=$(cd "$1" && pwd)/tools
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
fail() { echo "merge_test: $*" >&2; exit 1; }
command -v git >/dev/null || fail "git is missing (dev.sh installs it)"

# Nothing of the designer's own git settings, and nothing written outside.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" GIT_CONFIG_NOSYSTEM=1
mkdir -p "$HOME"
export PATH="$tools:$PATH"

# A number line as the editor writes it: sign position, digits, blank, CR LF.
line() { if [ "$1" -lt 0 ]; then printf '%s \r\n' "$1"; else printf ' %s \r\n' "$1"; fi; }
count() { set -- $1; echo $#; }
# put NAME SPEC: the set NAME as the editor saves the level SPEC,
# "GROUND;PRESENTS;BONUS;ENEMIES[;lf]": GROUND as COLUMN:ROW words, the
# others as columns in ascending order; "lf" saves it again with LF alone.
put() {
    local name=$1 ground presents bonus enemies ends c v g
    IFS=';' read -r ground presents bonus enemies ends <<<"$2"
    : >"$name.DAT"
    for c in $(seq 1 38); do
        v=4080
        for g in $ground; do [ "${g%%:*}" = "$c" ] && v=$((${g##*:} * 16)); done
        line "$v" >>"$name.DAT"
    done
    { line "$(count "$presents")"; line "$(count "$bonus")"; for c in $presents $bonus; do line $((c * 8)); done; } >"$name.PNT"
    { line "$(count "$enemies")"; for c in $enemies; do line $((c * 8)); done; } >"$name.ENE"
    if [ "$ends" = lf ]; then sed -i 's/\r$//' "$name".*; fi
}
side() {  # side SPEC: the level's set levels/LEVEL1 becomes SPEC ("delete": removed)
    mkdir -p levels
    if [ "$1" = delete ]; then git rm -q levels/LEVEL1.*; else put levels/LEVEL1 "$1" && git add levels/LEVEL1.*; fi
    git commit -qm "$2"
}

# name | base | ours | theirs | merged level, or "ours" for a conflict | a line git's output must hold
# (base "-": the set is added on both branches.)
cases=(
"different columns|5:9;5;;|5:9 6:10;5 6;;|5:9 7:11;5;;7|5:9 6:10 7:11;5 6;;7|"
"different columns of the items file|5:9;5;;|5:9;5 6;;|5:9;5;9;|5:9;5 6;9;|"
"one side removes, the other adds|5:9 6:9;5 6;;6|5:9 6:9;6;;6|5:9 6:9;5 6 7;;|5:9 6:9;6 7;;|"
"the same column's ground|5:9;;;|5:8;;;|5:10;;;|ours|levels/LEVEL1.DAT: column 5: ours ground in row 8, theirs ground in row 10, base ground in row 9"
"the same change on both sides|5:9;;;|5:8 6:3;;;|5:8;;;2|5:8 6:3;;;2|"
"both adding presents up to 8|;1 2 3 4;;|;1 2 3 4 5 6;;|;1 2 3 4 7 8;;|;1 2 3 4 5 6 7 8;;|"
"both adding presents past 8|;1 2 3 4;;|;1 2 3 4 5 6 7;;|;1 2 3 4 8 9;;|ours|levels/LEVEL1.PNT: presents: ours 7, theirs 6, base 4: 9 after the merge (columns 1 2 3 4 5 6 7 8 9), more than 8"
"both adding enemies past 8|;;;1 2 3 4 5|;;;1 2 3 4 5 6 7|;;;1 2 3 4 5 8 9|ours|levels/LEVEL1.ENE: enemies: ours 7, theirs 7, base 5: 9 after the merge"
"a present and a bonus present brought into one column|;;;|;9;;|;;9;|ours|levels/LEVEL1.PNT: column 9: ours a present, theirs a bonus present, base neither: a present and a bonus present in one column load into one cell"
"one side deleting the set|5:9;5;;|delete|5:10;5;;|ours|CONFLICT (modify/delete): levels/LEVEL1.DAT deleted in"
"LF line ends on one side|5:9;;;|5:8;;;|5:9 6:3;;;;lf|ours|levels/LEVEL1.DAT: theirs is not a level file the editor writes: line 1: line ends are LF; the editor writes CR LF"
"added on both branches|-|3:4;3;;|20:12;;20;1|3:4 20:12;3;20;1|"
"added on both branches, the same column|-|3:4;;;|3:5;;;|ours|levels/LEVEL1.DAT: column 3: ours ground in row 4, theirs ground in row 5, base no ground"
)

n=0
for row in "${cases[@]}"; do
    IFS='|' read -r what base ours theirs merged message <<<"$row"
    n=$((n + 1))
    repo="$work/repo$n"
    mkdir "$repo" && cd "$repo"
    git init -q -b main . && git config user.email designer@example.com && git config user.name Designer
    # A setting that would store CR LF as LF: the driver's -text keeps the bytes.
    git config core.autocrlf input
    tilepad-merge --install >"$work/install.txt" || fail "$what: --install"
    grep -qx 'git config merge.tilepad.driver "tilepad-merge %O %A %B %P"' "$work/install.txt" ||
        { cat "$work/install.txt"; fail "$what: --install did not name the driver as on PATH"; }
    git add .gitattributes && git commit -qm attributes
    [ "$base" = - ] || side "$base" base
    git checkout -q -b ours && side "$ours" ours
    git checkout -q main && git checkout -q -b theirs && side "$theirs" theirs
    git checkout -q ours
    mkdir -p ../want$n/levels && (cd ../want$n && rm -f levels/LEVEL1.* && { [ "$ours" = delete ] || put levels/LEVEL1 "$ours"; })
    code=0
    git merge -q --no-edit theirs >"$work/merge.txt" 2>&1 || code=$?
    if [ "$merged" = ours ]; then
        [ "$code" -ne 0 ] || { cat "$work/merge.txt"; fail "$what: git merged cleanly"; }
        grep -qF -- "$message" "$work/merge.txt" || { cat "$work/merge.txt"; fail "$what: git's output lacks: $message"; }
        [ -n "$(git diff --name-only --diff-filter=U)" ] || fail "$what: nothing is marked conflicted"
        # A file only one side changed is git's own clean merge; a file
        # the driver found in conflict stays ours, which loads.
        if [ "$ours" != delete ]; then
            for f in $(git diff --name-only --diff-filter=U); do
                cmp -s "../want$n/$f" "$f" || fail "$what: $f is not ours after the conflict"
                "$tools/tilepad-render" --text "$f" >/dev/null || fail "$what: ours of $f does not load"
            done
        fi
    else
        [ "$code" -eq 0 ] || { cat "$work/merge.txt"; fail "$what: git merge gave $code"; }
        (cd ../want$n && rm -f levels/LEVEL1.* && put levels/LEVEL1 "$merged")
        for f in DAT PNT ENE; do
            cmp "../want$n/levels/LEVEL1.$f" "levels/LEVEL1.$f" || fail "$what: LEVEL1.$f is not what the editor saves for the merge"
        done
        "$tools/tilepad-check" levels/ >"$work/check.txt" || { cat "$work/check.txt"; fail "$what: the merge does not check"; }
        [ -z "$(git status --porcelain)" ] || { git status; fail "$what: the merge left changes or files behind"; }
    fi
    cd "$work"
done

# Called by hand: a wrong call, a file that is not a level file, a FIFO.
cd "$work"
put B ";;;" && put O "4:5;;;" && put T "4:6;;;"
code=0; tilepad-merge B.DAT O.DAT >out.txt 2>&1 || code=$?
[ "$code" -eq 2 ] && grep -q "^tilepad-merge: BASE, OURS, THEIRS and PATH are needed, 2 given" out.txt || { cat out.txt; fail "a wrong call"; }
code=0; tilepad-merge B.DAT O.DAT T.DAT notes.txt >out.txt 2>&1 || code=$?
[ "$code" -eq 2 ] && grep -q "^notes.txt: not a file of a level file set" out.txt || { cat out.txt; fail "a PATH that is no level file"; }
mkfifo fifo
code=0; tilepad-merge B.DAT O.DAT fifo LEVEL1.DAT >out.txt 2>&1 || code=$?
[ "$code" -eq 2 ] && grep -q "theirs (fifo): not a regular file" out.txt || { cat out.txt; fail "a FIFO"; }
cp O.DAT O.keep
printf 'abc\r\nxyz\r\n' >G.DAT
code=0; tilepad-merge B.DAT O.DAT G.DAT LEVEL1.DAT >out.txt 2>&1 || code=$?
[ "$code" -eq 1 ] && grep -q '^LEVEL1.DAT: theirs is not a level file the editor writes: line 1: text "abc" is no number line' out.txt ||
    { cat out.txt; fail "garbage"; }
cmp -s O.DAT O.keep || fail "a conflict changed ours"
code=0; tilepad-merge B.DAT O.DAT O.DAT level1.dat >out.txt 2>&1 || code=$?
[ "$code" -eq 0 ] && cmp -s O.DAT O.keep || { cat out.txt; fail "ours against ours"; }
[ -z "$(ls -A "$work" | grep '^\.tilepad-merge' || true)" ] || fail "a temporary was left behind"
echo "merge_test: level files merge through git as levels"
