#!/usr/bin/env bash
# The level tools called as a game's build and a designer call them at a
# shell: tilepad-check on globs, folders and a set saved again with LF line
# ends (--fix, then clean; --json read by Python's json), every tool's --help
# against its man page, wrong calls, tilepad-render's sheet and text pictures
# of a small set made by a replayed session, and the text picture as git
# diff's textconv.
#   tools_calls_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
tools=$(cd "$1" && pwd)/tools
man=$(cd "$2" && pwd)/man
work=$(mktemp -d)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
cd "$work"
fail() { echo "tools_calls_test: $*" >&2; exit 1; }
# expect CODE OUTFILE COMMAND...: runs it, standard output to OUTFILE, errors to OUTFILE.err
expect() {
    local want=$1 out=$2 code=0
    shift 2
    "$@" >"$out" 2>"$out.err" || code=$?
    [ "$code" -eq "$want" ] || { cat "$out" "$out.err" >&2; fail "$* gave exit code $code, not $want"; }
}

# ---- a small game: levels saved by the editor through replayed sessions ----
mkdir -p game/levels/extra
# Ground in columns 1 and 2 of row 9 and 3 and 4 of row 10, a present on the
# first, an enemy on the second; each Space a plain tap.
{
    for _ in 1 2 3 4 5 6 7 8; do printf 'tap Down\nidle 1\n'; done
    printf 'tap Space\ntap Right\nidle 1\ntap Space\ntap Up\nidle 1\ntap p\nidle 1\n'
    printf 'tap Right\nidle 1\ntap Down\nidle 1\ntap Down\nidle 1\ntap Space\ntap Right\nidle 1\ntap Space\n'
    printf 'tap Up\nidle 1\ntap e\nidle 1\n'
    printf 'tap s\nidle 1\ntype hills\ntap Enter\npress Enter\nidle 3\n'
} >hills.txt
(cd game/levels && "$tools/tilepad-replay" ../../hills.txt)
[ -f game/levels/HILLS.DAT ] || fail "the replayed session saved no HILLS set"
# An empty level, and one in the subfolder with a present in a column without ground.
printf 'tap s\nidle 1\ntype flat\ntap Enter\npress Enter\nidle 3\n' >flat.txt
(cd game/levels && "$tools/tilepad-replay" ../../flat.txt)
printf 'tap Right\nidle 1\ntap p\nidle 1\ntap s\nidle 1\ntype floor\ntap Enter\npress Enter\nidle 3\n' >floor.txt
(cd game/levels/extra && "$tools/tilepad-replay" ../../../floor.txt)

# ---- the text picture: a replayed tap Space placed the ground -----------------
expect 0 hills.text "$tools/tilepad-render" --text game/levels/hills
cat >hills.want <<'EOF'
level game/levels/HILLS: presents 1, bonus presents 0, enemies 1
   ----+----1----+----2----+----3----+---
 1 ......................................
 2 ......................................
 3 ......................................
 4 ......................................
 5 ......................................
 6 ......................................
 7 ......................................
 8 .p....................................
 9 ##.e..................................
10 ..##..................................
11 ......................................
12 ......................................
EOF
diff hills.want hills.text || fail "the text picture of HILLS differs"
expect 0 pnt.text "$tools/tilepad-render" --text game/levels/hills.pnt
grep -qx '   \.p\.\{36\}' pnt.text || { cat pnt.text; fail "the items file alone shows no present in column 2"; }

# ---- tilepad-check: globs, files, folders --------------------------------------
expect 0 out "$tools/tilepad-check" game/levels/*.DAT
[ "$(cat out)" = "2 sets checked: 0 with errors, 0 with warnings only" ] || { cat out; fail "a glob of .DAT files"; }
expect 0 out "$tools/tilepad-check" game/levels/*.*
[ "$(tail -n1 out)" = "2 sets checked: 0 with errors, 0 with warnings only" ] || { cat out; fail "a glob of every file"; }
# The editor's own save of an item in a column without ground: a warning.
expect 0 out "$tools/tilepad-check" -r game/
grep -qx 'game/levels/extra/FLOOR.PNT:3: warning: present in column 2 stands on the floor in row 12: the column has no ground; place ground under it' out ||
    { cat out; fail "a folder with -r"; }
[ "$(tail -n1 out)" = "3 sets checked: 0 with errors, 1 with warnings only" ] || { cat out; fail "the summary of -r"; }
expect 1 out "$tools/tilepad-check" --strict -r game/
expect 1 out "$tools/tilepad-check" -Werror game/levels/extra
expect 1 out "$tools/tilepad-check" game
grep -q '^game: error: no level file sets (-r looks into subfolders)$' out || { cat out; fail "a folder without sets"; }
expect 2 out "$tools/tilepad-check" nosuchdir/
[ "$(head -n1 out)" = "nosuchdir/: error: no such file or folder" ] || { cat out; fail "a missing folder"; }
# A set whose .DAT was deleted: a glob of .DAT files no longer names it.
cp -r game/levels torn && rm torn/FLAT.DAT
expect 1 out "$tools/tilepad-check" torn/*.DAT
grep -qx "torn/FLAT.DAT: error: File not found: the set's ground file is missing; the editor does not load this set" out ||
    { cat out; fail "a glob of .DAT files passes a set without its .DAT"; }
# Garbage is an error, whatever the exit code without --strict.
cp game/levels/FLAT.* . && printf 'abc\r\nxyz\r\n' >FLAT.PNT
expect 1 out "$tools/tilepad-check" FLAT
grep -q '^FLAT.PNT:1: error: text "abc\\r\\n" is no number' out || { cat out; fail "garbage"; }
# 40 bytes as from /dev/urandom, fixed so the test always sees the same.
printf '\x8f\x11q\xd4\x03\x9c\r\xee\x01Z\n\xb7\xc2\x19>\xfa\x80\x07\x95\x13\xa1\xde\x04`\xcc\x0e\xf0\x92\x1b\x7f\xe9\x16\xab\x02\xd8\x8e\x15\xbe\x06\x9a' >FLAT.PNT
[ "$(wc -c <FLAT.PNT)" -eq 40 ] || fail "the random bytes are not 40"
expect 1 out "$tools/tilepad-check" FLAT
grep -q '^FLAT.PNT:1: error: byte 0x8F is no text: this is not a level file' out || { cat out; fail "random bytes"; }
rm FLAT.*

# ---- a set saved again with LF line ends ---------------------------------------
cp -r game/levels lf
for f in lf/HILLS.*; do sed -i 's/\r$//' "$f"; done
sed -i -e 's/\r$//' -e '3s/$/\r/' lf/FLAT.DAT   # a mix: line 3 CR LF, the others LF
sed -i 's/\r$//' lf/FLAT.PNT
expect 1 out "$tools/tilepad-check" lf
cat >lf.want <<'EOF'
lf/FLAT.DAT:1: error: line ends are a mix of CR LF and LF; the editor writes CR LF (tilepad-check --fix rewrites them)
lf/FLAT.PNT:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)
lf/HILLS.DAT:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)
lf/HILLS.PNT:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)
lf/HILLS.ENE:1: error: line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)
2 sets checked: 2 with errors, 0 with warnings only
EOF
diff lf.want out || fail "LF line ends are not one finding a file"

# --json, read by Python's json module.
expect 2 out.json "$tools/tilepad-check" --json lf game/levels/HILLS.DAT GONE game/levels/extra
/usr/bin/python3 - out.json <<'EOF' || fail "--json"
import json, sys
doc = json.load(open(sys.argv[1]))
sets = {s["name"]: s for s in doc["sets"]}
assert list(sets) == ["lf/FLAT", "lf/HILLS", "game/levels/HILLS", "game/levels/extra/FLOOR"], list(sets)
assert doc["checked"] == 4 and doc["with_errors"] == 2 and doc["with_warnings_only"] == 1, doc
assert doc["missing"] == ["GONE"], doc
assert sets["lf/HILLS"]["files"] == ["lf/HILLS.DAT", "lf/HILLS.PNT", "lf/HILLS.ENE"]
assert sets["lf/HILLS"]["verdict"] == "errors"
assert sets["lf/HILLS"]["findings"][0] == {"file": "lf/HILLS.DAT", "line": 1, "severity": "error",
    "message": "line ends are LF; the editor writes CR LF (tilepad-check --fix rewrites them)"}
assert sets["game/levels/HILLS"]["verdict"] == "clean" and sets["game/levels/HILLS"]["findings"] == []
floor = sets["game/levels/extra/FLOOR"]
assert floor["verdict"] == "warnings" and floor["findings"][0]["severity"] == "warning", floor
EOF

# --fix: all three files CR LF again, byte for byte what the editor wrote.
expect 0 out "$tools/tilepad-check" --fix lf/hills.ene lf/FLAT
[ "$(tail -n1 out)" = "2 sets checked: 0 with errors, 0 with warnings only, 2 fixed" ] || { cat out; fail "--fix"; }
for f in HILLS.DAT HILLS.PNT HILLS.ENE FLAT.DAT FLAT.PNT FLAT.ENE; do
    cmp "game/levels/$f" "lf/$f" || fail "--fix made $f other than the editor wrote it"
done
expect 0 out "$tools/tilepad-check" lf
[ "$(cat out)" = "2 sets checked: 0 with errors, 0 with warnings only" ] || { cat out; fail "a fixed set is not clean"; }
[ -z "$(ls -A lf | grep '^\.' || true)" ] || fail "--fix left a journal or temporary"

# ---- every tool's --help, --version and wrong calls ------------------------------
for tool in tilepad-check tilepad-render tilepad-replay tilepad-merge; do
    expect 0 help.txt "$tools/$tool" --help
    [ ! -s help.txt.err ] || fail "$tool --help wrote to standard error"
    head -n1 help.txt | grep -q "^usage: $tool " || fail "$tool --help starts without its usage"
    # Every option of the help is in the man page (as roff spells it).
    for option in $(grep -o -- '--[a-z-]*' help.txt | sort -u); do
        grep -qF -- "$(echo "$option" | sed 's/-/\\-/g')" "$man/$tool.1" || fail "$man/$tool.1 does not mention $option"
    done
    expect 0 version.txt "$tools/$tool" --version
    grep -q "^$tool (TILEPAD) [0-9]" version.txt || fail "$tool --version"
    expect 2 wrong.txt "$tools/$tool" --no-such-option
    [ ! -s wrong.txt ] || fail "$tool wrote a wrong call to standard output"
    grep -q "^$tool: unknown option --no-such-option$" wrong.txt.err || fail "$tool does not say what is wrong"
    grep -q "^usage: $tool " wrong.txt.err || fail "$tool gives no usage after a wrong call"
done
expect 2 out "$tools/tilepad-render" --scale 17 game/levels/HILLS
grep -q 'from 1 to 16, not "17"' out.err || { cat out.err; fail "--scale 17 does not give the range"; }
expect 2 out "$tools/tilepad-replay"
grep -q 'no SCRIPT given' out.err || fail "tilepad-replay without a script"

# ---- tilepad-render: the path it wrote, named as stored; the sheet ---------------
expect 0 out "$tools/tilepad-render" game/levels/hills
[ "$(cat out)" = "game/levels/HILLS.png" ] && [ -s game/levels/HILLS.png ] || { cat out; fail "the default output"; }
[ ! -e game/levels/hills.png ] || fail "an output named in the case typed"
expect 0 out "$tools/tilepad-render" --sheet sheet.png -r game/levels
[ "$(cat out)" = "sheet.png" ] || fail "the sheet's path"
# Three levels in a row: 8 + 3 x (304 + 8) wide, 8 + 10 + 184 + 8 high. In the
# second (HILLS, after FLAT), ground (colour 7) in column 1, row 9, the present (4) above
# it, and the label's white text above the tile.
/usr/bin/python3 - sheet.png <<'EOF' || fail "the sheet's picture"
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
assert data[:8] == b"\x89PNG\r\n\x1a\n"
pos, idat = 8, b""
while pos < len(data):
    length, kind = struct.unpack(">I4s", data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + length]
    if kind == b"IHDR":
        width, height, depth, colour = struct.unpack(">IIBB", body[:10])
    elif kind == b"IDAT":
        idat += body
    pos += 12 + length
assert (width, height, depth, colour) == (944, 210, 8, 2), (width, height, depth, colour)
raw, stride, rows, prev = zlib.decompress(idat), width * 3, [], bytearray(width * 3)
for y in range(height):
    f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
    for i in range(stride):
        a = line[i - 3] if i >= 3 else 0
        b, c = prev[i], prev[i - 3] if i >= 3 else 0
        p = a + b - c
        pred = [0, a, b, (a + b) // 2, a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c][f]
        line[i] = (line[i] + pred) & 255
    rows.append(line)
    prev = line
px = lambda x, y: tuple(rows[y][x * 3:x * 3 + 3])
tile_x, tile_y = 8 + 312, 8 + 10  # HILLS: the second, after FLAT
assert px(tile_x + 3, tile_y + (9 - 1) * 16 + 5) == (170, 170, 170), px(tile_x + 3, tile_y + 8 * 16 + 5)
assert px(tile_x + 8 + 3, tile_y + (8 - 1) * 16 + 5) == (170, 0, 0)
assert px(tile_x + 3, tile_y + 5) == (0, 0, 0)
assert any(px(x, y) == (255, 255, 255) for x in range(8, 8 + 40) for y in range(8, 16)), "no label"
EOF

# ---- git diff shows a level's change as its text picture ----------------------------
if command -v git >/dev/null; then
    mkdir repo && cd repo
    git init -q . && git config user.email t@example.com && git config user.name t
    printf '*.DAT diff=tilepad\n*.PNT diff=tilepad\n*.ENE diff=tilepad\n' >.gitattributes
    git config diff.tilepad.textconv "tp() { '$tools/tilepad-render' --text \"\$1\" || true; }; tp"
    cp ../game/levels/HILLS.* .
    git add . && git commit -qm levels
    # The designer moves the present one row down the hill: ground of column 2 to row 10.
    printf 'tap l\nidle 1\ntype y\ntap Enter\ntype hills\ntap Enter\npress Enter\nidle 1\nrelease Enter\nidle 3\n' >load.txt
    printf 'tap Right\nidle 1\n' >>load.txt
    for _ in 1 2 3 4 5 6 7 8 9; do printf 'tap Down\nidle 1\n' >>load.txt; done
    printf 'tap Space\ntap Up\nidle 1\ntap p\nidle 1\ntap s\nidle 1\ntype hills\ntap Enter\npress Enter\nidle 3\n' >>load.txt
    "$tools/tilepad-replay" load.txt
    rm load.txt
    git diff HILLS.DAT >../diff.txt
    # A file that does not load still diffs, as its message.
    printf ' 2 \r\n 0 \r\n 16 \r\n' >HILLS.PNT
    git diff HILLS.PNT >../broken.txt 2>/dev/null || fail "git diff of an items file that does not load"
    grep -qx '+items file: does not load: Input past end of file' ../broken.txt || { cat ../broken.txt; fail "the broken file's text"; }
    cd ..
    grep -qx -- '- 9 ##\.\{36\}' diff.txt && grep -qx -- '+ 9 #\.\{37\}' diff.txt && grep -qx -- '+10 \.###\.\{34\}' diff.txt ||
        { cat diff.txt; fail "git diff does not show the ground's change as its picture"; }
fi
echo "tools_calls_test: the tools work as called at a shell"
