// The file panel: the level sets stored in this browser, each with Download
// (a zip of its files as saved) and Delete (asked first), and the status
// line the other parts write to.
(function () {
  'use strict';
  const page = Module.tilepadPage;
  const $ = page.$;
  const STORAGE = page.STORAGE;
  const KINDS = page.KINDS = ['DAT', 'PNT', 'ENE'];
  // The editor's names are upper case in ASCII only; other code page 437
  // letters stay as they are.
  const asciiUpper = page.asciiUpper = (text) => text.replace(/[a-z]+/g, (t) => t.toUpperCase());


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
        const name = prefix + asciiUpper(m[1]);
        if (!sets.has(name)) sets.set(name, { dir: dir, files: {} });
        sets.get(name).files[asciiUpper(m[2])] = entry;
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
    b.addEventListener('click', () => { action(); page.focusEditor(); });
    return b;
  }

  function showStatus(text) {
    const status = $('status');
    if (status) status.textContent = text;
  }

  function downloadSet(name, set) {
    // Each file dated by its last change: its save here or in another tab,
    // or the file's own time when it was brought in.
    const entries = KINDS.filter((k) => set.files[k]).map((k) => {
      const path = set.dir + '/' + set.files[k];
      return { name: asciiUpper(set.files[k]), bytes: FS.readFile(path), time: new Date(FS.stat(path).mtime).getTime() };
    });
    const blob = new Blob([page.zip.storedZip(entries)], { type: 'application/zip' });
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
    page.storage.whenAtRest(() => {
      for (const k of KINDS) {
        try {
          if (set.files[k]) FS.unlink(set.dir + '/' + set.files[k]);
        } catch (e) {
          // Gone already (another tab deleted it).
        }
      }
      showStatus(name + ' deleted.');
      page.storage.settle();
    });
  }

  page.panel = { findSets: findSets, refresh: refreshPanel, showStatus: showStatus };
})();
