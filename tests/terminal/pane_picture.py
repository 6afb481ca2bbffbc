#!/usr/bin/python3
"""Reads the editor's level view off a tmux pane (capture-pane -p -e) and
checks it against the headless editor's state after the same keys
(tilepad-replay --state): the panel's five values, every grid cell's kind
by its colour, and the cursor marker on the cursor's cell.

    pane_picture.py CAPTURE STATE COLUMNS ROWS [three-halves]

The level view's layout in a pane of 80 columns or more: each text cell of
the 40 x 25 screen two pane cells wide and one high (three wide and two high
from 120 x 50), centred; in 24 rows text rows 24 and 25 share the last row
(25 in its lower halves). Where the terminal's cells are 1 : 2 or wider
(three-halves) a text cell is 1.5 pane cells wide (three quadrant columns).
Grid cell (x, y) covers text rows 2y + 1 and 2y + 2 in text column x + 1.
"""
import re
import sys

# Quadrant blocks by the quadrants they fill: top left 1, top right 2,
# bottom left 4, bottom right 8.
QUADRANTS = {' ': 0, '\u2598': 1, '\u259d': 2, '\u2580': 3, '\u2596': 4, '\u258c': 5, '\u259e': 6,
             '\u259b': 7, '\u2597': 8, '\u259a': 9, '\u2590': 10, '\u259c': 11, '\u2584': 12,
             '\u2599': 13, '\u259f': 14, '\u2588': 15}
KIND_NAMES = {0: 'empty', 2: 'enemy', 4: 'present', 5: 'bonus present', 7: 'ground'}


def pc_colour(ansi, bright):
    """An SGR colour index (0 to 7) as the PC's colour number."""
    return (((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2)) + (8 if bright else 0)


def read_pane(path):
    """Rows of (character, foreground, background), colours as PC numbers
    (None for the terminal's own)."""
    rows = []
    text = open(path, encoding='utf-8').read()
    # (capture-pane carries the colours on from one line to the next.)
    fg = bg = None
    for line in text.split('\n'):
        cells = []
        for m in re.finditer(r'\x1b\[([0-9;]*)m|([^\x1b])', line):
            if m.group(1) is not None:
                params = [int(p) if p else 0 for p in m.group(1).split(';')]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg = bg = None
                    elif 30 <= p <= 37:
                        fg = pc_colour(p - 30, False)
                    elif 90 <= p <= 97:
                        fg = pc_colour(p - 90, True)
                    elif 40 <= p <= 47:
                        bg = pc_colour(p - 40, False)
                    elif 100 <= p <= 107:
                        bg = pc_colour(p - 100, True)
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    elif p in (38, 48):
                        i += 2 if params[i + 1] == 5 else 4
                    i += 1
                continue
            cells.append((m.group(2), fg, bg))
        rows.append(cells)
    return rows


def read_state(path):
    state = {'grid': {}}
    for line in open(path):
        words = line.split()
        if not words:
            continue
        if words[0] == 'cursor':
            state['cursor'] = (int(words[1]), int(words[2]))
        elif words[0] == 'row':
            state['grid'][int(words[1].rstrip(':'))] = [int(v) for v in words[2:]]
        elif len(words) == 2:
            state[words[0]] = int(words[1])
    return state


def check_pane(pane, state, columns, rows, three_halves=False):
    """What in the pane (rows of (character, foreground, background)) is
    not the headless editor's state."""
    failures = []
    large = columns >= 120 and rows >= 50
    across, down = (3, 2) if large else (2, 1)
    three_halves = three_halves and not large
    merged = rows < 25
    picture_rows = 24 if merged else 25 * down
    top = (rows - picture_rows) // 2 + 1
    left = (columns - (60 if three_halves else 40 * across)) // 2 + 1

    def quadrant(text_row, text_column, part, which):
        """The colour of one quadrant (0 top left .. 3 bottom right) of the
        pane cell showing a part of a text cell (0 its top left, -1 its
        bottom right); in the shared last row text row 24 is the upper
        quadrants, 25 the lower."""
        i, j = (0, 0) if part == 0 else (across - 1, down - 1)
        if merged and text_row >= 24:
            which = which | 2 if text_row == 25 else which & 1
            text_row = 24
        row = top + (text_row - 1) * down + j
        column = left + across * (text_column - 1) + i
        if three_halves:
            # Three quadrant columns a text cell, two a pane cell; a pane
            # cell two text cells share shows the colours of both only as
            # far as two colours go, so each is read in a pane cell of its
            # own (the left one's first, the right one's last).
            own = (1, 2) if text_column % 2 == 0 else (0, 1)
            q = 3 * (text_column - 1) + own[0 if part == 0 else 1]
            column = left + q // 2
            which = (which & 2) | (q % 2)
        if row > len(pane) or column > len(pane[row - 1]):
            return 0
        char, fg, bg = pane[row - 1][column - 1]
        bits = QUADRANTS.get(char)
        if bits is None:
            return -1  # a character of text
        colour = fg if bits >> which & 1 else bg
        return 0 if colour is None else colour

    # Every cell's kind, read where nothing else lies over it: the lower
    # right of the cell's lower text row (row 12 has only its upper one).
    for y in range(1, 13):
        for x in range(1, 39):
            want = state['grid'][y][x]
            text_row = 25 if y == 12 else 2 * y + 2
            got = quadrant(text_row, x + 1, -1, 3)
            # The panel's text over an empty cell (a filled one is drawn over
            # the text, as on the screen).
            if got == -1:
                got = 0
            if got != want:
                failures.append('cell (%d, %d) shows colour %s, the headless editor has %s'
                                % (x, y, got, KIND_NAMES.get(want, want)))
    # The panel's values.
    text = '\n'.join(''.join(c for c, _, _ in row) for row in pane)
    x, y = state['cursor']
    for label, want in [('p.x=', x * 8), ('p.y=', y * 16), ('presetsLeft:', 8 - state['presentsPlaced']),
                        ('bonusLeft:', 8 - state['bonusesPlaced']), ('enemiesLeft:', 8 - state['enemiesPlaced'])]:
        m = re.search(re.escape(label) + r' ?(-?\d+)', text)
        if not m or int(m.group(1)) != want:
            failures.append('the panel shows %s %s, the headless editor has %d'
                            % (label, m.group(1) if m else 'nothing', want))
    # The cursor marker: light green at the top left of the cursor's cell
    # (an empty one: a filled cell is drawn over it).
    if state['grid'][y][x] == 0:
        got = quadrant(2 * y + 1, x + 1, 0, 0)
        if got != 10:
            failures.append('no cursor marker at (%d, %d): colour %s' % (x, y, got))
    return failures


def main():
    capture, state_path, columns, rows = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    failures = check_pane(read_pane(capture), read_state(state_path), columns, rows,
                          len(sys.argv) > 5 and sys.argv[5] == 'three-halves')
    for f in failures:
        print('pane_picture: ' + f, file=sys.stderr)
    sys.exit(1 if failures else 0)


if __name__ == '__main__':
    main()
