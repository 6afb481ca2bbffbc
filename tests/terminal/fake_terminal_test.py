#!/usr/bin/python3
"""The editor on a pseudo-terminal whose other end plays a terminal: it
answers the editor's questions as kitty, a sixel terminal, the Linux console
or a terminal that answers nothing would, types keys in that terminal's
sequences (the kitty keyboard protocol's presses and releases among them),
and reads every byte the editor writes.

    fake_terminal_test.py TILEPAD [TILEPAD-REPLAY] [CASE...]
"""
import os
import base64
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import zlib
import time

TILEPAD = os.path.abspath(sys.argv[1])
# The headless editor, for the picture a terminal should show.
REPLAY = next((os.path.abspath(a) for a in sys.argv[2:] if os.sep in a), None)
failures = []


class Terminal:
    def __init__(self, term, answers, folder, columns=100, rows=40):
        self.master, slave = pty.openpty()
        import fcntl
        import struct
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack('HHHH', rows, columns, 0, 0))
        self.before = termios.tcgetattr(slave)
        env = dict(os.environ, TERM=term)
        env.pop('DISPLAY', None)
        env.pop('WAYLAND_DISPLAY', None)
        env.pop('COLORTERM', None)
        env['HOME'] = folder
        env['XDG_STATE_HOME'] = os.path.join(folder, 'state')
        command = [TILEPAD]
        self.errors = open(os.path.join(folder, 'stderr.txt'), 'wb')
        self.process = subprocess.Popen(command, stdin=slave, stdout=slave, stderr=self.errors,
                                        cwd=folder, env=env, start_new_session=True,
                                        preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        self.slave = slave
        self.answers = answers
        self.output = b''
        self.asked = b''
        self.answered = False

    def read(self, seconds):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            ready, _, _ = select.select([self.master], [], [], max(0.0, end - time.monotonic()))
            if not ready:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            if not chunk:
                return
            self.output += chunk
            if not self.answered and b'\x1b[c' in self.output:
                self.asked = self.output[:self.output.index(b'\x1b[c') + 3]
                self.answered = True
                if self.answers:
                    os.write(self.master, self.answers)

    def wait_for(self, pattern, seconds=3.0):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if re.search(pattern, self.output):
                return True
            self.read(0.05)
        return bool(re.search(pattern, self.output))

    def type(self, data, pause=0.05):
        os.write(self.master, data)
        self.read(pause)

    def end(self, seconds=3.0):
        end = time.monotonic() + seconds
        while self.process.poll() is None and time.monotonic() < end:
            self.read(0.05)
        self.read(0.1)
        code = self.process.poll()
        after = termios.tcgetattr(self.slave)
        if code is None:
            self.process.kill()
            self.process.wait()
        os.close(self.slave)
        os.close(self.master)
        return code, after


def check(case, ok, what):
    if not ok:
        failures.append('%s: %s' % (case, what))
        print('FAIL [%s]: %s' % (case, what), file=sys.stderr)


def common_end(case, t, keys_for_q):
    t.type(keys_for_q)
    code, after = t.end()
    check(case, code == 0, 'q ended with %r' % code)
    check(case, after == t.before, 'the terminal modes were not given back')
    tail = t.output[-200:]
    for seq, name in [(b'\x1b[?1049l', 'main screen'), (b'\x1b[?25h', 'cursor'), (b'\x1b[?7h', 'wrap'),
                      (b'\x1b[0m', 'colours')]:
        check(case, seq in tail, '%s not given back at the end' % name)
    return tail


def kitty(folder):
    case = 'kitty'
    t = Terminal('xterm-kitty', b'\x1b[?0u\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[4;800;1000t\x1b[?62;22c', folder)
    check(case, t.wait_for(rb'\x1b_Ga=T,f=24,o=z,s=960,v=600,'), 'the picture was not sent as an image at scale 3')
    check(case, b'\x1b[?u' in t.asked and b'\x1b_Gi=31,' in t.asked, 'the protocols were not asked for')
    check(case, b'\x1b[>31u' in t.output, 'the keyboard protocol was not pushed')
    before = len(t.output)
    # p pressed and released, reported by the terminal.
    t.type(b'\x1b[112;1:1;112u')
    t.type(b'\x1b[112;1:3u', 0.3)
    change = t.output[before:]
    check(case, b'\x1b_Ga=f,r=1,X=1,' in change, 'a placed item was not sent as an edit of the image')
    check(case, 0 < len(change) <= 1024, 'the change took %d bytes' % len(change))
    # Space held: press and repeats, no release yet; the ground is placed.
    before = len(t.output)
    t.type(b'\x1b[32;1:1;32u')
    t.type(b'\x1b[32;1:2;32u\x1b[32;1:2;32u', 0.3)
    t.type(b'\x1b[32;1:3u', 0.3)
    check(case, b'a=f' in t.output[before:], 'Space held placed nothing')
    tail = common_end(case, t, b'\x1b[113;1:1;113u\x1b[113;1:3u')
    check(case, b'\x1b[<u' in tail, 'the keyboard protocol was not popped')
    check(case, b'\x1b_Ga=d,' in tail, 'the image was not removed')
    check(case, b'\x1b[?1004l' in tail, 'focus reports were not switched off')


def sixel(folder):
    case = 'sixel'
    t = Terminal('xterm-256color', b'\x1b[6;20;10t\x1b[?63;1;2;4;6;9;15;22c', folder)
    check(case, t.wait_for(rb'\x1bP0;1;0q"1;1;960;600'), 'the picture was not drawn as sixel at scale 3')
    check(case, b'\x1b[>' not in t.output, 'a keyboard protocol was pushed on a terminal without one')
    before = len(t.output)
    t.type(b'p', 0.3)
    change = t.output[before:]
    check(case, b'\x1bP0;1;0q' in change and len(change) <= 1024, 'one change took %d bytes' % len(change))
    common_end(case, t, b'q')


def silent(folder):
    """A terminal that answers nothing: characters after the wait."""
    case = 'silent'
    t = Terminal('vt100', b'', folder, 80, 30)
    start = time.monotonic()
    check(case, t.wait_for(rb'p\.x=', 3.0), 'no panel')
    check(case, time.monotonic() - start < 2.0, 'the start waited %.1f s' % (time.monotonic() - start))
    drawn = t.output[len(t.asked):]
    check(case, b'\x1b_G' not in drawn and b'\x1bP' not in drawn, 'an image was sent unasked')
    t.type(b'\x1b[A\x1bOB', 0.2)  # Up and Down in both cursor key modes
    common_end(case, t, b'q')


def linux_console(folder):
    case = 'linux'
    t = Terminal('linux', b'\x1b[?6c', folder, 80, 30)
    check(case, t.wait_for(rb'p\.x='), 'no panel')
    check(case, b'\x1b[?u' not in t.asked and b'\x1b_G' not in t.asked, 'the Linux console was asked what it cannot answer')
    # The cursor marker: a half block in bold green (no quadrants there).
    check(case, re.search(rb'\x1b\[(?:24;)?1;32;40m(\xe2\x96\x80|\xe2\x96\x8c)', t.output) is not None,
          'the marker is not a bold green half block')
    check(case, re.search(rb'\xe2\x96[\x96-\x9f]', t.output) is None, 'a quadrant block was used')
    # F1 in the Linux console's own sequence: the help screen.
    t.type(b'\x1b[[A', 0.3)
    check(case, t.wait_for(rb'Arrow'), 'F1 did not open help')
    t.type(b'\r', 0.3)
    common_end(case, t, b'q')


def kitty_odd_cells(folder):
    """Cells of 9 x 19 pixels, which 320 x 200 does not divide: the image is
    sent at scale 2 (640 x 400) and shown at its own size, never stretched
    over 72 x 22 cells; after a change of font to 10 x 20 cells, at scale 3."""
    case = 'kitty_odd_cells'
    t = Terminal('xterm-kitty', b'\x1b[?0u\x1b_Gi=31;OK\x1b\\\x1b[6;19;9t\x1b[4;760;900t\x1b[?62;22c', folder)
    check(case, t.wait_for(rb'\x1b_Ga=T,f=24,o=z,s=640,v=400,i=7411,q=2,C=1,m=[01];'),
          'the picture was not sent at scale 2 and its own size')
    placed = re.search(rb'\x1b_Ga=T,[^;]*', t.output)
    check(case, placed is not None and b'c=' not in placed.group(0) and b'r=' not in placed.group(0),
          'the image is placed over columns and rows: %r' % (placed.group(0) if placed else None))
    # Every pixel of the image as sent: the headless editor's picture at
    # start, each pixel a square of 2 x 2.
    t.read(0.5)
    pixels = kitty_image(t.output)
    check(case, len(pixels) == 640 * 400 * 3, 'the image holds %d bytes' % len(pixels))
    if REPLAY:
        script = os.path.join(folder, 'start.script')
        with open(script, 'w') as f:
            f.write('idle 50\n')
        png = os.path.join(folder, 'start.png')
        subprocess.run([REPLAY, '--png', png, script], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=folder,
                                                           XDG_STATE_HOME=os.path.join(folder, 'state')))
        # (ImageMagick's convert: the PNG's pixels as bytes of R, G, B.)
        picture = subprocess.run(['convert', png, '-depth', '8', 'rgb:-'], check=True, capture_output=True).stdout
        want = b''.join(b''.join(picture[(y // 2 * 320 + x // 2) * 3:(y // 2 * 320 + x // 2) * 3 + 3] for x in range(640))
                        for y in range(400))
        wrong = [i // 3 for i in range(0, len(want), 3) if want[i:i + 3] != pixels[i:i + 3]]
        differ = len(wrong)
        if wrong:
            print('first differing pixels at', [(i % 640, i // 640) for i in wrong[:5]],
                  want[wrong[0] * 3:wrong[0] * 3 + 3], pixels[wrong[0] * 3:wrong[0] * 3 + 3], file=sys.stderr)
        check(case, differ == 0, '%d of the image\'s pixels differ from the headless picture at scale 2' % differ)
    else:
        whole = all(pixels[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3] == pixels[(y * 640 + (x ^ 1)) * 3:(y * 640 + (x ^ 1)) * 3 + 3]
                    and pixels[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3] == pixels[((y ^ 1) * 640 + x) * 3:((y ^ 1) * 640 + x) * 3 + 3]
                    for y in range(0, 400, 7) for x in range(0, 640, 3))
        check(case, whole, 'the image is not the picture at a whole scale')
    # The marker at (1, 1): pixels 8 to 13 across, 16 to 21 down, light green.
    at = lambda x, y: pixels[(y * 640 + x) * 3:(y * 640 + x) * 3 + 3]
    check(case, at(16, 32) == b'\x55\xff\x55' and at(27, 43) == b'\x55\xff\x55' and at(28, 44) == b'\0\0\0',
          'the marker is not 12 x 12 pixels at (16, 32)')
    before = len(t.output)
    t.type(b'\x1b[112;1:1;112u')
    t.type(b'\x1b[112;1:3u', 0.3)
    change = t.output[before:]
    check(case, re.search(rb'\x1b_Ga=f,r=1,X=1,x=16,y=32,f=24,o=z,s=18,v=34,', change) is not None,
          'a placed item was not sent as an edit at scale 2: %r' % change[:60])
    check(case, 0 < len(change) <= 1024, 'the change took %d bytes' % len(change))
    # The font made larger: the terminal tells the new cell size.
    before = len(t.output)
    t.type(b'\x1b[6;20;10t', 0.3)
    os.kill(t.process.pid, signal.SIGWINCH)
    t.read(0.3)
    check(case, re.search(rb'\x1b_Ga=T,f=24,o=z,s=960,v=600,', t.output[before:]) is not None,
          'after the cell size changed the picture was not sent again at scale 3')
    common_end(case, t, b'\x1b[113;1:1;113u\x1b[113;1:3u')


def screen_of(output, columns, rows):
    """The screen a terminal shows after these bytes: rows of (character,
    foreground, background), colours as PC numbers (None for the terminal's
    own). Knows what the picture in characters writes: cursor placing,
    SGR colours, clearing; other sequences are passed over."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import pane_picture
    blank = (' ', None, None)
    screen = [[blank] * columns for _ in range(rows)]
    row = column = 1
    fg = bg = None
    text = output.decode('utf-8', 'replace')
    for m in re.finditer(r'\x1b\[([?<=>]?)([0-9;:]*)([ -/]*[@-~])|\x1b[\]_P][^\x1b\x07]*(?:\x07|\x1b\\)|\x1b.|([^\x1b])',
                         text, re.S):
        if m.group(4) is not None:
            ch = m.group(4)
            if ch in '\r\n\a':
                continue
            if 1 <= row <= rows and 1 <= column <= columns:
                screen[row - 1][column - 1] = (ch, fg, bg)
            column += 1
            continue
        if m.group(3) is None or m.group(1):
            continue
        params = [int(p) if p.isdigit() else 0 for p in m.group(2).split(';')] if m.group(2) else []
        final = m.group(3)
        if final == 'H':
            row = params[0] if params and params[0] else 1
            column = params[1] if len(params) > 1 and params[1] else 1
        elif final == 'J' and params[:1] == [2]:
            screen = [[blank] * columns for _ in range(rows)]
        elif final == 'm':
            i = 0
            params = params or [0]
            while i < len(params):
                v = params[i]
                if v == 0:
                    fg = bg = None
                elif 30 <= v <= 37:
                    fg = pane_picture.pc_colour(v - 30, False)
                elif 90 <= v <= 97:
                    fg = pane_picture.pc_colour(v - 90, True)
                elif 40 <= v <= 47:
                    bg = pane_picture.pc_colour(v - 40, False)
                elif 100 <= v <= 107:
                    bg = pane_picture.pc_colour(v - 100, True)
                elif v in (38, 48):
                    i += 2 if params[i + 1] == 5 else 4
                i += 1
    return screen


def cells_one_to_two(folder):
    """At 80 x 24 a terminal whose cells are 8 x 16 pixels (exactly 1 : 2)
    and which shows no images: a text cell 1.5 columns, the 60 columns
    centred; every grid cell's kind and the panel's values are the headless
    editor's after the same keys."""
    case = 'cells_one_to_two'
    t = Terminal('xterm-256color', b'\x1b[6;16;8t\x1b[4;384;640t\x1b[?62;22c', folder, columns=80, rows=24)
    check(case, t.wait_for(rb'p\.x='), 'the panel was not drawn')
    arrows = {'Right': b'\x1b[C', 'Left': b'\x1b[D', 'Up': b'\x1b[A', 'Down': b'\x1b[B', 'Space': b' '}
    presses = []
    for key, n in [('Right', 1), ('p', 1), ('Right', 2), ('b', 1), ('Down', 11), ('Space', 1), ('Right', 1),
                   ('e', 1), ('Up', 3), ('Space', 1), ('Right', 30), ('p', 1), ('Up', 8), ('e', 1), ('Right', 3),
                   ('Space', 1), ('Down', 5), ('b', 1), ('Down', 6), ('e', 1), ('Left', 20), ('Space', 1),
                   ('Up', 4), ('p', 1), ('Left', 1)]:
        presses += [key] * n
    for key in presses:
        t.type(arrows.get(key, key.encode()), 0.03)
    t.read(0.8)
    if REPLAY:
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        import pane_picture
        script = os.path.join(folder, 'keys.script')
        with open(script, 'w') as f:
            for key in presses:
                f.write('tap %s\nidle 5\n' % key)
            f.write('idle 50\n')
        state = os.path.join(folder, 'state.txt')
        subprocess.run([REPLAY, '--state', state, script], cwd=folder, check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, env=dict(os.environ, HOME=folder,
                                                           XDG_STATE_HOME=os.path.join(folder, 'state')))
        screen = screen_of(t.output, 80, 24)
        problems = pane_picture.check_pane(screen, pane_picture.read_state(state), 80, 24, three_halves=True)
        for problem in problems:
            check(case, False, problem)
        # 60 columns centred: nothing drawn in the ten columns either side.
        check(case, all(row[c][0] == ' ' for row in screen for c in list(range(10)) + list(range(70, 80))),
              'the picture is not 60 columns centred')
    # A resize asks the cell size again; cells of 9 x 19 now: two columns a
    # text cell, the panel's text from column 29.
    before = len(t.output)
    os.kill(t.process.pid, signal.SIGWINCH)
    t.read(0.3)
    check(case, b'\x1b[16t' in t.output[before:], 'the cell size was not asked again after a resize')
    t.type(b'\x1b[6;19;9t', 0.5)
    screen = screen_of(t.output, 80, 24)
    check(case, ''.join(c[0] for c in screen[0][28:32]) == 'p.x=',
          'with 9 x 19 cells the panel is not at column 29: %r' % ''.join(c[0] for c in screen[0]))
    common_end(case, t, b'q')


def kitty_image(output):
    """The editor's kitty image as the terminal holds it after the output:
    the transmitted picture with every later edit of its frame applied, as
    bytes of R, G, B."""
    pieces = []  # (keys, data) of each transmission, its chunks joined
    for m in re.finditer(rb'\x1b_G([^;]*);([^\x1b]*)\x1b\\', output):
        keys, data = m.group(1), m.group(2)
        if b'a=T' in keys or b'a=f' in keys:
            pieces.append([keys, data])
        elif pieces and b'a=' not in keys:
            pieces[-1][1] += data
    image, width = bytearray(), 0
    for keys, data in pieces:
        k = dict(kv.split(b'=', 1) for kv in keys.split(b','))
        rgb = zlib.decompress(base64.b64decode(data))
        w, h = int(k[b's']), int(k[b'v'])
        if k[b'a'] == b'T':
            image, width = bytearray(rgb), w
            continue
        x0, y0 = int(k.get(b'x', b'0')), int(k.get(b'y', b'0'))
        for y in range(h):
            at = ((y0 + y) * width + x0) * 3
            image[at:at + w * 3] = rgb[y * w * 3:(y + 1) * w * 3]
    return bytes(image)


def vm_size_kb(pid):
    with open('/proc/%d/status' % pid) as f:
        for line in f:
            if line.startswith('VmSize:'):
                return int(line.split()[1])
    return 0


def out_of_memory(folder):
    """Under an address-space limit just above what the running editor
    takes (set on it once it runs), every key that allocates (r, F1, s, l)
    either works or ends the editor with the "Out of memory" report and exit
    code 1: never a signal."""
    case = 'out_of_memory'
    with open(TILEPAD, 'rb') as f:
        if b'__asan_init' in f.read():
            print('out_of_memory: skipped, the address sanitizer needs far more address space')
            return
    import resource
    keys = [b'r', b'\r', b'\x1bOP', b'\r', b's', b'OOM\r', b'\r', b'l', b'y\r', b'OOM\r', b'\r']
    report = rb'Out(?:\x1b\[[0-9;]*H| )+of(?:\x1b\[[0-9;]*H| )+memory'
    ran_out = 0
    for margin in (0, 16, 64, 256, 1024):
        t = Terminal('xterm-256color', b'\x1b[?62;22c', folder, 80, 30)
        check(case, t.wait_for(rb'p\.x='), 'no panel')
        limit = (vm_size_kb(t.process.pid) + margin) * 1024
        resource.prlimit(t.process.pid, resource.RLIMIT_AS, (limit, limit))
        for k in keys:
            t.type(k, 0.15)
        t.type(b'q', 0.3)
        t.type(b'x', 0.3)  # the key the report waits for
        code, _ = t.end()
        check(case, code in (0, 1), 'at %d KB above the editor it ended with %r: %s' % (
            margin, code, open(os.path.join(folder, 'stderr.txt'), 'rb').read()[-300:]))
        if code == 1:
            ran_out += 1
            check(case, re.search(report, t.output) is not None,
                  'at %d KB above the editor it ended with 1 and no "Out of memory" report' % margin)
    # Right at the editor's own size something the keys need is more.
    check(case, ran_out > 0, 'no limit ran out: the report was never tested')
    print('out_of_memory: %d of 5 limits ran out' % ran_out)


def main():
    cases = [a for a in sys.argv[2:] if os.sep not in a] or ['kitty', 'kitty_odd_cells', 'cells_one_to_two', 'sixel', 'silent', 'linux_console', 'out_of_memory']
    for name in cases:
        with tempfile.TemporaryDirectory() as folder:
            before = len(failures)
            globals()[name](folder)
            print('%s %s' % ('ok  ' if len(failures) == before else 'FAIL', name))
    if failures:
        sys.exit(1)
    print('fake_terminal: all cases passed')


if __name__ == '__main__':
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    main()
