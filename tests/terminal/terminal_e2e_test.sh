#!/usr/bin/env bash
# The editor in a text terminal, driven through tmux as a designer would use
# it (send-keys) and read off the pane (capture-pane): the panel and placed
# items, a save that loads back byte for byte, help and the raw data view,
# a terminal too small, and every end (q, the break, SIGTERM, SIGHUP, a
# crash, a lost terminal), each with the terminal given back as it was:
# its modes (stty), the main screen, the cursor, the colours; and the whole
# level view at 80 x 24 and 120 x 40 against the headless editor's after the
# same keys.
#   tests/terminal/terminal_e2e_test.sh TILEPAD TILEPAD-REPLAY [CASE...]
set -euo pipefail
bin=$(readlink -f "$1"); shift
replay=$(readlink -f "$1"); shift
here=$(cd "$(dirname "$0")" && pwd)
command -v tmux >/dev/null || { echo "terminal_e2e: tmux is missing (dev.sh test installs it)" >&2; exit 1; }

scratch=$(mktemp -d /tmp/tilepad-terminal-e2e.XXXXXX)
# A tmux server of its own for each pane, so that no pane waits for the end
# of the one before.
panes=0
sock=$scratch/tmux.0.sock
T() { tmux -S "$sock" "$@"; }
trap 'for s in "$scratch"/tmux.*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done; rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL [$case]: $*" >&2; screen | sed 's/^/  | /' >&2 || true; failures=$((failures + 1)); return 1; }

screen() { T capture-pane -p -t t 2>/dev/null; }
keys() { T send-keys -t t "$@"; }
type_text() { T send-keys -t t -l "$1"; }
# Waits until the pane shows the text (a fixed string).
wait_for() {
    for _ in $(seq 100); do
        screen | grep -qF -- "$1" && return 0
        sleep 0.05
    done
    fail "the pane never showed '$1'"
}
wait_gone() {
    for _ in $(seq 100); do
        screen | grep -qF -- "$1" || return 0
        sleep 0.05
    done
    fail "the pane still shows '$1'"
}

# A new pane of the given size running the editor in the case's folder;
# the shell around it records the terminal's modes before and after and
# the exit code, then prints a line of its own.
start() {
    local columns=${1:-80} rows=${2:-30}
    dir=$scratch/$case
    mkdir -p "$dir"
    rm -f "$dir/pid" "$dir/exit.code" "$dir/stty.before" "$dir/stty.after"
    T kill-server 2>/dev/null || true
    panes=$((panes + 1))
    sock=$scratch/tmux.$panes.sock
    T -f /dev/null new-session -d -s t -x "$columns" -y "$rows" -c "$dir" \
        "stty -a >stty.before; sh -c 'echo \$\$ >pid; exec env -u DISPLAY -u WAYLAND_DISPLAY \"$bin\" ${options-"--terminal"}'; echo \$? >exit.code; stty -a >stty.after; echo SHELL-BACK; sleep 600"
    T set-option -t t status off >/dev/null
    for _ in $(seq 100); do [ -s "$dir/pid" ] && break; sleep 0.05; done
}

# The editor ended with this exit code and the terminal is as it was.
expect_end() {
    local code=$1
    for _ in $(seq 100); do [ -s "$dir/exit.code" ] && break; sleep 0.05; done
    [ -s "$dir/exit.code" ] || { fail "the editor did not end"; return 1; }
    [ "$(cat "$dir/exit.code")" = "$code" ] || fail "exit code $(cat "$dir/exit.code"), expected $code"
    wait_for SHELL-BACK
    # (The first line holds the size, which a case may change.)
    cmp -s <(sed 1d "$dir/stty.before") <(sed 1d "$dir/stty.after") ||
        fail "terminal modes differ: $(diff "$dir/stty.before" "$dir/stty.after" | tr '\n' ' ')"
    local state
    state=$(T display -p -t t '#{alternate_on} #{cursor_flag} #{wrap_flag}')
    [ "$state" = "0 1 1" ] || fail "alternate screen, cursor, wrap: $state (expected 0 1 1)"
    # The shell's line is written in the terminal's own colours.
    T capture-pane -p -e -t t | grep -F SHELL-BACK | grep -q $'\e' && fail "colours left set: $(T capture-pane -p -e -t t | grep -F SHELL-BACK | cat -v)"
    return 0
}

# The character and the SGR foreground colour of a pane cell (row, column
# 1-based; none for the terminal's own).
cell_info() {
    # (capture-pane carries the colours on from one line to the next.)
    T capture-pane -p -e -t t | /usr/bin/python3 -c '
import re, sys
lines, row, want = sys.stdin.buffer.read().decode("utf-8").split("\n"), int(sys.argv[1]), int(sys.argv[2])
fg = None
for number, line in enumerate(lines[:row], 1):
    col = 0
    for m in re.finditer(r"\x1b\[([0-9;]*)m|([^\n])", line):
        if m.group(1) is not None:
            for p in m.group(1).split(";"):
                if p and (30 <= int(p) <= 37 or 90 <= int(p) <= 97): fg = int(p)
                if p in ("", "0", "39"): fg = None
            continue
        col += 1
        if number == row and col == want:
            print(m.group(2), fg)
            sys.exit(0)
' "$1" "$2"
}
cell() { cell_info "$1" "$2" | cut -d' ' -f1; }
cell_colour() { cell_info "$1" "$2" | cut -d' ' -f2; }

# The level's picture in an 80 x 30 pane: text row r of the 40 x 25 screen
# on pane row r + 2, text column c on pane columns 2c - 1 and 2c. Grid cell
# (x, y) covers text rows 2y + 1 and 2y + 2 in text column x + 1.
grid_row() { echo $((2 * $1 + 3)); }
grid_column() { echo $((2 * $1 + 1)); }

case_panel_and_items() {
    start
    wait_for 'p.x= 8'
    wait_for 'presetsLeft: 8'
    # The cursor marker: a small light-green block at the top left of (1, 1).
    [ "$(cell "$(grid_row 1)" "$(grid_column 1)")" = "▀" ] || fail "no cursor marker at (1, 1)"
    [ "$(cell "$(grid_row 1)" $(($(grid_column 1) + 1)))" = "▘" ] || fail "no cursor marker at (1, 1)"
    [ "$(cell_colour "$(grid_row 1)" "$(grid_column 1)")" = 92 ] || fail "the marker is not light green"
    keys Right p
    wait_for 'presetsLeft: 7'
    wait_for 'p.x= 16'
    local r c
    r=$(grid_row 1); c=$(grid_column 2)
    [ "$(cell "$r" "$c")" = "█" ] && [ "$(cell $((r + 1)) "$c")" = "█" ] || fail "no present at (2, 1)"
    [ "$(cell_colour "$r" "$c")" = 31 ] || fail "the present is not red"
    # Space places ground: the terminal sends no release, the host makes one.
    keys Right Down Space
    r=$(grid_row 2); c=$(grid_column 3)
    for _ in $(seq 40); do [ "$(cell "$r" "$c")" = "█" ] && break; sleep 0.05; done
    [ "$(cell_colour "$r" "$c")" = 37 ] || fail "no ground (light grey) at (3, 2)"
    keys q
    expect_end 0
}

case_save_loads_back() {
    start
    wait_for 'p.x= 8'
    keys Right Right p Right b Right e Down Down Down Space Right Space Right Right e
    wait_for 'enemiesLeft: 6'
    keys s
    wait_for 'Enter level name:'
    type_text 'LEVEL1'
    keys Enter
    wait_for 'p.x= 64'
    keys q
    expect_end 0
    [ -s "$dir/LEVEL1.DAT" ] && [ -s "$dir/LEVEL1.PNT" ] && [ -s "$dir/LEVEL1.ENE" ] || fail "LEVEL1 was not saved"
    # A new editor loads it and saves it under another name.
    start
    wait_for 'p.x= 8'
    keys l
    wait_for 'CONTINUE?'
    keys y Enter
    wait_for 'Enter level name:'
    type_text 'LEVEL1'
    keys Enter
    wait_for 'enemiesLeft: 6'
    wait_for 'presetsLeft: 7'
    keys s
    wait_for 'Enter level name:'
    type_text 'LEVEL2'
    keys Enter
    wait_gone 'Enter level name:'
    keys q
    expect_end 0
    for ext in DAT PNT ENE; do
        cmp "$dir/LEVEL1.$ext" "$dir/LEVEL2.$ext" || fail "LEVEL2.$ext differs from LEVEL1.$ext"
    done
}

case_help_and_raw_view() {
    start
    wait_for 'p.x= 8'
    keys F1
    wait_for 'Arrow Keys - Move cursor'
    wait_for 'Press enter to return'
    keys Enter
    wait_for 'p.x= 8'
    keys p r
    wait_for 'Press enter to return'
    # Mode 12's 80 x 30 text fills the pane: grid row 1 on pane row 1.
    [ "$(screen | sed -n 1p)" = " 4$(printf ' 0%.0s' $(seq 37))" ] || fail "raw row 1 is not the present and zeros"
    [ "$(screen | sed -n 12p)" = "$(printf ' 0%.0s' $(seq 38))" ] || fail "raw row 12 is not all zeros"
    [ "$(screen | sed -n 20p)" = "Press enter to return" ] || fail "the prompt is not on row 20"
    keys Enter
    wait_for 'presetsLeft: 7'
    keys q
    expect_end 0
}

case_break() {
    start
    wait_for 'p.x= 8'
    keys s
    wait_for 'Enter level name:'
    type_text 'AB'
    keys C-c
    wait_for 'AB*Break*'
    wait_for 'Hit any key to return to system'
    sleep 0.4
    keys x
    expect_end 1
}

case_signals() {
    local sig
    for sig in TERM HUP INT; do
        start
        wait_for 'p.x= 8'
        kill -"$sig" "$(cat "$dir/pid")"
        expect_end 1
    done
    # A crash: the handler gives the terminal back, the signal ends it.
    for sig in SEGV ABRT; do
        start
        wait_for 'p.x= 8'
        kill -"$sig" "$(cat "$dir/pid")"
        for _ in $(seq 100); do [ -s "$dir/exit.code" ] && break; sleep 0.05; done
        local code
        code=$(cat "$dir/exit.code")
        [ "$code" != 0 ] || fail "SIG$sig ended with exit code 0"
        expect_end "$code"
    done
    # A stop from outside and a continue: the shell's terminal meanwhile,
    # the editor's again after.
    start
    wait_for 'p.x= 8'
    kill -TSTP "$(cat "$dir/pid")"
    sleep 0.3
    [ "$(T display -p -t t '#{alternate_on} #{cursor_flag}')" = "0 1" ] || fail "a stopped editor keeps the terminal"
    kill -CONT "$(cat "$dir/pid")"
    wait_for 'p.x= 8'
    keys p
    wait_for 'presetsLeft: 7'
    keys q
    expect_end 0
}

case_lost_terminal() {
    start
    wait_for 'p.x= 8'
    local pid
    pid=$(cat "$dir/pid")
    T kill-pane -t t
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.05; done
    fail "the editor still runs after its terminal went away"
}

# A terminal too small says so in lines that fit it; the level view needs
# 80 x 24 (or 40 x 25, a character a text cell), the raw data view only its
# rows that hold something.
case_too_small() {
    start 20 10
    wait_for 'TILEPAD needs a'
    wait_for 'terminal of 80 x 24;'
    screen | awk -v w=20 'length($0) > w { bad = 1 } END { exit bad }' || fail "the message is wider than 20 columns"
    T resize-window -t t -x 45 -y 26
    wait_for 'p.x= 8'
    # The raw data view in 13 rows: its values and prompt without the blank
    # rows between.
    keys r
    wait_for 'terminal of 80 x 13;'
    T resize-window -t t -x 80 -y 13
    wait_for 'Press enter to return'
    [ "$(screen | sed -n 12p)" = "$(printf ' 0%.0s' $(seq 38))" ] || fail "raw row 12 is not shown"
    [ "$(screen | sed -n 13p)" = "Press enter to return" ] || fail "the prompt is not right below the values"
    keys Enter
    wait_for 'terminal of 80 x 24;'
    T resize-window -t t -x 80 -y 24
    wait_for 'p.x= 8'
    keys q
    expect_end 0
}

# Without a display and without --terminal: the terminal all the same.
case_no_display() {
    options="" start
    wait_for 'p.x= 8'
    keys p
    wait_for 'presetsLeft: 7'
    keys q
    expect_end 0
}

# The level view read off the pane (every cell's kind, the panel's values,
# the cursor marker) is the headless editor's after the same keys, in the
# smallest terminal it fits, a larger one (centred) and one with room for
# text cells of 3 x 2.
case_picture_matches_headless() {
    # Items in every row, row 12 among them, away from the panel's text
    # (which the cells under it hide, as on the screen), the cursor last on
    # an empty cell.
    local presses=() n
    repeat() { for ((n = 0; n < $2; n++)); do presses+=("$1"); done; }
    repeat Right 1; presses+=(p); repeat Right 2; presses+=(b)
    repeat Down 11; presses+=(Space); repeat Right 1; presses+=(e)
    repeat Up 3; presses+=(Space); repeat Right 30; presses+=(p)
    repeat Up 8; presses+=(e); repeat Right 3; presses+=(Space)
    repeat Down 5; presses+=(b); repeat Down 6; presses+=(e)
    repeat Left 20; presses+=(Space); repeat Up 4; presses+=(p); repeat Left 1
    local size
    for size in "80 24" "120 40" "120 50"; do
        # shellcheck disable=SC2086
        start $size
        wait_for 'p.x= 8'
        local k
        for k in "${presses[@]}"; do keys "$k"; done
        {
            for k in "${presses[@]}"; do echo "tap $k"; echo "idle 5"; done
            echo "idle 50"
        } >"$dir/keys.script"
        XDG_STATE_HOME=$dir/state HOME=$dir "$replay" --state "$dir/state.txt" "$dir/keys.script" >/dev/null 2>"$dir/replay.err" || { fail "tilepad-replay failed"; return 1; }
        local want
        want=$(sed -n 's/^cursor \([0-9]*\) .*/\1/p' "$dir/state.txt")
        wait_for "p.x= $((want * 8))"
        sleep 0.3
        T capture-pane -p -e -t t >"$dir/pane.txt"
        /usr/bin/python3 "$here/pane_picture.py" "$dir/pane.txt" "$dir/state.txt" $size ||
            fail "the pane at $size is not the headless editor's level"
        keys q
        expect_end 0
    done
}

case_not_a_terminal() {
    dir=$scratch/$case
    mkdir -p "$dir"
    local code=0
    "$bin" --terminal </dev/null >"$dir/out" 2>"$dir/err" || code=$?
    [ "$code" = 1 ] || fail "--terminal without a terminal ended with $code"
    grep -q "not a terminal" "$dir/err" || fail "no reason given: $(cat "$dir/err")"
    grep -q "Error during run-time initialization" "$dir/out" || fail "no failed start reported"
    # A terminal that cannot place text (an editor's shell buffer).
    code=0
    T kill-server 2>/dev/null || true
    panes=$((panes + 1)); sock=$scratch/tmux.$panes.sock
    T -f /dev/null new-session -d -s t -x 80 -y 30 -c "$dir" \
        "env TERM=dumb \"$bin\" --terminal 2>err.dumb; echo \$? >exit.dumb; sleep 600"
    for _ in $(seq 100); do [ -s "$dir/exit.dumb" ] && break; sleep 0.05; done
    [ "$(cat "$dir/exit.dumb" 2>/dev/null)" = 1 ] || fail "TERM=dumb did not fail the start"
    grep -q "dumb" "$dir/err.dumb" || fail "no reason given for TERM=dumb"
}

# Two editors on one copy: the terminal's editor holds the copy it recovered;
# a second recovery of it (in another terminal) is told so and keeps its own
# work in a new copy; neither editor's work is lost.
case_two_editors_one_copy() {
    local saved_state=${XDG_STATE_HOME-} state=$scratch/$case-state
    export XDG_STATE_HOME=$state
    start
    wait_for 'p.x= 8'
    keys p
    wait_for 'presetsLeft: 7'
    keys q
    expect_end 0
    [ -f "$state/tilepad/kept-1.level" ] || fail "no copy 1: $(ls "$state/tilepad")"
    options="--terminal --recover 1" start
    wait_for 'presetsLeft: 7'
    local second=$scratch/tmux.second.sock
    tmux -S "$second" -f /dev/null new-session -d -s u -x 80 -y 30 -c "$dir" \
        "env -u DISPLAY -u WAYLAND_DISPLAY \"$bin\" --terminal --recover 1 2>second.err; echo \$? >second.code; sleep 600"
    for _ in $(seq 100); do tmux -S "$second" capture-pane -p -t u | grep -qF 'presetsLeft: 7' && break; sleep 0.05; done
    tmux -S "$second" send-keys -t u Down e
    for _ in $(seq 100); do tmux -S "$second" capture-pane -p -t u | grep -qF 'enemiesLeft: 7' && break; sleep 0.05; done
    tmux -S "$second" send-keys -t u q
    for _ in $(seq 100); do [ -s "$dir/second.code" ] && break; sleep 0.05; done
    tmux -S "$second" kill-server 2>/dev/null || true
    [ "$(cat "$dir/second.code" 2>/dev/null)" = 0 ] || fail "the second editor: exit $(cat "$dir/second.code" 2>/dev/null)"
    grep -qF "tilepad: copy 1 is open in another editor (pid $(cat "$dir/pid")); this run starts from a new copy of it" \
        "$dir/second.err" || fail "the second editor was not told: $(cat "$dir/second.err")"
    grep -qF "(kept in $state/tilepad/kept-2.level)" "$dir/second.err" || fail "no copy 2: $(cat "$dir/second.err")"
    keys Right b
    wait_for 'bonusLeft: 7'
    keys q
    expect_end 0
    grep -qx "counts 1 1 0" "$state/tilepad/kept-1.level" || fail "copy 1: $(grep counts "$state/tilepad/kept-1.level")"
    grep -qx "counts 1 0 1" "$state/tilepad/kept-2.level" || fail "copy 2: $(grep counts "$state/tilepad/kept-2.level")"
    if [ -n "$saved_state" ]; then export XDG_STATE_HOME=$saved_state; else unset XDG_STATE_HOME; fi
}

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(panel_and_items picture_matches_headless save_loads_back help_and_raw_view break signals
                                 lost_terminal too_small no_display not_a_terminal two_editors_one_copy)
for case in "${cases[@]}"; do
    before=$failures
    "case_$case" || true
    if [ "$failures" -eq "$before" ]; then echo "ok   $case"; else echo "FAIL $case"; fi
done
[ "$failures" -eq 0 ] || { echo "terminal_e2e: $failures failure(s)" >&2; exit 1; }
echo "terminal_e2e: all cases passed"
