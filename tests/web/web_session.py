"""The web version in a real browser: Debian's chromium, headless, driven by
chromedriver through Selenium, the site served from 127.0.0.1. Shared by the
browser tests and bench/web_bench.py."""
import contextlib
import functools
import http.server
import os
import socketserver
import tempfile
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

CHROMIUM = os.environ.get('TILEPAD_CHROMIUM', '/usr/bin/chromium')
CHROMEDRIVER = os.environ.get('TILEPAD_CHROMEDRIVER', '/usr/bin/chromedriver')

# Key names as the replay scripts spell them, to Selenium's keys.
KEYS = {
    # Selenium's ENTER is the keypad's Enter; RETURN the main one.
    'Space': Keys.SPACE, 'Enter': Keys.RETURN, 'KpEnter': Keys.ENTER, 'Esc': Keys.ESCAPE, 'Backspace': Keys.BACKSPACE,
    'Tab': Keys.TAB, 'Up': Keys.ARROW_UP, 'Down': Keys.ARROW_DOWN, 'Left': Keys.ARROW_LEFT,
    'Right': Keys.ARROW_RIGHT, 'Home': Keys.HOME, 'End': Keys.END, 'PgUp': Keys.PAGE_UP,
    'PgDn': Keys.PAGE_DOWN, 'Del': Keys.DELETE, 'F1': Keys.F1, 'LShift': Keys.SHIFT,
    'LCtrl': Keys.CONTROL, 'LAlt': Keys.ALT,
}


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, '.wasm': 'application/wasm'}

    def log_message(self, *args):
        pass


class Server:
    """A static web server for the site on a free port of 127.0.0.1."""

    def __init__(self, site):
        handler = functools.partial(QuietHandler, directory=site)
        self.httpd = socketserver.ThreadingTCPServer(('127.0.0.1', 0), handler)
        self.httpd.daemon_threads = True
        self.url = 'http://127.0.0.1:%d/' % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """One headless chromium with its own profile (so its own IndexedDB) and
    a download folder."""

    def __init__(self, width=1280, height=800):
        self.profile = tempfile.TemporaryDirectory(prefix='tilepad-chromium-')
        self.downloads = os.path.join(self.profile.name, 'downloads')
        os.makedirs(self.downloads)
        options = Options()
        options.binary_location = CHROMIUM
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--window-size=%d,%d' % (width, height),
                         '--user-data-dir=' + os.path.join(self.profile.name, 'profile'),
                         '--autoplay-policy=no-user-gesture-required'):
            options.add_argument(argument)
        options.add_experimental_option('prefs', {'download.default_directory': self.downloads,
                                                  'download.prompt_for_download': False})
        # Chromium keeps its crash reports and dconf's cache in the user's
        # folders whatever the profile: here they go to the scratch profile.
        env = dict(os.environ, HOME=self.profile.name,
                   XDG_CONFIG_HOME=os.path.join(self.profile.name, 'config'),
                   XDG_CACHE_HOME=os.path.join(self.profile.name, 'cache'),
                   XDG_RUNTIME_DIR=os.path.join(self.profile.name, 'runtime'))
        os.makedirs(env['XDG_RUNTIME_DIR'], mode=0o700)
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER, env=env), options=options)
        self.driver.set_script_timeout(30)
        self.window = self.driver.current_window_handle

    def select(self, handle):
        """Makes the window (a tab of the same profile) the one driven."""
        if handle != self.window:
            self.driver.switch_to.window(handle)
            self.window = handle

    def new_window(self):
        """Another window of the same profile (so of the same site storage)."""
        self.driver.switch_to.new_window('window')
        self.window = self.driver.current_window_handle
        return self.window

    def close(self):
        with contextlib.suppress(Exception):
            self.driver.quit()
        self.profile.cleanup()


class Page:
    """The editor's page in a browser."""

    def __init__(self, browser, url, handle=None):
        self.browser = browser
        self.handle = handle or browser.window
        self.url = url

    @property
    def driver(self):
        # Every use drives this page's own window.
        self.browser.select(self.handle)
        return self.browser.driver

    def open(self):
        self.driver.get(self.url)
        self.wait_for(lambda: self.js('return !!(Module.tilepadPage && Module.tilepadPage.frames)'), 'first frame')
        return self

    def reload(self):
        return self.open()

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def wait_for(self, condition, what, timeout=10.0):
        end = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > end:
                raise AssertionError('timed out waiting for ' + what + '; screen:\n' + self.text())
            time.sleep(0.02)

    # ---- what the editor shows ----
    def text(self):
        try:
            return self.js("return Module.UTF8ToString(Module._tilepad_screen_text())")
        except Exception as error:  # the page is not up
            return '(no screen: %s)' % error

    def rows(self):
        return self.text().split('\n')

    def shows(self, fragment):
        return fragment in self.text()

    def wait_for_text(self, fragment, timeout=10.0):
        return self.wait_for(lambda: self.shows(fragment), repr(fragment), timeout)

    def screen_mode(self):
        return self.js("return Module._tilepad_screen_mode()")

    def stored(self):
        """Waits until the page has put every change into IndexedDB."""
        self.driver.execute_async_script('Module.tilepadPage.whenStored().then(arguments[0])')

    # ---- keys ----
    def actions(self):
        return ActionChains(self.driver, duration=0)

    def tap(self, *names, pause=0.06):
        for name in names:
            key = KEYS.get(name, name)
            self.actions().key_down(key).pause(0.02).key_up(key).perform()
            time.sleep(pause)

    def type(self, text):
        for character in text:
            self.tap(character)

    def chord(self, modifier, name):
        key = KEYS.get(name, name)
        mod = KEYS[modifier]
        self.actions().key_down(mod).key_down(key).pause(0.02).key_up(key).key_up(mod).perform()
        time.sleep(0.06)

    def layout_tap(self, code, key, modifiers=0):
        """A key at a position (code) that the user's layout makes `key`,
        as the browser reports it for a layout Selenium cannot set ("Dead"
        for a dead key; modifiers as the DevTools protocol counts them, 2
        for Ctrl)."""
        for kind in ('keyDown', 'keyUp'):
            event = {'type': kind, 'code': code, 'key': key, 'modifiers': modifiers}
            if kind == 'keyDown' and key != 'Dead' and not modifiers & 2:
                event['text'] = key
            self.driver.execute_cdp_cmd('Input.dispatchKeyEvent', event)
            time.sleep(0.03)
        time.sleep(0.05)

    def ctrl_layout_tap(self, code, key):
        """Ctrl held with a key that the user's layout makes `key`."""
        self.driver.execute_cdp_cmd('Input.dispatchKeyEvent',
                                    {'type': 'rawKeyDown', 'code': 'ControlLeft', 'key': 'Control', 'modifiers': 2})
        time.sleep(0.05)
        self.layout_tap(code, key, modifiers=2)
        self.driver.execute_cdp_cmd('Input.dispatchKeyEvent',
                                    {'type': 'keyUp', 'code': 'ControlLeft', 'key': 'Control', 'modifiers': 0})
        time.sleep(0.05)

    # ---- the file panel ----
    def panel_sets(self):
        return self.js("return [...document.querySelectorAll('#sets .set-name')].map(e => e.textContent)")

    def open_files(self, paths, input_id='file-input'):
        self.js("document.getElementById(arguments[0]).hidden = false", input_id)
        self.driver.find_element('id', input_id).send_keys('\n'.join(paths))
        self.js("document.getElementById(arguments[0]).hidden = true", input_id)

    def stored_files(self):
        """The level files in the browser's storage now: path -> bytes."""
        records = self.driver.execute_async_script("""
            const done = arguments[0];
            const request = indexedDB.open('/levels');
            request.onsuccess = () => {
              const out = {}, db = request.result;
              const cursor = db.transaction('FILE_DATA').objectStore('FILE_DATA').openCursor();
              cursor.onsuccess = () => {
                const c = cursor.result;
                if (!c) { db.close(); done(out); return; }
                if (c.value.contents) out[c.key] = Array.from(c.value.contents);
                c.continue();
              };
            };""")
        return {path: bytes(data) for path, data in records.items()}

    def memory_file(self, path):
        """A file of the editor's folder as this page holds it (None: not there)."""
        data = self.js("try { return Array.from(FS.readFile(arguments[0])); } catch (e) { return null; }", path)
        return None if data is None else bytes(data)

    def panel_button(self, set_name, label):
        return self.js("""
            for (const item of document.querySelectorAll('#sets li')) {
              if (item.querySelector('.set-name').textContent !== arguments[0]) continue;
              for (const b of item.querySelectorAll('button')) if (b.textContent === arguments[1]) return b;
            }
            return null;""", set_name, label)


def start(site, width=1280, height=800):
    """A server, a browser and the page open in it."""
    server = Server(site)
    browser = Browser(width, height)
    page = Page(browser, server.url)
    return server, browser, page
