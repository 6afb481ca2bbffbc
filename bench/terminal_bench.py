#!/usr/bin/python3
"""Measures the editor in a text terminal (a tmux pane) against its targets
and writes its section of bench/RESULTS.md (bench/measure.sh calls it).

    terminal_bench.py [--native-build build-bench] [--out bench/RESULTS.md]

tmux's control mode reports every byte the editor writes to its pane as it
arrives (%output), so a key sent with send-keys can be timed to the picture
it changes, and the bytes of one change counted.
"""
import argparse
import os
import re
import select
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BEGIN = '<!-- terminal: written by bench/terminal_bench.py -->'
END = '<!-- /terminal -->'


def unescape(payload):
    """%output payload: octal escapes for bytes below 32 and the backslash."""
    return re.sub(rb'\\([0-7]{3})', lambda m: bytes([int(m.group(1), 8)]), payload)


class Pane:
    """The editor in a tmux pane, watched through a control-mode client."""

    def __init__(self, tilepad, folder):
        self.sock = os.path.join(folder, 'tmux.sock')
        self.pidfile = os.path.join(folder, 'pid')
        subprocess.run(['tmux', '-S', self.sock, '-f', '/dev/null', 'new-session', '-d', '-s', 't', '-x', '80',
                        '-y', '24', '-c', folder,
                        "sh -c 'echo $$ >pid; exec \"%s\" --terminal'; sleep 600" % tilepad], check=True)
        subprocess.run(['tmux', '-S', self.sock, 'set-option', '-t', 't', 'status', 'off'], check=True,
                       stdout=subprocess.DEVNULL)
        self.client = subprocess.Popen(['tmux', '-S', self.sock, '-C', 'attach', '-t', 't'],
                                       stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        self.buffer = b''
        for _ in range(100):
            if os.path.exists(self.pidfile) and open(self.pidfile).read().strip():
                break
            time.sleep(0.05)
        self.pid = int(open(self.pidfile).read())
        time.sleep(1.0)
        self.drain(0.3)

    def lines(self, timeout):
        """Control-mode lines until `timeout` seconds pass without one."""
        end = time.monotonic() + timeout
        while True:
            while b'\n' in self.buffer:
                line, self.buffer = self.buffer.split(b'\n', 1)
                yield line
            left = end - time.monotonic()
            if left <= 0:
                return
            ready, _, _ = select.select([self.client.stdout], [], [], left)
            if not ready:
                return
            chunk = os.read(self.client.stdout.fileno(), 65536)
            if not chunk:
                return
            self.buffer += chunk

    def drain(self, quiet):
        for _ in self.lines(quiet):
            pass

    def key(self, name):
        """Sends a key; the time to the first output of the editor after it,
        and every byte it wrote until it was quiet for 200 ms."""
        self.drain(0.05)
        start = time.perf_counter()
        self.client.stdin.write(b'send-keys -t t %s\n' % name.encode())
        first = last = None
        written = b''
        for line in self.lines(0.2):
            if line.startswith(b'%output '):
                last = time.perf_counter() - start
                if first is None:
                    first = last
                written += unescape(line.split(b' ', 2)[2])
        return first, last, written

    def cpu_seconds(self):
        with open('/proc/%d/stat' % self.pid) as f:
            fields = f.read().rsplit(')', 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')

    def idle_percent(self, seconds=10.0):
        before, t0 = self.cpu_seconds(), time.monotonic()
        self.drain(seconds)
        return 100.0 * (self.cpu_seconds() - before) / (time.monotonic() - t0)

    def close(self):
        try:
            self.client.stdin.write(b'kill-server\n')
        except OSError:
            pass
        self.client.wait(timeout=5)


def write_section(out, text):
    with open(out) as f:
        old = f.read()
    section = BEGIN + '\n' + text + END + '\n'
    if BEGIN in old:
        head, rest = old.split(BEGIN, 1)
        tail = rest.split(END, 1)[1].lstrip('\n') if END in rest else ''
        new = head + section + tail
    else:
        new = old.rstrip('\n') + '\n\n' + section
    with open(out, 'w') as f:
        f.write(new)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--native-build', default='build-bench')
    parser.add_argument('--out', default=os.path.join(HERE, 'RESULTS.md'))
    args = parser.parse_args()
    tilepad = os.path.abspath(os.path.join(args.native_build, 'tilepad'))
    with tempfile.TemporaryDirectory() as folder:
        pane = Pane(tilepad, folder)
        try:
            idle_view = pane.idle_percent()
            moves = [pane.key('Right' if i % 2 == 0 else 'Left') for i in range(21)]
            latencies = sorted(1000.0 * t for t, _, _ in moves if t is not None)
            whole = sorted(1000.0 * t for _, t, _ in moves if t is not None)
            move_bytes = statistics.median(len(w) for _, _, w in moves)
            _, _, placed = pane.key('p')
            pane.key('F1')
            time.sleep(0.3)
            idle_help = pane.idle_percent()
            pane.key('Enter')
        finally:
            pane.close()
    version = subprocess.run(['tmux', '-V'], capture_output=True, text=True).stdout.strip()
    latency = statistics.median(latencies)

    def verdict(ok):
        return 'met' if ok else 'missed'

    text = (
        '## The text terminal\n\n'
        'Measured by `bench/terminal_bench.py` on %s in a %s pane of 80 x 24 characters\n'
        '(16 colours: the picture as characters, two columns a text cell), through tmux\'s control mode.\n\n'
        '| figure | measured | target | |\n|---|---|---|---|\n'
        '| idle CPU, editor view, 10 s | %.3f %% of one core | 0.0 %% | %s |\n'
        '| idle CPU, help screen waiting for Enter, 10 s | %.3f %% of one core | 0.0 %% | %s |\n'
        '| send-keys to the changed picture\'s bytes in tmux (median of %d cursor moves) | %.2f ms (longest %.2f ms) '
        '| ≤ 5 ms | %s |\n'
        '| the same to the last byte of the change | %.2f ms (longest %.2f ms) | | |\n'
        '| bytes written for one cursor move (median) | %d | | |\n'
        '| bytes written for one item placed (its cell and the panel\'s count) | %d | ≤ 1 KB | %s |\n\n'
        'An idle editor blocks in poll(2) on the terminal and a signal pipe, with no timeout.\n'
        'The latency runs from the send-keys command written to tmux to the first byte of the\n'
        'editor\'s answer reaching tmux\'s control client: tmux\'s own handling of the key and of\n'
        'the output is inside it. Where the terminal shows images, one changed cell is one small\n'
        'rectangle (the kitty graphics protocol\'s pixels deflated, or the sixel of the terminal cells\n'
        'over it); tests/terminal/fake_terminal_test.py holds it to 1 KB there too.\n'
        % (time.strftime('%Y-%m-%d'), version, idle_view, verdict(idle_view < 0.05), idle_help,
           verdict(idle_help < 0.05), len(latencies), latency, latencies[-1], verdict(latency <= 5.0),
           statistics.median(whole), whole[-1], move_bytes, len(placed), verdict(len(placed) <= 1024)))
    write_section(args.out, text)
    print(text)


if __name__ == '__main__':
    main()
