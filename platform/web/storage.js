// The level files in the browser's storage, shared by the site's tabs.
(function () {
  'use strict';
  const page = Module.tilepadPage;
  const STORAGE = page.STORAGE;
  // The editor's files live in memory under /levels; IndexedDB keeps them,
  // one record a path as IDBFS stores them, so sets stored by earlier
  // versions of the page stay. Other tabs of the site may be open: each tab
  // stores only what it changed itself since it last read or stored a path,
  // and takes what the others stored when they say so (BroadcastChannel),
  // only while its editor rests. See docs/deliberate.md, W7. A record's
  // timestamp is its file's last change, set again on the file in memory
  // when read back, so a download dates the file by its save
  // (docs/deliberate.md, W13).
  const DB_NAME = STORAGE, DB_VERSION = 21, DB_STORE = 'FILE_DATA';
  let database = null;
  // What this tab last read from IndexedDB or stored there: path -> stamp.
  const known = new Map();
  let filesDirty = false, busy = false, pullWanted = false, incoming = null;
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
      page.panel.showStatus('The browser did not store the files: ' + error);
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
    if (!page.running || page.atRest) action(); else atRest.push(action);
  }

  // One storage step at a time: take what was read (once the editor
  // rests), store what changed here, read again when another tab stored.
  function settle() {
    if (!database) {
      filesDirty = false;
      page.panel.refresh();
      return;
    }
    if (busy) return;
    if (incoming) {
      if (page.running && !page.atRest) return;
      takeStored(incoming);
      incoming = null;
      page.panel.refresh();
    }
    if (filesDirty) {
      busy = true;
      storeChanges(() => { busy = false; page.panel.refresh(); settle(); });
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
    page.atRest = true;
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
      page.panel.refresh();
      removeRunDependency('tilepad-storage');
    };
    const noStorage = () => {
      database = null;
      page.panel.showStatus('This browser keeps no files for this page: level sets last until it is closed.');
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

  // What the other parts use: run an action once the editor rests, store
  // what changed now, run what waited for the editor's rest (it ended).
  page.storage = { whenAtRest: whenAtRest, settle: settle, runAtRest: runAtRest };

  Module.preRun = (Module.preRun || []).concat([mountStorage]);
})();
