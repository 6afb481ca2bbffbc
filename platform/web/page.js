// The page side of the browser host (platform/web_host.cpp): key events,
// the canvas, the beep, the level files in the browser's storage and the
// file panel. Emscripten puts this ahead of its own code in tilepad.js.
var Module = typeof Module != 'undefined' ? Module : {};

(function () {
  'use strict';
  const STORAGE = '/levels';
  const page = {};
  Module.tilepadPage = page;

  const $ = (id) => document.getElementById(id);
  let canvas = null, context = null;
  let canvasWidth = 0, canvasHeight = 0;

  // ---- waking the editor -------------------------------------------------
  // The editor sleeps in page.wait until something happens on the page.
  const keyQueue = [];
  let waker = null, wakeTimer = null, woken = false;

  function wake() {
    if (!waker) { woken = true; return; }
    const resolve = waker;
    waker = null;
    if (wakeTimer !== null) { clearTimeout(wakeTimer); wakeTimer = null; }
    resolve();
  }

  page.wait = function (milliseconds) {
    return new Promise((resolve) => {
      if (woken || keyQueue.length) { woken = false; resolve(); return; }
      waker = resolve;
      if (milliseconds >= 0) wakeTimer = setTimeout(() => { wakeTimer = null; wake(); }, milliseconds);
    });
  };

  // ---- keyboard ----------------------------------------------------------
  // Keys the browser keeps for itself (reload, fullscreen, its tools); every
  // other key the editor knows is kept from the browser.
  const BROWSER_KEYS = new Set(['F5', 'F11', 'F12']);
  const EDITOR_KEYS = /^(Key[A-Z]|Digit[0-9]|F[0-9]+|Numpad\w+|Arrow\w+|Shift\w+|Control\w+|Alt\w+|Minus|Equal|Bracket\w+|Semicolon|Quote|Backquote|Backslash|IntlBackslash|Comma|Period|Slash|Space|Enter|Escape|Backspace|Tab|Home|End|PageUp|PageDown|Insert|Delete|CapsLock|NumLock|ScrollLock|Pause)$/;

  function layoutCharacter(key) {
    // One character (a code point) is the layout's; names such as "Enter"
    // or "Dead" are not.
    return key && [...key].length === 1 ? key : '';
  }

  function pushKey(kind, event) {
    // AltGr types a layout character; some systems report it as Ctrl+Alt.
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    keyQueue.push({
      kind: kind, code: event.code || '', key: layoutCharacter(event.key),
      repeat: event.repeat ? 1 : 0, alt: event.altKey && !altGraph ? 1 : 0, ctrl: event.ctrlKey && !altGraph ? 1 : 0,
      caps: event.getModifierState && event.getModifierState('CapsLock') ? 1 : 0,
      num: event.getModifierState && event.getModifierState('NumLock') ? 1 : 0,
    });
    wake();
  }

  function forEditor(event) {
    if (!running) return false;
    const target = event.target;
    // Dialogs and the panel's own controls keep their keys.
    return !(target && (target.tagName === 'INPUT' || target.tagName === 'TEXTAREA'));
  }

  function onKeyDown(event) {
    // Sound starts within the key's user activation, after the editor has
    // had the key.
    if (!audio) setTimeout(startAudio, 0);
    if (!forEditor(event)) return;
    if (event.code === 'Enter' && event.altKey && !event.repeat) toggleFullscreen();
    if (EDITOR_KEYS.test(event.code) && !BROWSER_KEYS.has(event.code)) event.preventDefault();
    pushKey(1, event);
  }

  function onKeyUp(event) {
    if (!forEditor(event)) return;
    if (EDITOR_KEYS.test(event.code) && !BROWSER_KEYS.has(event.code)) event.preventDefault();
    pushKey(2, event);
  }

  // Layout: kind, repeat, alt, ctrl, caps, num as 32-bit integers, then the
  // code (32 bytes) and the key (16 bytes), as web_host.cpp's PageKeyEvent.
  page.nextKeyEvent = function (pointer) {
    const event = keyQueue.shift();
    if (!event) return 0;
    const ints = [event.kind, event.repeat, event.alt, event.ctrl, event.caps, event.num];
    for (let i = 0; i < ints.length; ++i) HEAP32[(pointer >> 2) + i] = ints[i];
    stringToUTF8(event.code, pointer + 24, 32);
    stringToUTF8(event.key, pointer + 56, 16);
    return 1;
  };

  // ---- canvas ------------------------------------------------------------
  // The largest 4:3 area of the screen box, in device pixels, exactly 4:3
  // (a multiple of 4 wide) so that the picture fills it without a border.
  function fitCanvas() {
    const box = $('screen');
    const ratio = window.devicePixelRatio || 1;
    const fit = Math.min(box.clientWidth * ratio, box.clientHeight * ratio * 4 / 3);
    const deviceWidth = Math.max(4, Math.floor(fit / 4) * 4), deviceHeight = deviceWidth * 3 / 4;
    canvas.style.width = deviceWidth / ratio + 'px';
    canvas.style.height = deviceHeight / ratio + 'px';
    if (deviceWidth !== canvasWidth || deviceHeight !== canvasHeight) {
      canvasWidth = canvas.width = deviceWidth;
      canvasHeight = canvas.height = deviceHeight;
      wake();
    }
  }

  page.canvasWidth = () => canvasWidth;
  page.canvasHeight = () => canvasHeight;

  page.putPixels = function (pointer, width, height, x, y, w, h) {
    if (width !== canvas.width || height !== canvas.height) return;
    const bytes = new Uint8ClampedArray(HEAPU8.buffer, pointer, width * height * 4);
    context.putImageData(new ImageData(bytes, width, height), 0, 0, x, y, w, h);
    page.frames = (page.frames || 0) + 1;
    if (page.frames === 1) page.firstFrameAt = performance.now();
  };

  function toggleFullscreen() {
    const box = $('screen');
    if (document.fullscreenElement) {
      document.exitFullscreen();
    } else if (box.requestFullscreen) {
      box.requestFullscreen().catch(() => {});
    }
    canvas.focus();
  }

  // ---- beep --------------------------------------------------------------
  let audio = null, quietTimer = null;
  // Browsers start sound only after a user's gesture: the first key. Between
  // beeps the context is suspended, so an idle page runs no audio thread.
  function startAudio() {
    if (audio || typeof AudioContext == 'undefined') return;
    try {
      audio = new AudioContext();
      audio.suspend();
    } catch (e) {
      audio = null;
    }
  }

  page.beep = function () {
    page.beeps = (page.beeps || 0) + 1;
    if (!audio) return;
    audio.resume().then(() => {
      const tone = audio.createOscillator();
      const volume = audio.createGain();
      tone.type = 'square';
      tone.frequency.value = 800;
      volume.gain.value = 0.1;
      tone.connect(volume).connect(audio.destination);
      tone.start();
      tone.stop(audio.currentTime + 0.12);
      clearTimeout(quietTimer);
      quietTimer = setTimeout(() => audio.suspend(), 300);
    }).catch(() => {});
  };

  // ---- storage -----------------------------------------------------------
  let filesDirty = false, syncing = false, storageWorks = true;

  function markDirty() { filesDirty = true; }

  // Everything the editor changed goes to IndexedDB in one transaction, so
  // a tab closed meanwhile leaves the stored sets as they were or as they
  // are now. Called only while the editor waits, never inside a save.
  function sync() {
    if (!filesDirty || syncing) return;
    filesDirty = false;
    if (!storageWorks) { refreshPanel(); return; }
    syncing = true;
    FS.syncfs(false, (error) => {
      syncing = false;
      if (error) showStatus('The browser did not store the files: ' + error);
      if (filesDirty) sync();
      refreshPanel();
    });
  }
  page.filesChanged = sync;
  page.whenStored = () => new Promise((resolve) => {
    const check = () => (syncing || filesDirty) ? setTimeout(check, 10) : resolve();
    check();
  });

  function mountStorage() {
    FS.mkdir(STORAGE);
    try {
      FS.mount(IDBFS, {}, STORAGE);
    } catch (e) {
      storageWorks = false;
    }
    addRunDependency('tilepad-storage');
    FS.syncfs(true, (error) => {
      if (error) {
        storageWorks = false;
        showStatus('This browser keeps no files for this page: level sets last until it is closed.');
      }
      // Every change of the files goes through these.
      for (const name of ['write', 'rename', 'unlink', 'mkdir', 'rmdir', 'truncate', 'symlink']) {
        const original = FS[name];
        FS[name] = function () { markDirty(); return original.apply(this, arguments); };
      }
      refreshPanel();
      removeRunDependency('tilepad-storage');
    });
  }

  // ---- file panel ----------------------------------------------------------
  const KINDS = ['DAT', 'PNT', 'ENE'];

  // Level sets below the storage folder: "SUB\NAME" -> {dir, base, files}.
  function findSets() {
    const sets = new Map();
    const walk = (dir, prefix) => {
      for (const entry of FS.readdir(dir)) {
        if (entry === '.' || entry === '..' || entry.startsWith('.')) continue;
        const path = dir + '/' + entry;
        const mode = FS.stat(path).mode;
        if (FS.isDir(mode)) { walk(path, prefix + entry + '\\'); continue; }
        const m = /^(.+)\.(DAT|PNT|ENE)$/i.exec(entry);
        if (!m || !FS.isFile(mode)) continue;
        const name = prefix + m[1].toUpperCase();
        if (!sets.has(name)) sets.set(name, { dir: dir, files: {} });
        sets.get(name).files[m[2].toUpperCase()] = entry;
      }
    };
    try { walk(STORAGE, ''); } catch (e) { /* storage not ready */ }
    return [...sets.entries()].sort((a, b) => (a[0] < b[0] ? -1 : 1));
  }

  function refreshPanel() {
    const list = $('sets');
    if (!list) return;
    list.textContent = '';
    const sets = findSets();
    $('no-sets').hidden = sets.length > 0;
    for (const entry of sets) {
      const name = entry[0], set = entry[1];
      const item = document.createElement('li');
      const label = document.createElement('span');
      label.className = 'set-name';
      label.textContent = name;
      const kinds = document.createElement('span');
      kinds.className = 'set-kinds';
      kinds.textContent = KINDS.filter((k) => set.files[k]).join(' ');
      const download = button('Download', () => downloadSet(name, set));
      const remove = button('Delete', () => deleteSet(name, set));
      remove.className = 'danger';
      item.append(label, kinds, download, remove);
      list.append(item);
    }
  }

  function button(text, action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.textContent = text;
    b.addEventListener('click', () => { action(); canvas.focus(); });
    return b;
  }

  function showStatus(text) {
    const status = $('status');
    if (status) status.textContent = text;
  }

  function downloadSet(name, set) {
    const entries = KINDS.filter((k) => set.files[k]).map((k) => ({
      name: set.files[k].toUpperCase(), bytes: FS.readFile(set.dir + '/' + set.files[k]),
    }));
    const blob = new Blob([storedZip(entries)], { type: 'application/zip' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name.replace(/\\/g, '_') + '.zip';
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  function deleteSet(name, set) {
    if (!confirm('Delete the level set ' + name + ' from this browser?')) return;
    for (const k of KINDS) if (set.files[k]) FS.unlink(set.dir + '/' + set.files[k]);
    showStatus(name + ' deleted.');
    filesDirty = true;
    sync();
  }

  // A name as the editor would make it: upper case, at most 8 characters
  // before the dot and 3 after it.
  function dosName(name) {
    const m = /^([^.\\/:*?"<>|\s]+)(?:\.([^.\\/:*?"<>|\s]{1,3}))?$/.exec(name);
    if (!m) return null;
    const base = m[1].toUpperCase().slice(0, 8), extension = (m[2] || '').toUpperCase();
    const allowed = /^[A-Z0-9!#$%&'()@^_`{}~-]*$/;
    if (!allowed.test(base) || !allowed.test(extension)) return null;
    return extension ? base + '.' + extension : base;
  }

  // Where a picked file goes: its folders (from a picked folder) and its
  // name; only the level set's three extensions.
  function storagePath(file) {
    const parts = (file.webkitRelativePath || file.name).split('/');
    const names = parts.map(dosName);
    if (names.includes(null) || !/\.(DAT|PNT|ENE)$/.test(names[names.length - 1])) return null;
    return names;
  }

  async function bringFiles(files) {
    const taken = [], refused = [];
    for (const file of files) {
      const names = storagePath(file);
      if (!names) { refused.push(file.webkitRelativePath || file.name); continue; }
      const bytes = new Uint8Array(await file.arrayBuffer());
      let dir = STORAGE;
      for (const folder of names.slice(0, -1)) {
        dir += '/' + folder;
        try { FS.mkdir(dir); } catch (e) { /* there already */ }
      }
      FS.writeFile(dir + '/' + names[names.length - 1], bytes);
      taken.push(names.join('\\'));
    }
    let text = taken.length ? 'Stored ' + taken.join(', ') + '.' : '';
    if (refused.length) text += ' Not level files (NAME.DAT, .PNT, .ENE): ' + refused.join(', ') + '.';
    showStatus(text.trim());
    filesDirty = true;
    sync();
  }

  // ---- the editor's start and end -----------------------------------------
  let running = false, restart = null;

  page.editorStarted = function () {
    running = true;
    $('ended').hidden = true;
    canvas.focus();
  };

  page.editorEnded = function () {
    running = false;
    keyQueue.length = 0;
    $('ended').hidden = false;
    $('restart').focus();
  };

  page.waitForRestart = () => new Promise((resolve) => { restart = resolve; });

  function startAgain() {
    if (!restart) return;
    const resolve = restart;
    restart = null;
    resolve();
  }

  // ---- set-up ------------------------------------------------------------
  function setUp() {
    canvas = $('canvas');
    context = canvas.getContext('2d', { alpha: false });
    Module.canvas = canvas;
    new ResizeObserver(fitCanvas).observe($('screen'));
    fitCanvas();
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('blur', () => { keyQueue.push({ kind: 3, code: '', key: '' }); wake(); });
    window.addEventListener('focus', () => { keyQueue.push({ kind: 4, code: '', key: '' }); wake(); });
    // The canvas keeps the focus: clicks on the page give it back.
    document.addEventListener('mouseup', (event) => {
      if (running && !(event.target.closest && event.target.closest('button, input'))) canvas.focus();
    });
    $('fullscreen').addEventListener('click', toggleFullscreen);
    $('restart').addEventListener('click', startAgain);
    for (const pair of [['open-files', 'file-input'], ['open-folder', 'folder-input']]) {
      const picker = $(pair[1]);
      $(pair[0]).addEventListener('click', () => picker.click());
      picker.addEventListener('change', () => { bringFiles([...picker.files]); picker.value = ''; canvas.focus(); });
    }
    document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dropping'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dropping');
      if (event.dataTransfer && event.dataTransfer.files.length) bringFiles([...event.dataTransfer.files]);
    });
  }

  Module.preRun = (Module.preRun || []).concat([setUp, mountStorage]);
  Module.print = (text) => console.log(text);
  Module.printErr = (text) => console.warn(text);

  // ---- a zip archive without compression ----------------------------------
  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; ++n) {
      let c = n;
      for (let k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();

  function crc32(bytes) {
    let c = 0xFFFFFFFF;
    for (let i = 0; i < bytes.length; ++i) c = CRC_TABLE[(c ^ bytes[i]) & 0xFF] ^ (c >>> 8);
    return (c ^ 0xFFFFFFFF) >>> 0;
  }

  function storedZip(entries) {
    const parts = [], central = [];
    let offset = 0;
    for (const entry of entries) {
      const name = new TextEncoder().encode(entry.name);
      const crc = crc32(entry.bytes), size = entry.bytes.length;
      const local = new DataView(new ArrayBuffer(30));
      local.setUint32(0, 0x04034b50, true);
      local.setUint16(4, 10, true);
      local.setUint32(14, crc, true);
      local.setUint32(18, size, true);
      local.setUint32(22, size, true);
      local.setUint16(26, name.length, true);
      const header = new DataView(new ArrayBuffer(46));
      header.setUint32(0, 0x02014b50, true);
      header.setUint16(4, 10, true);
      header.setUint16(6, 10, true);
      header.setUint32(16, crc, true);
      header.setUint32(20, size, true);
      header.setUint32(24, size, true);
      header.setUint16(28, name.length, true);
      header.setUint32(42, offset, true);
      parts.push(local, name, entry.bytes);
      central.push(header, name);
      offset += 30 + name.length + size;
    }
    const centralSize = central.reduce((n, p) => n + p.byteLength, 0);
    const end = new DataView(new ArrayBuffer(22));
    end.setUint32(0, 0x06054b50, true);
    end.setUint16(8, entries.length, true);
    end.setUint16(10, entries.length, true);
    end.setUint32(12, centralSize, true);
    end.setUint32(16, offset, true);
    return new Blob([...parts, ...central, end]);
  }
})();
