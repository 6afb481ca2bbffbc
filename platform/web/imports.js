// Files brought into the browser's storage (Open files…, Open folder…, a
// drop on the page) and the names they take.
(function () {
  'use strict';
  const page = Module.tilepadPage;
  const $ = page.$;
  const STORAGE = page.STORAGE, KINDS = page.KINDS;

  // The name the editor gives a file or folder brought in, by its own rule
  // in the wasm module (web_names.cpp): the part before the first dot cut to
  // 8 characters of code page 437, an extension of at most 3, upper case;
  // null when the rule refuses it. See docs/deliberate.md, W12.
  function importName(name) {
    const argument = Module._tilepad_name_argument();
    const size = Module._tilepad_name_argument_size();
    if (lengthBytesUTF8(name) >= size) return null;
    stringToUTF8(name, argument, size);
    return UTF8ToString(Module._tilepad_import_name()) || null;
  }

  // Where a picked file goes: its folders (from a picked folder) and its
  // name; only the level set's three extensions.
  function storagePath(file) {
    const parts = (file.webkitRelativePath || file.name).split('/');
    const names = parts.map(importName);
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
        // Cut: more than 8 characters before the dot (code page 437's are
        // each one UTF-16 unit).
        sets.set(key, { folder: names.slice(0, -1), base: base, cut: stem.length > 8, files: {} });
      }
      const set = sets.get(key);
      if (set.files[kind]) {
        notes.push(set.files[kind].source + ' and ' + original + ' are both ' + setName(set) + '.' + kind +
          ': only the first is taken.');
        continue;
      }
      set.files[kind] = { source: original, bytes: new Uint8Array(await file.arrayBuffer()), time: file.lastModified };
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
    page.releaseKeys();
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
        if (page.running) page.focusEditor();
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
    const stored = new Map(page.panel.findSets());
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
        // Dated by the file's own last change, as a copy would be.
        const time = set.files[kind].time;
        if (time > 0) FS.utime(dir + '/' + entry, time, time);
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
    imports = imports.then(() => bringFiles(files)).catch((e) => page.panel.showStatus('The files were not brought in: ' + e));
  }

  async function bringFiles(files) {
    const notes = [];
    const sets = await readSets(files, notes);
    nameApart(sets, new Map(page.panel.findSets()), notes);
    const answers = new Map();
    for (;;) {
      const stored = new Map(page.panel.findSets());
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
      const text = await new Promise((resolve) => page.storage.whenAtRest(() => resolve(storeSets(sets, answers))));
      if (text === null) continue;
      page.panel.showStatus((text + ' ' + notes.join(' ')).trim());
      page.storage.settle();
      return;
    }
  }

  function setUp() {
    for (const pair of [['open-files', 'file-input'], ['open-folder', 'folder-input']]) {
      const picker = $(pair[1]);
      $(pair[0]).addEventListener('click', () => picker.click());
      picker.addEventListener('change', () => { bringIn([...picker.files]); picker.value = ''; page.focusEditor(); });
    }
    document.addEventListener('dragover', (event) => { event.preventDefault(); document.body.classList.add('dropping'); });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      document.body.classList.remove('dropping');
      if (event.dataTransfer && event.dataTransfer.files.length) bringIn([...event.dataTransfer.files]);
    });
  }

  Module.preRun = (Module.preRun || []).concat([setUp]);
})();
