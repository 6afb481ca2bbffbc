#!/usr/bin/env bash
# The editor in a terminal that shows sixel images (xterm as a VT340, on a
# private X server): after a few keys its picture in the terminal window is
# the headless editor's picture after the same keys, pixel for pixel at the
# whole scale the terminal allows; then q gives the terminal back.
#   tests/terminal/terminal_image_test.sh TILEPAD TILEPAD-REPLAY
set -euo pipefail
bin=$(readlink -f "$1")
replay=$(readlink -f "$2")
# ImageMagick's own convert and compare (package imagemagick), never another
# program of that name earlier on PATH.
convert=/usr/bin/convert
compare=/usr/bin/compare
for tool in Xvfb xterm xdotool xwd $convert $compare; do
    command -v "$tool" >/dev/null || { echo "terminal_image: $tool is missing (dev.sh test installs it)" >&2; exit 1; }
done
work=$(mktemp -d /tmp/tilepad-terminal-image.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

display=""
for n in $(seq 140 190); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$n" ] && { display=":$n"; break; }
done
[ -n "$display" ] || { echo "terminal_image: no X server" >&2; exit 1; }
export DISPLAY=$display

columns=100 rows=40
# The editor reads no display from xterm's environment: the terminal is its host.
DISPLAY=$display xterm -ti vt340 -xrm 'XTerm*allowWindowOps: true' -xrm 'XTerm*numColorRegisters: 256' \
    -geometry ${columns}x${rows} -fa Monospace -fs 10 \
    -e sh -c "stty -a >stty.before; env -u DISPLAY '$bin' --terminal; echo \$? >exit.code; stty -a >stty.after; sleep 60" &
pids+=($!)
win=""
for _ in $(seq 100); do
    win=$(xdotool search --class xterm 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
done
[ -n "$win" ] || { echo "terminal_image: no xterm window" >&2; exit 1; }
sleep 1.5

# No window manager: the keyboard goes where the pointer is (xterm takes
# no synthetic events).
xdotool mousemove --window "$win" 50 50
typed=()
# Types the keys into the terminal and compares its window with the
# headless editor's picture after every key typed so far.
type_and_compare() {
    local what=$1 width=$2 height=$3; shift 3
    for k in "$@"; do
        xdotool key "$k"
        typed+=("$k")
        sleep 0.15
    done
    sleep 0.5
    xwd -id "$win" -silent | "$convert" xwd:- shot.png
    {
        for k in "${typed[@]}"; do
            case $k in space) k=Space ;; Return) k=Enter ;; esac
            printf 'press %s\nidle 20\nrelease %s\nidle 20\n' "$k" "$k"
        done
        echo "idle 200"
    } >keys.script
    "$replay" keys.script --png want.png >/dev/null
    # xterm's window: a 1-pixel border and 2 pixels inside it around the cells.
    local shot_w shot_h
    read -r shot_w shot_h < <(identify -format '%w %h\n' shot.png)
    local cell_w=$(((shot_w - 6) / columns)) cell_h=$(((shot_h - 6) / rows))
    local sx=$((columns * cell_w / width)) sy=$(((rows - 1) * cell_h / height))
    local scale=$((sx < sy ? sx : sy))
    local image_columns=$(((width * scale + cell_w - 1) / cell_w)) image_rows=$(((height * scale + cell_h - 1) / cell_h))
    local x=$((3 + (columns - image_columns) / 2 * cell_w)) y=$((3 + (rows - image_rows) / 2 * cell_h))
    echo "terminal_image: $what: cells ${cell_w}x${cell_h}, scale $scale, picture at +$x+$y"
    "$convert" shot.png -crop "$((width * scale))x$((height * scale))+$x+$y" +repage got.png
    "$convert" want.png -filter point -resize "$((scale * 100))%" want_scaled.png
    # Sixel gives colours in percent: 170 arrives as 171.
    local differ
    differ=$("$compare" -metric AE -fuzz 1% got.png want_scaled.png diff.png 2>&1 || true)
    if [ "$differ" != "0" ]; then
        cp shot.png got.png want_scaled.png diff.png /tmp/ 2>/dev/null || true
        echo "terminal_image: $what: $differ pixels differ from the editor's picture (shot in /tmp/shot.png)" >&2
        exit 1
    fi
}

type_and_compare "the level" 320 200 p Right Right e Down Down space Right b Down Right
type_and_compare "the raw data view" 640 480 r
type_and_compare "the level again" 320 200 Return Left p

xdotool key q
for _ in $(seq 50); do [ -s exit.code ] && break; sleep 0.1; done
[ "$(cat exit.code 2>/dev/null)" = 0 ] || { echo "terminal_image: q did not end the editor with 0" >&2; exit 1; }
cmp -s <(sed 1d stty.before) <(sed 1d stty.after) || { echo "terminal_image: terminal modes differ" >&2; exit 1; }
echo "terminal_image: the terminal shows the editor's picture pixel for pixel"
