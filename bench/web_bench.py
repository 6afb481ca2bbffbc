#!/usr/bin/python3
"""Measures the web version in headless chromium against its targets and
writes its section of bench/RESULTS.md (bench/measure.sh calls it last).

    web_bench.py [--web-build build-web] [--native-build build-bench] [--out bench/RESULTS.md]
"""
import argparse
import gzip
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'tests', 'web'))
import web_session  # noqa: E402

BEGIN = '<!-- web: written by bench/web_bench.py -->'
END = '<!-- /web -->'


def site_sizes(site):
    files = sorted(f for f in os.listdir(site) if os.path.isfile(os.path.join(site, f)))
    raw = zipped = 0
    for name in files:
        with open(os.path.join(site, name), 'rb') as f:
            data = f.read()
        raw += len(data)
        zipped += len(gzip.compress(data, 9))
    return files, raw, zipped


def first_frame_ms(server, runs=9):
    """Navigation start to the first picture on the canvas, cache off."""
    browser = web_session.Browser()
    try:
        browser.driver.execute_cdp_cmd('Network.enable', {})
        browser.driver.execute_cdp_cmd('Network.setCacheDisabled', {'cacheDisabled': True})
        page = web_session.Page(browser, server.url)
        times = []
        for _ in range(runs):
            page.open()
            times.append(page.js('return Module.tilepadPage.firstFrameAt'))
        return statistics.median(times)
    finally:
        browser.close()


def renderer_cpu_seconds(browser):
    """User and system CPU of the browser's renderer processes so far."""
    tick = os.sysconf('SC_CLK_TCK')
    total = 0
    for pid in os.listdir('/proc'):
        if not pid.isdigit():
            continue
        try:
            with open('/proc/%s/cmdline' % pid, 'rb') as f:
                cmdline = f.read()
            if b'--type=renderer' not in cmdline or browser.profile.name.encode() not in cmdline:
                continue
            with open('/proc/%s/stat' % pid) as f:
                fields = f.read().rsplit(')', 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            continue
    return total / tick


def task_seconds(page):
    metrics = page.driver.execute_cdp_cmd('Performance.getMetrics', {})['metrics']
    return next(m['value'] for m in metrics if m['name'] == 'TaskDuration')


def idle_cpu(server, keys, seconds=10.0):
    """Percent of one core over `seconds` of an idle page: the renderer
    processes, and the page's main-thread tasks."""
    browser = web_session.Browser()
    try:
        page = web_session.Page(browser, server.url).open()
        page.driver.execute_cdp_cmd('Performance.enable', {})
        page.tap(*keys)
        time.sleep(1.0)
        cpu0, task0, t0 = renderer_cpu_seconds(browser), task_seconds(page), time.monotonic()
        time.sleep(seconds)
        cpu1, task1, t1 = renderer_cpu_seconds(browser), task_seconds(page), time.monotonic()
        return 100 * (cpu1 - cpu0) / (t1 - t0), 100 * (task1 - task0) / (t1 - t0), page.text()
    finally:
        browser.close()


def key_to_canvas_ms(server, presses=21):
    """A key event's time stamp to the canvas change it causes (cursor moves)."""
    browser = web_session.Browser()
    try:
        page = web_session.Page(browser, server.url).open()
        # The page's own key handler runs first and the editor may draw before
        # a handler added now sees the event: pair each key event's time stamp
        # with the first canvas update after it.
        page.js("""
            window.keyTimes = []; window.putTimes = [];
            window.addEventListener('keydown', e => keyTimes.push(e.timeStamp), true);
            const put = Module.tilepadPage.putPixels;
            Module.tilepadPage.putPixels = function () {
              put.apply(this, arguments);
              putTimes.push(performance.now());
            };""")
        for i in range(presses):
            page.tap('Right' if i % 2 == 0 else 'Left', pause=0.15)
        keys, puts = page.js('return [keyTimes, putTimes]')
        delays = [min(p for p in puts if p >= k) - k for k in keys if any(p >= k for p in puts)]
        return statistics.median(delays), max(delays), len(delays)
    finally:
        browser.close()


def wasm_pass_ns(web_build):
    folder = os.path.join(web_build, 'bench')
    with open(os.path.join(folder, 'index.html'), 'w') as f:
        f.write('<!doctype html><script>var Module = {print: t => (window.lines = window.lines || []).push(t)};'
                '</script><script src="main_loop_pass_web.js"></script>\n')
    server = web_session.Server(folder)
    browser = web_session.Browser()
    try:
        browser.driver.get(server.url)
        end = time.monotonic() + 120
        while 'done' not in (browser.driver.execute_script('return window.lines || []')):
            if time.monotonic() > end:
                raise RuntimeError('the wasm pass benchmark did not finish')
            time.sleep(0.2)
        lines = browser.driver.execute_script('return window.lines')
        return {n: float(v) for n, v in (line.split() for line in lines if line != 'done')}
    finally:
        browser.close()
        server.close()


def native_pass_ns(native_build):
    binary = os.path.join(native_build, 'bench', 'main_loop_bench')
    out = subprocess.run([binary, '--benchmark_filter=BM_MainLoopPass', '--benchmark_repetitions=9',
                          '--benchmark_report_aggregates_only=true', '--benchmark_min_time=0.2'],
                         check=True, capture_output=True, text=True).stdout
    figures = {}
    for line in out.splitlines():
        m = re.match(r'(BM_\w+)_median\s+([\d.]+) ns', line)
        if m:
            figures[m.group(1)] = float(m.group(2))
    return figures


def verdict(value, target):
    return 'met' if value <= target else 'missed'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--web-build', default='build-web')
    parser.add_argument('--native-build', default='build-bench')
    parser.add_argument('--out', default=os.path.join(HERE, 'RESULTS.md'))
    args = parser.parse_args()
    site = os.path.join(args.web_build, 'site')

    files, raw, zipped = site_sizes(site)
    server = web_session.Server(site)
    try:
        first = first_frame_ms(server)
        idle_editor, task_editor, _ = idle_cpu(server, [])
        idle_help, task_help, help_text = idle_cpu(server, ['F1'])
        if 'Press enter to return' not in help_text:
            raise RuntimeError('the help screen did not show:\n' + help_text)
        latency, latency_max, latency_count = key_to_canvas_ms(server)
    finally:
        server.close()
    wasm = wasm_pass_ns(args.web_build)
    native = native_pass_ns(args.native_build)
    full_ratio = wasm['BM_MainLoopPassFullLevel'] / native['BM_MainLoopPassFullLevel']
    chromium = subprocess.run([web_session.CHROMIUM, '--version'], capture_output=True, text=True).stdout.strip()

    section = f"""{BEGIN}
## The web version

Measured by `bench/web_bench.py` on {time.strftime('%Y-%m-%d', time.gmtime())} in headless {chromium}
(one tab, its own profile), the site served from 127.0.0.1 by Python's http.server.

| figure | measured | target | |
|---|---|---|---|
| page load to first frame, cache off (median of 9) | {first:.0f} ms | ≤ 300 ms | {verdict(first, 300)} |
| idle CPU, editor view, 10 s: renderer process | {idle_editor:.2f} % of one core | ≤ 0.5 % | {verdict(idle_editor, 0.5)} |
| idle CPU, help screen waiting for Enter, 10 s: renderer process | {idle_help:.2f} % of one core | ≤ 0.5 % | {verdict(idle_help, 0.5)} |
| the same, the page's main-thread tasks only | {task_editor:.3f} % and {task_help:.3f} % | | |
| key event to changed canvas (median of {latency_count} cursor moves) | {latency:.2f} ms (longest {latency_max:.2f} ms) | ≤ 16 ms | {verdict(latency, 16)} |
| files transferred ({', '.join(files)}) | {raw / 1e6:.3f} MB, gzip {zipped / 1e6:.3f} MB | ≤ 1 MB | {verdict(raw, 1e6)} |
| main-loop pass, 456 cells of mixed kinds, wasm | {wasm['BM_MainLoopPassFullLevel']:.0f} ns = {full_ratio:.2f} × native ({native['BM_MainLoopPassFullLevel']:.0f} ns) | ≤ 3 × native | {verdict(full_ratio, 3)} |
| main-loop pass, 456 ground cells, wasm | {wasm['BM_MainLoopPassFullGroundLevel']:.0f} ns (native {native['BM_MainLoopPassFullGroundLevel']:.0f} ns) | | |
| main-loop pass, empty level, wasm | {wasm['BM_MainLoopPassEmptyLevel']:.0f} ns (native {native['BM_MainLoopPassEmptyLevel']:.0f} ns) | | |

The renderer process's figure includes Chromium's own work for the tab (its
compositor and timers), not only the editor's; an idle editor sleeps in a promise
until a key event arrives and runs no timer. The key latency runs from the key
event's time stamp to the end of the canvas update it causes.
{END}
"""
    with open(args.out) as f:
        text = f.read()
    if BEGIN in text and END in text:
        text = text[:text.index(BEGIN)] + section.rstrip('\n') + text[text.index(END) + len(END):]
    else:
        text = text.rstrip('\n') + '\n\n' + section
    with open(args.out, 'w') as f:
        f.write(text)
    print(section)


if __name__ == '__main__':
    main()
