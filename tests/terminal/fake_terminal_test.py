#!/usr/bin/python3
"""The editor on a pseudo-terminal whose other end plays a terminal: it
answers the editor's questions as kitty, a sixel terminal, the Linux console
or a terminal that answers nothing would, types keys in that terminal's
sequences (the kitty keyboard protocol's presses and releases among them),
and reads every byte the editor writes.

    fake_terminal_test.py TILEPAD [CASE...]
"""
import os
import pty
import re
import select
import signal
import subprocess
import sys
import tempfile
import termios
import time

TILEPAD = os.path.abspath(sys.argv[1])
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
        self.process = subprocess.Popen([TILEPAD], stdin=slave, stdout=slave, stderr=subprocess.DEVNULL,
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
    check(case, t.wait_for(rb'\x1b_Ga=T,f=24,o=z,s=320,v=200,'), 'the picture was not sent as an image')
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


def main():
    cases = sys.argv[2:] or ['kitty', 'sixel', 'silent', 'linux_console']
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
