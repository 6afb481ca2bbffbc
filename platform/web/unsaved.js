// The unsaved level on the page (web_host.cpp's PageKeeper and the editor's
// document state): the page's title and header, the browser's own
// leave-page prompt while the level differs from its last save, and a copy
// of it in the browser's storage (localStorage, apart from the level sets'
// IndexedDB), offered on the next visit and on the end page. Emscripten puts
// this after page.js in tilepad.js.
// See docs/deliberate.md, U7.
(function () {
  'use strict';
  const page = Module.tilepadPage;
  const PREFIX = 'tilepad.unsaved.';
  // The newest copies kept, as on the desktop.
  const KEPT = 20;
  const $ = (id) => document.getElementById(id);

  let running = false, unsaved = false;
  let runKey = null;    // this run's entry, made at its first change
  let wanted = null;    // the kept text the next run starts with
  let stopping = false; // this run ends for it

  function store() {
    try { return window.localStorage; } catch (e) { return null; }
  }

  // The kept copies, newest first: {key, text, time (ms), name}.
  function keptCopies() {
    const s = store(), copies = [];
    if (!s) return copies;
    for (let i = 0; i < s.length; ++i) {
      const key = s.key(i);
      if (!key || !key.startsWith(PREFIX)) continue;
      const text = s.getItem(key) || '';
      const time = /^time (-?\d+)$/m.exec(text), name = /^set (.*)$/m.exec(text);
      let setName = '';
      try { setName = name ? decodeURIComponent(name[1]) : ''; } catch (e) { setName = name[1]; }
      copies.push({ key: key, text: text, time: time ? Number(time[1]) * 1000 : 0, name: setName });
    }
    return copies.sort((a, b) => b.time - a.time);
  }

  function prune() {
    const s = store();
    if (s) for (const old of keptCopies().slice(KEPT)) s.removeItem(old.key);
  }

  function describe(copy) {
    return (copy.name || 'a level never saved') + ', kept ' + new Date(copy.time).toLocaleString();
  }

  // ---- from the editor -----------------------------------------------------
  page.documentState = function (title, isUnsaved) {
    unsaved = !!isUnsaved;
    document.title = title;
    const header = document.querySelector('header h1');
    if (header) header.textContent = title;
  };

  page.keepLevel = function (text) {
    const s = store();
    if (!s) return;
    if (!runKey) runKey = PREFIX + Date.now() + '-' + Math.random().toString(36).slice(2, 8);
    try {
      s.setItem(runKey, text);
    } catch (e) {
      // Storage full or refused: the leave-page prompt still asks.
    }
  };

  page.levelSettled = function (loaded) {
    const s = store();
    // Saved: the copy is not needed. Loaded over: it stays as the work the
    // load replaced, and later changes are a new copy.
    if (!loaded && s && runKey) s.removeItem(runKey);
    runKey = null;
  };

  page.recoveryWanted = () => stopping;

  page.takeRecovery = function () {
    const text = wanted;
    wanted = null;
    stopping = false;
    return text;
  };

  // ---- the offer -----------------------------------------------------------
  // The newest copy that is not this run's own.
  function offered() {
    return keptCopies().find((copy) => copy.key !== runKey) || null;
  }

  function refreshOffer() {
    const copy = offered();
    const box = $('kept-offer');
    if (box) {
      box.hidden = !copy || !running;
      if (copy) $('kept-text').textContent = 'An unsaved level is kept in this browser: ' + describe(copy) + '.';
    }
    const again = $('restart-kept');
    if (again) {
      again.hidden = !copy;
      if (copy) again.title = describe(copy);
    }
  }

  // Starts the editor again with the copy: the running editor ends first
  // (its own level kept as its own copy when unsaved).
  function recover(copy) {
    wanted = copy.text;
    store().removeItem(copy.key);
    if (running) {
      stopping = true;
      // Wakes an editor asleep in its idle wait, as the page's focus does.
      window.dispatchEvent(new Event('focus'));
    } else {
      $('restart').click();
    }
  }

  function discard(copy) {
    if (!confirm('Discard the unsaved level (' + describe(copy) + ')?')) return;
    store().removeItem(copy.key);
    refreshOffer();
  }

  const editorStarted = page.editorStarted, editorEnded = page.editorEnded, waitForRestart = page.waitForRestart;
  page.editorStarted = function () {
    running = true;
    unsaved = false;
    runKey = null;
    editorStarted.apply(this, arguments);
    prune();
    refreshOffer();
  };
  page.editorEnded = function () {
    running = false;
    // The run is over: its copy is one to offer like any other.
    runKey = null;
    editorEnded.apply(this, arguments);
    if (wanted !== null) $('ended').hidden = true;
    refreshOffer();
  };
  page.waitForRestart = () => (wanted !== null ? Promise.resolve() : waitForRestart());

  function setUp() {
    const button = (id, action) => {
      const b = $(id);
      if (b) b.addEventListener('click', () => { const copy = offered(); if (copy) action(copy); });
    };
    button('kept-recover', recover);
    button('kept-discard', discard);
    button('restart-kept', recover);
    // The browser's own prompt; what it says is the browser's.
    window.addEventListener('beforeunload', (event) => {
      if (!running || !unsaved) return;
      event.preventDefault();
      event.returnValue = '';
    });
    // Another tab's copies come and go.
    window.addEventListener('storage', (event) => { if (!event.key || event.key.startsWith(PREFIX)) refreshOffer(); });
  }

  Module.preRun = (Module.preRun || []).concat([setUp]);
})();
