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
    }).then(() => { editorAtRest = false; });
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

  // See docs/deliberate.md, W3.
  function pushKey(kind, event) {
    // AltGr types a layout character; some systems report it as Ctrl+Alt.
    const altGraph = event.getModifierState && event.getModifierState('AltGraph');
    keyQueue.push({
      kind: kind, code: event.code || '', key: layoutCharacter(event.key),
      repeat: event.repeat ? 1 : 0, alt: event.altKey && !altGraph ? 1 : 0, ctrl: event.ctrlKey && !altGraph ? 1 : 0,
      caps: event.getModifierState && event.getModifierState('CapsLock') ? 1 : 0,
      num: event.getModifierState && event.getModifierState('NumLock') ? 1 : 0,
      shift: event.shiftKey ? 1 : 0, altOrAltGraph: event.altKey || altGraph ? 1 : 0,
      dead: event.key === 'Dead' ? 1 : 0,
    });
    wake();
  }

  function forEditor(event) {
    if (!running || document.querySelector('dialog[open]')) return false;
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

  // Layout: kind, repeat, alt, ctrl, caps, num, shift, altOrAltGraph, dead
  // as 32-bit integers, then the code (32 bytes) and the key (16 bytes), as
  // web_host.cpp's PageKeyEvent.
  page.nextKeyEvent = function (pointer) {
    const event = keyQueue.shift();
    if (!event) return 0;
    const ints = [event.kind, event.repeat, event.alt, event.ctrl, event.caps, event.num,
      event.shift || 0, event.altOrAltGraph || 0, event.dead || 0];
    for (let i = 0; i < ints.length; ++i) HEAP32[(pointer >> 2) + i] = ints[i];
    stringToUTF8(event.code, pointer + 36, 32);
    stringToUTF8(event.key, pointer + 68, 16);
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

  // A new device pixel ratio (the browser's zoom, a move to another screen)
  // may leave the box's size in CSS pixels as it was: only a media query for
  // the ratio of the moment tells of it, once. See docs/deliberate.md, W10.
  function watchPixelRatio() {
    if (typeof matchMedia != 'function') return;
    const query = matchMedia('(resolution: ' + (window.devicePixelRatio || 1) + 'dppx)');
    const changed = () => { query.removeEventListener('change', changed); fitCanvas(); watchPixelRatio(); };
    query.addEventListener('change', changed);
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
  // See docs/deliberate.md, W4.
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
  // The editor's files live in memory under /levels; IndexedDB keeps them,
  // one record a path as IDBFS stores them, so sets stored by earlier
  // versions of the page stay. Other tabs of the site may be open: each tab
  // stores only what it changed itself since it last read or stored a path,
  // and takes what the others stored when they say so (BroadcastChannel),
  // only while its editor rests. See docs/deliberate.md, W7.
  const DB_NAME = STORAGE, DB_VERSION = 21, DB_STORE = 'FILE_DATA';
  let database = null;
  // What this tab last read from IndexedDB or stored there: path -> stamp.
  const known = new Map();
  let filesDirty = false, busy = false, pullWanted = false, incoming = null;
  // The editor waits for an event at an idle moment (never inside a save
  // or a load): files may change under it.
  let editorAtRest = false;
  const atRest = [];
  const levelsChannel = typeof BroadcastChannel == 'function' ? new BroadcastChannel('tilepad-levels') : null;

  function markDirty() { filesDirty = true; }

  // A file is known by its time and length (each write gives it a new
  // time); a folder by being there.
  function stampOf(mode, time, length) {
    return FS.isDir(mode) ? 'dir' : 'file ' + new Date(time).getTime() + ' ' + length;
  }

  // The editor's temporaries and journals start with a dot: they belong to
  // this tab's editor (another tab's journal would look like a save still
  // going on) and are never stored.
  function storablePath(path) {
    return path.startsWith(STORAGE + '/') && !path.slice(STORAGE.length + 1).split('/').some((p) => p.startsWith('.'));
  }

  // The files and folders in memory now: path -> stamp.
  function memoryStamps() {
    const stamps = new Map();
    const walk = (dir) => {
      for (const entry of FS.readdir(dir)) {
        if (entry === '.' || entry === '..' || entry.startsWith('.')) continue;
        const path = dir + '/' + entry;
        const stat = FS.lstat(path);
        if (!FS.isDir(stat.mode) && !FS.isFile(stat.mode)) continue;
        stamps.set(path, stampOf(stat.mode, stat.mtime, stat.size));
        if (FS.isDir(stat.mode)) walk(path);
      }
    };
    walk(STORAGE);
    return stamps;
  }

  // Stores what this tab changed, in one transaction: a set saved here is
  // stored whole or not at all, and what another tab stored stays unless
  // this tab changed the same path (then the later one holds).
  function storeChanges(done) {
    filesDirty = false;
    const memory = memoryStamps();
    const changed = [...memory.keys()].filter((path) => known.get(path) !== memory.get(path));
    for (const path of known.keys()) if (!memory.has(path)) changed.push(path);
    if (!changed.length) { done(); return; }
    const failed = (error) => {
      showStatus('The browser did not store the files: ' + error);
      done();
    };
    let transaction;
    try {
      transaction = database.transaction(DB_STORE, 'readwrite');
      const files = transaction.objectStore(DB_STORE);
      for (const path of changed) {
        if (!memory.has(path)) { files.delete(path); continue; }
        const stat = FS.lstat(path);
        const record = { timestamp: stat.mtime, mode: stat.mode };
        if (FS.isFile(stat.mode)) record.contents = FS.readFile(path);
        files.put(record, path);
      }
    } catch (e) {
      failed(e);
      return;
    }
    transaction.oncomplete = () => {
      for (const path of changed) {
        if (memory.has(path)) known.set(path, memory.get(path)); else known.delete(path);
      }
      if (levelsChannel) levelsChannel.postMessage('stored');
      done();
    };
    transaction.onabort = () => failed(transaction.error);
  }

  // Every stored record, read in one transaction: what all tabs stored.
  function readStored(done) {
    const records = new Map();
    let transaction;
    try {
      transaction = database.transaction(DB_STORE, 'readonly');
      const request = transaction.objectStore(DB_STORE).openCursor();
      request.onsuccess = () => {
        const cursor = request.result;
        if (!cursor) return;
        if (typeof cursor.key == 'string' && storablePath(cursor.key)) records.set(cursor.key, cursor.value);
        cursor.continue();
      };
    } catch (e) {
      done(null, e);
      return;
    }
    transaction.oncomplete = () => done(records);
    transaction.onabort = () => done(null, transaction.error);
  }

  // Takes into memory what other tabs stored or deleted since this tab
  // last looked, but not over a path this tab changed itself meanwhile:
  // its own change is stored next.
  function takeStored(records) {
    const dirtyBefore = filesDirty;
    const memory = memoryStamps();
    const paths = [...new Set([...records.keys(), ...known.keys()])].sort();
    const gone = [];
    for (const path of paths) {
      const was = known.get(path);
      if (memory.get(path) !== was) continue;
      const record = records.get(path);
      if (!record) {
        gone.push(path);
        continue;
      }
      const length = record.contents ? record.contents.length : 0;
      const stamp = stampOf(record.mode, record.timestamp, length);
      if (stamp === was) continue;
      try {
        if (FS.isDir(record.mode)) {
          FS.mkdirTree(path);
        } else {
          FS.mkdirTree(path.slice(0, path.lastIndexOf('/')));
          FS.writeFile(path, record.contents || new Uint8Array(0));
          FS.chmod(path, record.mode);
          FS.utime(path, new Date(record.timestamp).getTime(), new Date(record.timestamp).getTime());
        }
        known.set(path, stamp);
      } catch (e) {
        // Left as it is here; this tab stores its own version next.
      }
    }
    // Files before the folders that held them.
    for (const path of gone.reverse()) {
      try {
        if (FS.isDir(FS.lstat(path).mode)) FS.rmdir(path); else FS.unlink(path);
        known.delete(path);
      } catch (e) {
        // A folder that still holds files of this tab stays.
      }
    }
    filesDirty = dirtyBefore;
  }

  function whenAtRest(action) {
    if (!running || editorAtRest) action(); else atRest.push(action);
  }

  // One storage step at a time: take what was read (once the editor
  // rests), store what changed here, read again when another tab stored.
  function settle() {
    if (!database) {
      filesDirty = false;
      refreshPanel();
      return;
    }
    if (busy) return;
    if (incoming) {
      if (running && !editorAtRest) return;
      takeStored(incoming);
      incoming = null;
      refreshPanel();
    }
    if (filesDirty) {
      busy = true;
      storeChanges(() => { busy = false; refreshPanel(); settle(); });
    } else if (pullWanted) {
      pullWanted = false;
      busy = true;
      readStored((records) => { busy = false; incoming = records; settle(); });
    }
  }

  // Called only while the editor waits, never inside a save.
  function runAtRest() {
    while (atRest.length) atRest.shift()();
    settle();
  }

  page.filesChanged = function () {
    editorAtRest = true;
    runAtRest();
  };
  page.whenStored = () => new Promise((resolve) => {
    const check = () => (busy || filesDirty || incoming || pullWanted || atRest.length) ? setTimeout(check, 10) : resolve();
    check();
  });

  function openDatabase(done) {
    let request;
    try {
      request = indexedDB.open(DB_NAME, DB_VERSION);
    } catch (e) {
      done(null);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      const files = db.objectStoreNames.contains(DB_STORE)
        ? request.transaction.objectStore(DB_STORE) : db.createObjectStore(DB_STORE);
      if (!files.indexNames.contains('timestamp')) files.createIndex('timestamp', 'timestamp', { unique: false });
    };
    request.onsuccess = () => done(request.result);
    request.onerror = () => done(null);
  }

  // See docs/deliberate.md, W5.
  function mountStorage() {
    FS.mkdir(STORAGE);
    addRunDependency('tilepad-storage');
    const ready = () => {
      // Every change of the files goes through these.
      for (const name of ['write', 'rename', 'unlink', 'mkdir', 'rmdir', 'truncate', 'symlink']) {
        const original = FS[name];
        FS[name] = function () { markDirty(); return original.apply(this, arguments); };
      }
      const readAgain = () => { pullWanted = true; settle(); };
      if (levelsChannel) levelsChannel.onmessage = readAgain;
      // A tab the browser froze in the background may have missed messages.
      document.addEventListener('visibilitychange', () => { if (!document.hidden) readAgain(); });
      window.addEventListener('pageshow', (event) => { if (event.persisted) readAgain(); });
      refreshPanel();
      removeRunDependency('tilepad-storage');
    };
    const noStorage = () => {
      database = null;
      showStatus('This browser keeps no files for this page: level sets last until it is closed.');
      ready();
    };
    openDatabase((db) => {
      if (!db) { noStorage(); return; }
      database = db;
      readStored((records) => {
        if (!records) { noStorage(); return; }
        takeStored(records);
        ready();
      });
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
    whenAtRest(() => {
      for (const k of KINDS) {
        try {
          if (set.files[k]) FS.unlink(set.dir + '/' + set.files[k]);
        } catch (e) {
          // Gone already (another tab deleted it).
        }
      }
      showStatus(name + ' deleted.');
      settle();
    });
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

  // ---- bringing files in ---------------------------------------------------
  // Files picked or dropped make sets: by folder and by the name before the
  // extension as it came. A set is stored under its 8.3 name; one whose
  // name is stored already waits for the designer's answer. See
  // docs/deliberate.md, W9.
  const setName = (set) => set.folder.concat(set.base).join('\\');
  const sourceList = (set) => KINDS.filter((k) => set.files[k]).map((k) => set.files[k].source);

  async function readSets(files, notes) {
    const sets = new Map(), refused = [];
    for (const file of files) {
      const source = file.webkitRelativePath || file.name;
      const names = storagePath(file);
      if (!names) { refused.push(source); continue; }
      const original = source.split('/').pop();
      const stem = original.slice(0, original.lastIndexOf('.'));
      const fileName = names[names.length - 1], kind = fileName.slice(-3);
      const key = names.slice(0, -1).join('\\') + '\\' + stem;
      if (!sets.has(key)) {
        const base = fileName.slice(0, -4);
        sets.set(key, { folder: names.slice(0, -1), base: base, cut: stem.toUpperCase() !== base, files: {} });
      }
      const set = sets.get(key);
      if (set.files[kind]) {
        notes.push(set.files[kind].source + ' and ' + original + ' are both ' + setName(set) + '.' + kind +
          ': only the first is taken.');
        continue;
      }
      set.files[kind] = { source: original, bytes: new Uint8Array(await file.arrayBuffer()) };
    }
    if (refused.length) notes.push('Not level files (NAME.DAT, .PNT, .ENE): ' + refused.join(', ') + '.');
    return [...sets.values()];
  }

  // NAME~1, NAME~2 ... (cut to 8 characters): the first that is not taken.
  function freeBase(set, taken) {
    for (let n = 1; ; ++n) {
      const suffix = '~' + n, base = set.base.slice(0, 8 - suffix.length) + suffix;
      if (!taken(set.folder.concat(base).join('\\'))) return base;
    }
  }

  // Sets of one import whose names cut to the same 8.3 name get names of
  // their own: one that needed no cut keeps its name, the others take free
  // ones.
  function nameApart(sets, stored, notes) {
    const byName = new Map();
    for (const set of sets) {
      if (!byName.has(setName(set))) byName.set(setName(set), []);
      byName.get(setName(set)).push(set);
    }
    const taken = new Set(byName.keys());
    for (const entry of byName) {
      const name = entry[0], group = entry[1];
      if (group.length < 2) continue;
      const keeper = group.find((set) => !set.cut);
      const moved = [];
      for (const set of group) {
        if (set === keeper) continue;
        set.base = freeBase(set, (n) => taken.has(n) || stored.has(n));
        taken.add(setName(set));
        moved.push(sourceList(set)[0].replace(/\.[^.]*$/, '.*') + ' as ' + setName(set));
      }
      notes.push('Their names cut to 8.3 are all ' + name + ': stored ' + moved.join(', ') + '.');
    }
  }

  // The question for a set whose name is stored already: its answer is
  // 'replace', 'both' or 'cancel', and whether it holds for the others.
  function askAbout(set, stored, others, bothName) {
    const name = setName(set);
    const have = KINDS.filter((k) => stored.files[k]);
    const missing = have.filter((k) => !set.files[k]);
    let text = name + ' is already stored in this browser (' + have.join(' ') + '). ';
    if (missing.length) {
      text += 'This import has only ' + sourceList(set).join(', ') + ': Replace puts ' +
        (sourceList(set).length > 1 ? 'them' : 'it') + ' into the stored set, which keeps its ' +
        missing.join(' and ') + ' (old and new files in one set).';
    } else {
      text += 'Replace it with ' + sourceList(set).join(', ') + '?';
    }
    // The editor lets go of every key it holds while the page asks.
    keyQueue.push({ kind: 3, code: '', key: '' });
    wake();
    return new Promise((resolve) => {
      const dialog = $('import-question');
      $('import-text').textContent = text;
      $('import-both').textContent = 'Keep both (the new one as ' + bothName + ')';
      $('import-all-row').hidden = others === 0;
      $('import-all').checked = false;
      $('import-all-text').textContent = 'The same for the ' + (others === 1 ? 'other set' : others + ' other sets') +
        ' stored already';
      const answer = (choice) => {
        dialog.oncancel = null;
        dialog.close();
        resolve({ choice: choice, forAll: $('import-all').checked });
        if (running) canvas.focus();
      };
      $('import-replace').onclick = () => answer('replace');
      $('import-both').onclick = () => answer('both');
      $('import-cancel').onclick = () => answer('cancel');
      dialog.oncancel = (event) => { event.preventDefault(); answer('cancel'); };
      dialog.showModal();
      $('import-cancel').focus();
    });
  }

  // Writes the sets (at a moment the editor rests) and gives what it says,
  // or nothing when a set's name was stored meanwhile (by another tab)
  // without an answer about it.
  function storeSets(sets, answers) {
    const stored = new Map(findSets());
    if (sets.some((set) => !answers.has(set) && stored.has(setName(set)))) return null;
    const kept = sets.filter((set) => answers.get(set) !== 'cancel');
    const planned = new Set(kept.map(setName));
    const written = [], cancelled = sets.filter((set) => !kept.includes(set)).map(setName);
    for (const set of kept) {
      if (answers.get(set) === 'both' && stored.has(setName(set))) {
        planned.delete(setName(set));
        set.base = freeBase(set, (n) => stored.has(n) || planned.has(n));
        planned.add(setName(set));
      }
      const old = stored.get(setName(set));
      let dir = STORAGE;
      for (const folder of set.folder) {
        dir += '/' + folder;
        try { FS.mkdir(dir); } catch (e) { /* there already */ }
      }
      for (const kind of KINDS) {
        if (!set.files[kind]) continue;
        const entry = set.base + '.' + kind;
        // A stored file of another spelling gives way to the new one.
        if (old && old.files[kind] && old.files[kind] !== entry) {
          try { FS.unlink(old.dir + '/' + old.files[kind]); } catch (e) { /* gone already */ }
        }
        FS.writeFile(dir + '/' + entry, set.files[kind].bytes);
      }
      written.push(setName(set) + '.' + KINDS.filter((k) => set.files[k]).join(', .'));
    }
    let text = written.length ? 'Stored ' + written.join('; ') + '.' : '';
    if (cancelled.length) text += ' Not stored: ' + cancelled.join(', ') + '.';
    return text;
  }

  // One import at a time: a second one (a drop while the page asks) waits.
  let imports = Promise.resolve();
  function bringIn(files) {
    imports = imports.then(() => bringFiles(files)).catch((e) => showStatus('The files were not brought in: ' + e));
  }

  async function bringFiles(files) {
    const notes = [];
    const sets = await readSets(files, notes);
    nameApart(sets, new Map(findSets()), notes);
    const answers = new Map();
    for (;;) {
      const stored = new Map(findSets());
      const open = sets.filter((set) => !answers.has(set) && stored.has(setName(set)));
      for (let i = 0; i < open.length; ++i) {
        const set = open[i];
        const planned = new Set(sets.filter((s) => s !== set).map(setName));
        const bothName = set.folder.concat(freeBase(set, (n) => stored.has(n) || planned.has(n))).join('\\');
        const reply = await askAbout(set, stored.get(setName(set)), open.length - i - 1, bothName);
        const rest = reply.forAll ? open.slice(i) : [set];
        for (const s of rest) answers.set(s, reply.choice);
        if (reply.forAll) break;
      }
      const text = await new Promise((resolve) => whenAtRest(() => resolve(storeSets(sets, answers))));
      if (text === null) continue;
      showStatus((text + ' ' + notes.join(' ')).trim());
      settle();
      return;
    }
  }

  // ---- the editor's start and end -----------------------------------------
  let running = false, restart = null;

  page.editorStarted = function () {
    running = true;
    editorAtRest = false;
    $('ended').hidden = true;
    canvas.focus();
  };

  page.editorEnded = function () {
    running = false;
    runAtRest();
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
    watchPixelRatio();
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
      picker.addEventListener('change', () => { bringIn([...picker.files]); picker.value = ''; canvas.focus(); });
    }
    document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dropping'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dropping');
      if (event.dataTransfer && event.dataTransfer.files.length) bringIn([...event.dataTransfer.files]);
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
