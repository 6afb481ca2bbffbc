"""The web version in a real browser (headless chromium): keys, the canvas,
saves into the browser's storage across a reload, the file panel, failures,
the help, the end and the page's own behaviour (no scrolling, the focus);
two tabs of the site sharing its storage; imports over stored sets and the
names they take; the unsaved level's copies with two and three tabs open,
and a copy that cannot be kept.

    web_test.py SITE_DIR REPLAY_TOOL [unittest arguments]
"""
import io
import os
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import web_session  # noqa: E402

SITE = None
REPLAY = None

# A small level: ground in columns 1 to 3, a present, a bonus present and an
# enemy; the same keys go to the desktop editor through tilepad-replay.
LEVEL_KEYS = ['Space', 'Right', 'Space', 'Right', 'Space', 'Up', 'p', 'Left', 'b', 'Left', 'e']


def replay_script(keys, name):
    """The same keys for tilepad-replay: each held across a whole pass."""
    lines = []
    for key in keys:
        lines += ['press ' + key, 'idle 3', 'release ' + key, 'idle 3']
    lines += ['press s', 'idle 3', 'release s', 'idle 3']
    for character in name:
        lines += ['press ' + character, 'idle 1', 'release ' + character, 'idle 1']
    lines += ['press Enter', 'idle 3', 'release Enter', 'idle 6']
    return '\n'.join(lines) + '\n'


def desktop_files(keys, name):
    """The files the desktop editor writes for the keys, by extension."""
    with tempfile.TemporaryDirectory() as folder:
        script = os.path.join(folder, 'keys.txt')
        with open(script, 'w') as out:
            out.write(replay_script(keys, name))
        subprocess.run([REPLAY, script], cwd=folder, check=True, stdout=subprocess.DEVNULL, timeout=60)
        files = {}
        for entry in os.listdir(folder):
            stem, dot, extension = entry.partition('.')
            if stem == name.upper() and extension in ('DAT', 'PNT', 'ENE'):
                with open(os.path.join(folder, entry), 'rb') as f:
                    files[extension] = f.read()
        return files


def level_lines(values):
    return ''.join(' %d \r\n' % v for v in values).encode()


# A hand-made set: ground everywhere, two presents (one a bonus), an enemy.
HAND_SET = {'DAT': level_lines([160] * 38), 'PNT': level_lines([2, 1, 8, 16, 304]), 'ENE': level_lines([1, 40])}


def write_files(folder, files):
    """Writes name -> bytes into folder and gives the paths."""
    paths = []
    for name, data in files.items():
        path = os.path.join(folder, name)
        with open(path, 'wb') as f:
            f.write(data)
        paths.append(path)
    return paths


class EditorPage(unittest.TestCase):
    """A test with the editor's page open in a browser of its own."""

    def setUp(self):
        self.server, self.browser, self.page = web_session.start(SITE)
        self.page.open()

    def tearDown(self):
        self.browser.close()
        self.server.close()

    def build_level(self, page=None):
        page = page or self.page
        page.tap(*LEVEL_KEYS)
        page.wait_for_text('enemiesLeft: 7')

    def save(self, name, page=None):
        page = page or self.page
        page.tap('s')
        page.wait_for_text('Enter level name:')
        page.type(name)
        page.tap('Enter')

    def load(self, name, page=None):
        page = page or self.page
        page.tap('l')
        page.wait_for_text('CONTINUE?')
        page.tap('y', 'Enter')
        page.wait_for_text('Enter level name:')
        page.type(name)
        page.tap('Enter')


class WebPage(EditorPage):
    def canvas_matches_picture(self):
        """Samples the canvas at the middle of picture pixels: each shows the
        palette colour of its pixel exactly (crisp, no blending there)."""
        return self.page.js("""
            const c = document.getElementById('canvas');
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            const w = Module._tilepad_picture_width(), h = Module._tilepad_picture_height();
            const palette = [[0,0,0],[0,0,170],[0,170,0],[0,170,170],[170,0,0],[170,0,170],[170,85,0],
              [170,170,170],[85,85,85],[85,85,255],[85,255,85],[85,255,255],[255,85,85],[255,85,255],
              [255,255,85],[255,255,255]];
            let bad = 0, coloured = 0;
            for (let y = 0; y < h; y += 3) for (let x = 0; x < w; x += 3) {
              const px = Math.floor((x + 0.5) * c.width / w), py = Math.floor((y + 0.5) * c.height / h);
              const i = (py * c.width + px) * 4, want = palette[Module._tilepad_picture_pixel(x, y)];
              if (data[i] !== want[0] || data[i + 1] !== want[1] || data[i + 2] !== want[2] || data[i + 3] !== 255) ++bad;
              if (want[0] || want[1] || want[2]) ++coloured;
            }
            return [bad, coloured];""")

    def test_keys_place_items_and_the_canvas_shows_them(self):
        self.assertIn('presetsLeft: 8', self.page.text())
        self.build_level()
        text = self.page.text()
        self.assertIn('presetsLeft: 7', text)
        self.assertIn('bonusLeft: 7', text)
        bad, coloured = self.page.wait_for(lambda: (lambda r: r if r[0] == 0 else None)(self.canvas_matches_picture()),
                                           'the canvas to show the picture')
        self.assertEqual(bad, 0)
        self.assertGreater(coloured, 50)
        # 4:3 and as large as the screen box allows.
        width, height, box_width, box_height = self.page.js("""
            const c = document.getElementById('canvas'), b = document.getElementById('screen');
            return [c.clientWidth, c.clientHeight, b.clientWidth, b.clientHeight];""")
        self.assertEqual(width * 3, height * 4)
        self.assertTrue(box_width - width < 4 or box_height - height < 3, (width, height, box_width, box_height))

    def test_a_save_survives_a_reload_and_loads_back(self):
        self.build_level()
        self.save('level1')
        self.page.wait_for_text('presetsLeft: 7')
        self.page.stored()
        self.page.wait_for(lambda: 'LEVEL1' in self.page.panel_sets(), 'the panel to list LEVEL1')
        self.page.reload()
        self.assertIn('presetsLeft: 8', self.page.text())
        self.assertIn('LEVEL1', self.page.panel_sets())
        self.load('level1')
        self.page.wait_for_text('presetsLeft: 7')
        self.assertIn('enemiesLeft: 7', self.page.text())

    def test_download_gives_the_bytes_the_desktop_editor_writes(self):
        # A zone half an hour off whole hours, so that a date in UTC, or in
        # the test's own zone, is caught.
        zone = 'Asia/Kolkata'
        self.page.driver.execute_cdp_cmd('Emulation.setTimezoneOverride', {'timezoneId': zone})
        self.build_level()
        before = time.time()
        self.save('same')
        self.page.wait_for(lambda: 'SAME' in self.page.panel_sets(), 'the panel to list SAME')
        after = time.time()
        # A reload reads the files back from the browser's storage: their
        # times are the saves', not the reload's.
        self.page.stored()
        time.sleep(2.5)
        self.page.reload()
        self.page.driver.execute_cdp_cmd('Emulation.setTimezoneOverride', {'timezoneId': zone})
        self.page.panel_button('SAME', 'Download').click()
        archive = os.path.join(self.browser.downloads, 'SAME.zip')
        self.page.wait_for(lambda: os.path.exists(archive) and os.path.getsize(archive) > 0, 'the download')
        time.sleep(0.2)
        with zipfile.ZipFile(archive) as z:
            self.assertIsNone(z.testzip())
            got = {n.partition('.')[2]: z.read(n) for n in z.namelist()}
            dates = {n: z.getinfo(n).date_time for n in z.namelist()}
        want = desktop_files(LEVEL_KEYS, 'same')
        self.assertEqual(sorted(want), ['DAT', 'ENE', 'PNT'])
        self.assertEqual(got, want)
        # Each entry dated by its save, in the page's local time (DOS times
        # go in steps of 2 s): read back as a moment in the page's zone.
        for name, date_time in dates.items():
            saved = self.page.js('return new Date(...arguments).getTime() / 1000', date_time[0], date_time[1] - 1,
                                 *date_time[2:])
            self.assertTrue(before - 2 <= saved <= after + 2, (name, date_time, before, after))

    def test_a_hand_made_set_opened_in_the_panel_loads(self):
        with tempfile.TemporaryDirectory() as folder:
            lines = lambda values: ''.join(' %d \r\n' % v for v in values).encode()
            files = {
                'hand.dat': lines([160] * 38),
                'hand.pnt': lines([2, 1, 8, 16, 304]),
                'hand.ene': lines([1, 40]),
                'notes.txt': b'not a level file',
            }
            for name, data in files.items():
                with open(os.path.join(folder, name), 'wb') as f:
                    f.write(data)
            self.page.open_files([os.path.join(folder, n) for n in files])
            self.page.wait_for(lambda: 'HAND' in self.page.panel_sets(), 'the panel to list HAND')
            status = self.page.js("return document.getElementById('status').textContent")
            self.assertIn('HAND.DAT', status)
            self.assertIn('notes.txt', status)
            # Stored under the editor's names, byte for byte.
            stored = self.page.js("return Array.from(FS.readFile('/levels/HAND.PNT'))")
            self.assertEqual(bytes(stored), files['hand.pnt'])
        self.load('hand')
        self.page.wait_for_text('presetsLeft: 6')
        self.assertIn('bonusLeft: 7', self.page.text())
        self.assertIn('enemiesLeft: 7', self.page.text())

    def test_a_folder_opened_in_the_panel_is_a_folder_for_the_editor(self):
        with tempfile.TemporaryDirectory() as top:
            folder = os.path.join(top, 'world1')
            os.mkdir(folder)
            lines = lambda values: ''.join(' %d \r\n' % v for v in values).encode()
            for name, data in (('w1.dat', lines([176] * 38)), ('w1.pnt', lines([1, 0, 8])), ('w1.ene', lines([0]))):
                with open(os.path.join(folder, name), 'wb') as f:
                    f.write(data)
            self.page.open_files([folder], 'folder-input')
            self.page.wait_for(lambda: 'WORLD1\\W1' in self.page.panel_sets(), 'the panel to list WORLD1\\W1')
        self.load('world1\\w1')
        self.page.wait_for_text('presetsLeft: 7')
        # A save into the folder, by the DOS name rules.
        self.save('world1\\w2')
        self.page.wait_for(lambda: 'WORLD1\\W2' in self.page.panel_sets(), 'the panel to list WORLD1\\W2')

    def test_sets_stored_by_the_earlier_page_stay(self):
        # Records as the page stored them before (Emscripten's IDBFS): the
        # folder itself, a subfolder and a set in it.
        self.page.driver.execute_async_script("""
            const done = arguments[arguments.length - 1], set = arguments[0];
            const request = indexedDB.open('/levels', 21);
            request.onsuccess = () => {
              const db = request.result, t = db.transaction('FILE_DATA', 'readwrite'), files = t.objectStore('FILE_DATA');
              const when = new Date(Date.now() - 86400000);
              files.put({timestamp: when, mode: 16877}, '/levels');
              files.put({timestamp: when, mode: 16877}, '/levels/OLD');
              for (const kind in set) {
                files.put({timestamp: when, mode: 33206, contents: new Uint8Array(set[kind])}, '/levels/OLD/HAND.' + kind);
              }
              t.oncomplete = () => { db.close(); done(); };
            };""", {k: list(v) for k, v in HAND_SET.items()})
        self.page.reload()
        self.assertEqual(self.page.panel_sets(), ['OLD\\HAND'])
        self.load('old\\hand')
        self.page.wait_for_text('presetsLeft: 6')

    def test_delete_asks_first_and_removes_the_set(self):
        self.save('gone')
        self.page.wait_for(lambda: 'GONE' in self.page.panel_sets(), 'the panel to list GONE')
        self.page.js('window.confirm = () => false')
        self.page.panel_button('GONE', 'Delete').click()
        self.assertIn('GONE', self.page.panel_sets())
        self.page.js('window.confirm = () => true')
        self.page.panel_button('GONE', 'Delete').click()
        self.page.wait_for(lambda: 'GONE' not in self.page.panel_sets(), 'GONE to go')
        self.page.stored()
        self.page.reload()
        self.assertNotIn('GONE', self.page.panel_sets())

    def test_a_failed_save_shows_its_message_and_the_editor_goes_on(self):
        # A folder that does not exist: "Path not found", nothing stored.
        self.save('nodir\\x')
        self.page.wait_for_text('Path not found')
        self.page.tap('Enter')
        self.page.wait_for_text('presetsLeft: 8')
        self.page.tap('p')
        self.page.wait_for_text('presetsLeft: 7')
        self.assertEqual(self.page.panel_sets(), [])

    def test_f1_shows_the_editors_help_and_the_page_keeps_its_keys(self):
        history_length = self.page.js('return history.length')
        self.page.js("""
            window.kept = [];
            window.addEventListener('keydown', e => kept.push([e.code, e.defaultPrevented]));""")
        self.page.tap('F1')
        self.page.wait_for_text('Press enter to return')
        self.assertIn('HELP', self.page.text())
        self.page.tap('Enter')
        self.page.wait_for_text('presetsLeft: 8')
        # Keys that would scroll, navigate or move the focus stay with the editor.
        self.page.tap('Space', 'Down', 'PgDn', 'End', 'Tab', 'Backspace', 'Up', 'Home')
        kept = self.page.js('return kept')
        self.assertTrue(all(prevented for _, prevented in kept), kept)
        self.assertEqual(self.page.js('return [window.scrollX, window.scrollY, document.scrollingElement.scrollTop]'),
                         [0, 0, 0])
        self.assertEqual(self.page.js('return document.activeElement.id'), 'canvas')
        self.assertEqual(self.page.js('return history.length'), history_length)
        self.assertEqual(self.page.js('return location.href'), self.page.url)

    def test_the_enter_of_alt_enter_stays_with_the_page(self):
        self.page.tap('F1')
        self.page.wait_for_text('Press enter to return')
        self.page.chord('LAlt', 'Enter')
        self.page.wait_for(lambda: self.page.js('return document.fullscreenElement && document.fullscreenElement.id'),
                           'fullscreen')
        self.assertEqual(self.page.js('return document.fullscreenElement.id'), 'screen')
        self.page.chord('LAlt', 'Enter')
        self.page.wait_for(lambda: self.page.js('return !document.fullscreenElement'), 'the end of fullscreen')
        time.sleep(0.3)
        self.assertIn('Press enter to return', self.page.text())
        self.page.tap('Enter')
        self.page.wait_for_text('presetsLeft: 8')

    def test_names_take_the_layouts_characters(self):
        # On a French layout the keys at the US Q, W and 1 give a, z and &.
        self.page.tap('s')
        self.page.wait_for_text('Enter level name:')
        for code, key in (('KeyQ', 'a'), ('KeyW', 'z'), ('Digit1', '&')):
            self.page.layout_tap(code, key)
        self.page.wait_for_text('Enter level name: az&')
        self.page.tap('Enter')
        self.page.wait_for(lambda: 'AZ&' in self.page.panel_sets(), 'the panel to list AZ&')

    def test_a_full_key_buffer_beeps(self):
        self.page.tap('F1')
        self.page.wait_for_text('Press enter to return')
        # The help screen leaves keys in the buffer; the one after a full
        # buffer beeps.
        self.page.type('x' * 16)
        self.page.wait_for(lambda: self.page.js('return Module.tilepadPage.beeps || 0') >= 1, 'a beep')

    def test_the_page_never_scrolls_when_small(self):
        self.browser.driver.set_window_size(500, 400)
        self.page.tap('Down', 'Down', 'PgDn', 'Space', 'End')
        sizes = self.page.js("""return [document.documentElement.scrollHeight, innerHeight,
                                        document.documentElement.scrollWidth, innerWidth, scrollY]""")
        self.assertLessEqual(sizes[0], sizes[1])
        self.assertLessEqual(sizes[2], sizes[3])
        self.assertEqual(sizes[4], 0)

    def test_a_break_ends_the_editor_and_it_starts_again(self):
        self.page.tap('s')
        self.page.wait_for_text('Enter level name:')
        self.page.type('ab')
        self.page.chord('LCtrl', 'c')
        self.page.wait_for_text('*Break*')
        self.page.wait_for_text('Hit any key to return to system')
        time.sleep(0.4)  # the pause before the key wait
        self.page.tap('x')
        self.page.wait_for(lambda: self.page.js("return !document.getElementById('ended').hidden"), 'the end')
        self.page.driver.find_element('id', 'restart').click()
        self.page.wait_for_text('presetsLeft: 8')
        self.page.tap('p')
        self.page.wait_for_text('presetsLeft: 7')

    def title(self):
        return self.page.js("return [document.title, document.querySelector('header h1').textContent]")

    def test_the_title_and_header_name_the_set_and_mark_a_change(self):
        self.assertEqual(self.title(), ['TILEPAD', 'TILEPAD'])
        self.build_level()
        self.assertEqual(self.title(), ['TILEPAD', 'TILEPAD'])
        self.save('level1')
        self.page.wait_for(lambda: self.title()[0] == 'TILEPAD - LEVEL1', 'the title of the saved set')
        self.page.tap('Right', 'Right', 'Right', 'p')
        self.page.wait_for(lambda: self.title() == ['TILEPAD - LEVEL1 *'] * 2, 'the mark of a change')
        self.page.tap('p')
        self.page.wait_for(lambda: self.title() == ['TILEPAD - LEVEL1'] * 2, 'the mark gone with the change')

    def leaving_asks(self):
        """Whether leaving the page now brings the browser's prompt: the
        page's beforeunload handler cancels the event. (The driver answers a
        real prompt itself, so its own navigation cannot show it.)"""
        return self.page.js("""
            const e = new Event('beforeunload', {cancelable: true});
            window.dispatchEvent(e);
            return e.defaultPrevented;""")

    def offer_shown(self):
        return self.page.js("return !document.getElementById('kept-offer').hidden")

    def test_leaving_asks_and_the_unsaved_level_is_offered_on_the_next_visit(self):
        self.assertFalse(self.leaving_asks())
        self.save('level1')
        self.page.wait_for(lambda: self.title()[0] == 'TILEPAD - LEVEL1', 'the title of the saved set')
        self.assertFalse(self.leaving_asks())
        self.build_level()
        self.assertTrue(self.leaving_asks())
        self.page.driver.refresh()
        self.page.open()
        # A new editor with the empty level, and the offer beside it.
        self.assertIn('presetsLeft: 8', self.page.text())
        self.page.wait_for(self.offer_shown, 'the offer')
        self.assertIn('LEVEL1', self.page.driver.find_element('id', 'kept-offer').text)
        self.page.driver.find_element('id', 'kept-recover').click()
        self.page.wait_for_text('enemiesLeft: 7')
        text = self.page.text()
        self.assertIn('presetsLeft: 7', text)
        self.assertIn('bonusLeft: 7', text)
        self.assertEqual(self.title(), ['TILEPAD - LEVEL1 *'] * 2)  # unsaved until saved
        self.assertTrue(self.leaving_asks())
        self.assertFalse(self.offer_shown())
        # q ends the editor: the end page offers the level.
        self.page.tap('q')
        self.page.wait_for(lambda: self.page.js("return !document.getElementById('ended').hidden"), 'the end')
        self.assertFalse(self.leaving_asks())
        again = self.page.driver.find_element('id', 'restart-kept')
        self.assertTrue(again.is_displayed())
        again.click()
        self.page.wait_for_text('enemiesLeft: 7')
        # Saved, nothing is offered any more.
        self.save('level1')
        self.page.wait_for(lambda: self.title()[0] == 'TILEPAD - LEVEL1', 'the saved title')
        self.assertFalse(self.leaving_asks())
        self.page.stored()
        self.page.reload()
        self.assertFalse(self.offer_shown())
        self.assertEqual(self.page.js("return Object.keys(localStorage).filter(k => k.startsWith('tilepad.'))"), [])

    def test_q_ends_at_once(self):
        self.page.tap('q')
        self.page.wait_for(lambda: self.page.js("return !document.getElementById('ended').hidden"), 'the end')
        self.assertIn('has ended', self.page.js("return document.getElementById('ended').textContent"))

    def test_a_dead_key_stores_nothing(self):
        # German: the ´ key (the US = key) is a dead key; ´ then e is é, and
        # ´ twice (the browser then gives the accent as the key's
        # character, not in code page 437) types nothing.
        self.page.tap('s')
        self.page.wait_for_text('Enter level name:')
        self.page.layout_tap('Equal', 'Dead')
        self.page.layout_tap('KeyE', '\u00e9')
        self.page.layout_tap('Equal', 'Dead')
        self.page.layout_tap('Equal', '\u00b4')
        self.page.layout_tap('KeyX', 'x')
        self.page.wait_for_text('Enter level name: \u00e9x')
        self.assertNotIn('=', self.page.text())

    def test_ctrl_takes_the_layouts_letter(self):
        # German: Ctrl on the key the US layout calls y is Ctrl-Z (stored
        # with its glyph, an arrow to the right); Ctrl-Y's glyph points down.
        self.page.tap('s')
        self.page.wait_for_text('Enter level name:')
        self.page.ctrl_layout_tap('KeyY', 'z')
        self.page.wait_for_text('Enter level name: \u2192')
        self.assertNotIn('\u2193', self.page.text())
        # French: Ctrl on the US q key, which types a there, is Ctrl-A.
        self.page.ctrl_layout_tap('KeyQ', 'a')
        self.page.wait_for_text('Enter level name: \u2192\u263a')

    def test_a_new_pixel_ratio_refits_the_canvas(self):
        def fitted(ratio):
            width, height, box_width, box_height = self.page.js("""
                const c = document.getElementById('canvas'), b = document.getElementById('screen');
                return [c.width, c.height, b.clientWidth, b.clientHeight];""")
            fit = min(box_width * ratio, box_height * ratio * 4 / 3)
            return width == int(fit // 4) * 4 and width * 3 == height * 4
        self.assertTrue(fitted(1))
        # Twice the device pixels at the same size in CSS pixels, as a zoom
        # of the system or a move to another screen does. Headless chromium
        # tells the page of the new ratio only at the next change of the
        # emulated metrics, hence the second, same one.
        width, height = self.page.js('return [innerWidth, innerHeight]')
        for size in ((width, height), (0, 0)):
            self.page.driver.execute_cdp_cmd('Emulation.setDeviceMetricsOverride',
                                             {'width': size[0], 'height': size[1], 'deviceScaleFactor': 2,
                                              'mobile': False})
        self.page.wait_for(lambda: self.page.js('return devicePixelRatio') == 2, 'the new pixel ratio')
        self.page.wait_for(lambda: fitted(2), 'the canvas at twice the pixels')
        self.page.tap('p')
        self.page.wait_for_text('presetsLeft: 7')
        self.page.wait_for(lambda: self.canvas_matches_picture()[0] == 0, 'the canvas to show the picture')


class Imports(EditorPage):
    """Files brought in over sets stored already."""

    def setUp(self):
        super().setUp()
        self.folder = tempfile.TemporaryDirectory(prefix='tilepad-import-')

    def tearDown(self):
        self.folder.cleanup()
        super().tearDown()

    def question(self):
        return self.page.wait_for(lambda: self.page.js("""
            const d = document.getElementById('import-question');
            return d.open && document.getElementById('import-text').textContent;"""), 'the question')

    def answer(self, button_id):
        self.page.driver.find_element('id', button_id).click()
        self.page.wait_for(lambda: self.page.js("return !document.getElementById('import-question').open"),
                           'the question to go')
        self.page.stored()

    def status(self):
        return self.page.js("return document.getElementById('status').textContent")

    def stored_set(self, name):
        files = self.page.stored_files()
        return {k: files.get('/levels/%s.%s' % (name, k)) for k in ('DAT', 'PNT', 'ENE')}

    def saved_set(self, name):
        """The small level saved under name: its stored files."""
        self.build_level()
        self.save(name)
        self.page.wait_for(lambda: name.upper() in self.page.panel_sets(), 'the panel to list ' + name.upper())
        self.page.stored()
        return self.stored_set(name.upper())

    def test_an_import_over_a_stored_set_asks_first(self):
        saved = self.saved_set('level5')
        self.assertTrue(all(saved.values()))
        paths = write_files(self.folder.name, {'level5.' + k.lower(): v for k, v in HAND_SET.items()})
        # Cancel: nothing changes.
        self.page.open_files(paths)
        self.assertIn('LEVEL5 is already stored', self.question())
        # Keys go to the question, not to the editor.
        self.page.tap('p')
        self.answer('import-cancel')
        self.assertIn('presetsLeft: 7', self.page.text())
        self.assertEqual(self.stored_set('LEVEL5'), saved)
        self.assertIn('Not stored: LEVEL5', self.status())
        # Keep both: the new set under a free name, the stored one as it was.
        self.page.open_files(paths)
        self.question()
        both = self.page.js("return document.getElementById('import-both').textContent")
        self.assertIn('LEVEL5~1', both)
        self.answer('import-both')
        self.assertEqual(self.stored_set('LEVEL5'), saved)
        self.assertEqual(self.stored_set('LEVEL5~1'), HAND_SET)
        self.page.wait_for(lambda: self.page.panel_sets() == ['LEVEL5', 'LEVEL5~1'], 'the panel to list both')
        # Replace.
        self.page.open_files(paths)
        self.question()
        self.answer('import-replace')
        self.assertEqual(self.stored_set('LEVEL5'), HAND_SET)
        self.load('level5')
        self.page.wait_for_text('presetsLeft: 6')

    def test_part_of_a_set_over_a_stored_one_asks_too(self):
        saved = self.saved_set('level5')
        self.page.open_files(write_files(self.folder.name, {'level5.dat': HAND_SET['DAT']}))
        text = self.question()
        self.assertIn('only level5.dat', text)
        self.assertIn('keeps its PNT and ENE', text)
        self.answer('import-replace')
        self.assertEqual(self.stored_set('LEVEL5'), {'DAT': HAND_SET['DAT'], 'PNT': saved['PNT'], 'ENE': saved['ENE']})

    def test_one_answer_for_every_stored_set(self):
        files = {}
        for name in ('one', 'two', 'three'):
            files.update({name + '.' + k.lower(): v for k, v in HAND_SET.items()})
        paths = write_files(self.folder.name, files)
        self.page.open_files(paths)
        self.page.wait_for(lambda: self.page.panel_sets() == ['ONE', 'THREE', 'TWO'], 'the three sets')
        self.page.open_files(paths)
        self.question()
        self.assertTrue(self.page.js("return !document.getElementById('import-all-row').hidden"))
        self.page.driver.find_element('id', 'import-all').click()
        self.answer('import-both')
        self.page.wait_for(lambda: len(self.page.panel_sets()) == 6, 'three more sets')
        self.assertEqual(self.page.panel_sets(), ['ONE', 'ONE~1', 'THREE', 'THREE~1', 'TWO', 'TWO~1'])

    def test_names_that_cut_alike_get_names_of_their_own(self):
        files = {}
        for stem, first in (('mylevel01', 1), ('mylevel02', 2), ('mylevel0', 3)):
            files.update({stem + '.dat': level_lines([160 + first] * 38), stem + '.pnt': level_lines([0, 0]),
                          stem + '.ene': level_lines([0])})
        self.page.open_files(write_files(self.folder.name, files))
        self.page.wait_for(lambda: len(self.page.panel_sets()) == 3, 'three sets')
        self.assertEqual(self.page.panel_sets(), ['MYLEVEL0', 'MYLEVE~1', 'MYLEVE~2'])
        status = self.status()
        self.assertIn('MYLEVEL0', status)
        self.assertIn('mylevel01.* as MYLEVE~1', status)
        self.assertIn('mylevel02.* as MYLEVE~2', status)
        self.page.stored()
        stored = self.page.stored_files()
        self.assertEqual(stored['/levels/MYLEVE~1.DAT'], files['mylevel01.dat'])
        self.assertEqual(stored['/levels/MYLEVE~2.DAT'], files['mylevel02.dat'])
        self.assertEqual(stored['/levels/MYLEVEL0.DAT'], files['mylevel0.dat'])


    def test_files_brought_in_keep_their_time_in_a_download(self):
        paths = write_files(self.folder.name, {'hand.' + k.lower(): v for k, v in HAND_SET.items()})
        when = time.time() - 3 * 86400 - 3600.5
        for path in paths:
            os.utime(path, (when, when))
        self.page.open_files(paths)
        self.page.wait_for(lambda: 'HAND' in self.page.panel_sets(), 'the panel to list HAND')
        self.page.stored()
        self.page.reload()
        self.page.panel_button('HAND', 'Download').click()
        archive = os.path.join(self.browser.downloads, 'HAND.zip')
        self.page.wait_for(lambda: os.path.exists(archive) and os.path.getsize(archive) > 0, 'the download')
        time.sleep(0.2)
        with zipfile.ZipFile(archive) as z:
            dates = [z.getinfo(n).date_time for n in z.namelist()]
        self.assertEqual(len(dates), 3)
        for date_time in dates:
            dated = self.page.js('return new Date(...arguments).getTime() / 1000', date_time[0], date_time[1] - 1,
                                 *date_time[2:])
            self.assertTrue(when - 2 <= dated <= when, (date_time, when))

    def import_name(self, name):
        """The name the editor's rule in the wasm module gives a file brought in."""
        return self.page.js("""
            const size = Module._tilepad_name_argument_size();
            Module.stringToUTF8(arguments[0], Module._tilepad_name_argument(), size);
            return Module.UTF8ToString(Module._tilepad_import_name());""", name)

    def test_names_brought_in_take_the_editors_rule(self):
        cases = [
            ('level1.dat', 'LEVEL1.DAT'), ('World1', 'WORLD1'), ('mylevel01.pnt', 'MYLEVEL0.PNT'),
            ("it's&me.ene", "IT'S&ME.ENE"),
            # Counted in code page 437's characters, not in UTF-8's bytes.
            ('\u00c4\u00d6\u00dc12345678.ene', '\u00c4\u00d6\u00dc12345.ENE'),
            # Refused: another kind, characters the rule refuses, none in
            # code page 437, a second dot, a leading dot, wildcards.
            ('level1.data', ''), ('a+b.dat', ''), ('x:y.dat', ''), ('snow\u2603.dat', ''), ('two.dots.dat', ''),
            ('.level.dat', ''), ('ab*.dat', ''), ('', ''),
        ]
        self.assertEqual([(name, self.import_name(name)) for name, _ in cases], cases)

    def test_a_name_beyond_ascii_is_stored_in_unicode(self):
        paths = write_files(self.folder.name, {'caf\u00e91.' + k.lower(): v for k, v in HAND_SET.items()})
        self.page.open_files(paths)
        self.page.wait_for(lambda: self.page.panel_sets() == ['CAF\u00e91'], 'the set brought in')
        self.page.stored()
        self.assertEqual(self.stored_set('CAF\u00e91'), HAND_SET)

    def test_a_name_beyond_ascii_comes_in_as_the_editor_names_it(self):
        # The editor's own save of a name typed with \u00e9 ...
        self.page.tap('s')
        self.page.wait_for_text('Enter level name:')
        for code, key in (('KeyC', 'c'), ('KeyA', 'a'), ('KeyF', 'f'), ('Digit2', '\u00e9'), ('Digit2', '2')):
            self.page.layout_tap(code, key)
        self.page.tap('Enter')
        # The save done: its three files, no temporary or journal left.
        entries = "return FS.readdir('/levels').filter(n => n !== '.' && n !== '..')"
        self.page.wait_for(lambda: (lambda e: len(e) == 3 and not any(n[0] == '.' for n in e))(self.page.js(entries)),
                           'the saved files')
        names = self.page.js(entries)
        # Host names in UTF-8: by their code page bytes, Emscripten's path
        # decoding would garble them.
        self.assertTrue(any(n.startswith('CAF\u00e92.') for n in names), names)
        self.page.wait_for(lambda: len(self.page.panel_sets()) == 1, 'the saved set')
        saved = self.page.panel_sets()[0]
        self.assertEqual(saved, 'CAF\u00e92')
        # ... and files of that name brought in: the same form, loaded by it.
        paths = write_files(self.folder.name, {'caf\u00e91.' + k.lower(): v for k, v in HAND_SET.items()})
        self.page.open_files(paths)
        self.page.wait_for(lambda: len(self.page.panel_sets()) == 2, 'the set brought in')
        self.assertEqual(self.page.panel_sets(), ['CAF\u00e91', saved])
        self.page.tap('Enter')
        self.page.tap('l')
        self.page.wait_for_text('CONTINUE?')
        self.page.tap('y', 'Enter')
        self.page.wait_for_text('Enter level name:')
        for code, key in (('KeyC', 'c'), ('KeyA', 'a'), ('KeyF', 'f'), ('Digit2', '\u00e9'), ('Digit1', '1')):
            self.page.layout_tap(code, key)
        self.page.tap('Enter')
        self.page.wait_for_text('presetsLeft: 6')


class Tabs(EditorPage):
    """Two tabs of the site open at once: one browser profile, one storage."""

    def setUp(self):
        super().setUp()
        self.other = web_session.Page(self.browser, self.server.url, self.browser.new_window()).open()

    def both_list(self, names):
        for page in (self.page, self.other):
            page.wait_for(lambda: page.panel_sets() == names, 'the panel to list %s' % names)

    def test_two_tabs_keep_each_others_saves(self):
        self.build_level()
        self.save('levela')
        self.page.wait_for_text('presetsLeft: 7')
        self.page.stored()
        # The tab open since before saves another set.
        self.save('levelb', self.other)
        self.other.wait_for_text('presetsLeft: 8')
        self.other.stored()
        self.both_list(['LEVELA', 'LEVELB'])
        self.assertEqual(sorted(p for p in self.page.stored_files() if p.endswith('.DAT')),
                         ['/levels/LEVELA.DAT', '/levels/LEVELB.DAT'])
        # A reload finds both, and both load.
        self.page.reload()
        self.assertEqual(self.page.panel_sets(), ['LEVELA', 'LEVELB'])
        self.load('levela')
        self.page.wait_for_text('presetsLeft: 7')
        self.load('levelb', self.other)
        self.other.wait_for_text('presetsLeft: 8')
        self.assertNotIn('File not found', self.other.text())
        # A delete in one tab goes from the other's panel too.
        self.other.js('window.confirm = () => true')
        self.other.panel_button('LEVELA', 'Delete').click()
        self.other.stored()
        self.both_list(['LEVELB'])
        # The tab that saved LEVELA stores its next save without it.
        self.save('levelc')
        self.page.stored()
        self.both_list(['LEVELB', 'LEVELC'])

    def test_two_tabs_saving_one_name_leave_one_whole_set(self):
        want = {'one': desktop_files(LEVEL_KEYS, 'same'), 'other': desktop_files([], 'same')}
        self.build_level()
        # Both at the prompt with the name typed; Enter in both at once.
        for page in (self.page, self.other):
            page.tap('s')
            page.wait_for_text('Enter level name:')
            page.type('same')
        for page in (self.page, self.other):
            page.js("""for (const type of ['keydown', 'keyup'])
                         window.dispatchEvent(new KeyboardEvent(type, {code: 'Enter', key: 'Enter'}));""")
        for page in (self.page, self.other):
            page.wait_for_text('presetsLeft:')
        for page in (self.page, self.other):
            page.stored()
        time.sleep(0.3)
        for page in (self.page, self.other):
            page.stored()
        stored = self.page.stored_files()
        got = {k: stored.get('/levels/SAME.' + k) for k in ('DAT', 'PNT', 'ENE')}
        self.assertIn(got, list(want.values()))
        # Each tab holds that same set now, and loads it.
        for page in (self.page, self.other):
            page.wait_for(lambda: {k: page.memory_file('/levels/SAME.' + k) for k in got} == got, 'the stored set')
        self.load('same', self.other)
        self.other.wait_for_text('presetsLeft: ' + ('7' if got == want['one'] else '8'))

    def test_a_tab_takes_the_others_changes_only_at_rest(self):
        # The other tab waits at the load's name prompt: at rest. A save
        # in the first one reaches it there, and its load finds the set.
        self.other.tap('l')
        self.other.wait_for_text('CONTINUE?')
        self.other.tap('y', 'Enter')
        self.other.wait_for_text('Enter level name:')
        self.build_level()
        self.save('fresh')
        self.page.stored()
        self.other.wait_for(lambda: 'FRESH' in self.other.panel_sets(), 'the other panel to list FRESH')
        self.other.type('fresh')
        self.other.tap('Enter')
        self.other.wait_for_text('presetsLeft: 7')


class UnsavedCopies(EditorPage):
    """The unsaved level's copies in localStorage with several tabs open: a
    copy is its tab's own while that tab is open."""

    def copies(self, page=None):
        return (page or self.page).js(
            "return Object.keys(localStorage).filter(k => k.startsWith('tilepad.unsaved.')).sort()")

    @staticmethod
    def offer(page):
        return page.js("""
            return document.getElementById('kept-offer').hidden ? null
                : document.getElementById('kept-text').textContent;""")

    def open_tab(self):
        return web_session.Page(self.browser, self.server.url, self.browser.new_window()).open()

    @staticmethod
    def press_hidden(page, button):
        """Clicks an offer's button even while the offer is hidden, as a
        designer would who saw it a moment before."""
        page.js("window.confirm = () => true; document.getElementById(arguments[0]).click();", button)
        time.sleep(0.5)

    @staticmethod
    def close_tab(page):
        # The browser's leave-page prompt would hold the tab.
        page.js("window.addEventListener('beforeunload', e => e.stopImmediatePropagation(), true)")
        page.driver.close()

    def title(self):
        """The page's title, and the header's title and notice."""
        return self.page.js("""
            const notice = document.getElementById('notice');
            return [document.title, document.querySelector('header h1').textContent,
                    notice.hidden ? '' : notice.textContent];""")

    def test_two_tabs_a_live_tabs_copy_is_never_offered_and_a_closed_tabs_is(self):
        self.build_level()
        self.page.wait_for(lambda: len(self.copies()) == 1, "the first tab's copy")
        live = self.copies()
        other = self.open_tab()
        time.sleep(0.5)
        self.assertIsNone(self.offer(other))
        self.assertTrue(self.page.js("return document.getElementById('kept-offer').hidden"))
        # Neither Discard nor Recover it touches the live copy.
        self.press_hidden(other, 'kept-discard')
        self.press_hidden(other, 'kept-recover')
        self.assertEqual(self.copies(other), live)
        self.assertIn('presetsLeft: 8', other.text())
        # The first tab goes: its copy is offered, and comes back whole.
        self.close_tab(self.page)
        other.wait_for(lambda: self.offer(other), "the offer of the closed tab's copy")
        other.driver.find_element('id', 'kept-recover').click()
        other.wait_for_text('enemiesLeft: 7')
        self.assertIn('presetsLeft: 7', other.text())

    def test_three_tabs_recover_and_discard_leave_the_live_tabs_copies(self):
        second = self.open_tab()
        self.build_level()
        self.page.wait_for(lambda: len(self.copies()) == 1, "the first tab's copy")
        first_copy = self.copies()[0]
        second.tap('p')
        second.wait_for_text('presetsLeft: 7')
        second.wait_for(lambda: len(self.copies(second)) == 2, "the second tab's copy")
        second_copy = [k for k in self.copies(second) if k != first_copy][0]
        third = self.open_tab()
        time.sleep(0.5)
        for page in (self.page, second, third):
            self.assertIsNone(self.offer(page))
        self.press_hidden(third, 'kept-recover')
        self.press_hidden(third, 'kept-discard')
        self.assertEqual(self.copies(third), sorted([first_copy, second_copy]))
        self.assertIn('presetsLeft: 8', third.text())
        # The first tab goes: the other two offer its copy (not the second's).
        self.close_tab(self.page)
        for page in (second, third):
            page.wait_for(lambda: self.offer(page), "the offer of the closed tab's copy")
            self.assertIn('a level never saved', self.offer(page))
        third.driver.find_element('id', 'kept-recover').click()
        third.wait_for_text('enemiesLeft: 7')
        # The copy is the third tab's now; the second's live copy stays.
        second.wait_for(lambda: self.offer(second) is None, 'the offer to go from the second tab')
        copies = self.copies(second)
        self.assertIn(second_copy, copies)
        self.assertNotIn(first_copy, copies)
        self.assertEqual(len(copies), 2)
        self.press_hidden(second, 'kept-discard')
        self.assertEqual(self.copies(second), copies)
        # The second tab goes: the third offers its copy.
        self.close_tab(second)
        third.wait_for(lambda: self.offer(third), "the offer of the second tab's copy")
        self.press_hidden(third, 'kept-discard')
        third.wait_for(lambda: second_copy not in self.copies(third), 'the discard')

    def test_a_copy_that_cannot_be_kept_is_said_in_the_title_at_once(self):
        self.save('level1')
        self.page.wait_for(lambda: self.title() == ['TILEPAD - LEVEL1', 'TILEPAD - LEVEL1', ''], 'the saved set')
        self.page.tap('Enter')
        # The site's storage filled up by something else.
        self.page.js("""
            for (let size = 1 << 20; size >= 1; size >>= 2) {
              for (let i = 0; ; ++i) {
                try { localStorage.setItem('filler.' + size + '.' + i, 'x'.repeat(size)); } catch (e) { break; }
              }
            }""")
        self.page.tap('p')
        message = "no copy of unsaved work can be kept: the browser's storage for this page is full"
        self.page.wait_for(lambda: self.title() == ['TILEPAD - LEVEL1 * [' + message + ']', 'TILEPAD - LEVEL1 *', message],
                           'the message in the title and the header')
        # Room again: the next copy kept clears it.
        self.page.js("for (const k of Object.keys(localStorage)) if (k.startsWith('filler.')) localStorage.removeItem(k);")
        self.page.tap('Right', 'p')
        self.page.wait_for(lambda: self.title() == ['TILEPAD - LEVEL1 *', 'TILEPAD - LEVEL1 *', ''], 'the message gone')
        self.assertEqual(len(self.copies()), 1)
        # Refused outright (as in some private windows): said too; q asks
        # nothing and ends.
        self.page.js("""Storage.prototype.setItem = function () {
                          throw new DOMException('The operation is insecure.', 'SecurityError'); };""")
        self.page.tap('p')
        self.page.wait_for(lambda: self.title()[2] == 'no copy of unsaved work can be kept: '
                           'the browser refuses storage to this page', 'the refusal in the header')
        self.assertTrue(self.title()[0].endswith(' [' + self.title()[2] + ']'))
        self.page.tap('q')
        self.page.wait_for(lambda: self.page.js("return !document.getElementById('ended').hidden"), 'the end')


if __name__ == '__main__':
    SITE, REPLAY = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
