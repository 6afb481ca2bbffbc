// The unsaved level on the page (web_host.cpp's PageKeeper and the editor's
// document state): the page's title and header, the browser's own
// leave-page prompt while the level differs from its last save, and a copy
// of it in the browser's storage (localStorage, apart from the level sets'
// IndexedDB), offered on the next visit and on the end page.
// See docs/deliberate.md, U7.
//
// Other tabs of the site may be open, each keeping its own copy. A tab holds
// a Web Lock named by its copy's key for as long as it lives, so the browser
// tells which copies belong to an open tab: those are never offered,
// recovered, discarded or pruned elsewhere; a copy whose lock is free (its
// tab has gone) is offered as any other. See docs/deliberate.md, W14.
(function () {
  'use strict';
  const page = Module.tilepadPage;
  const PREFIX = 'tilepad.unsaved.';
  // The newest copies kept, as on the desktop.
  const KEPT = 20;
  const $ = page.$;
  // Web Locks exist in secure contexts (https, localhost); without them
  // every copy is offered, as before.
  const locks = typeof navigator != 'undefined' && navigator.locks ? navigator.locks : null;

  let running = false, unsaved = false;
  let runKey = null;    // this run's copy, its lock held from the run's start
  let wanted = null;    // the kept text the next run starts with
  let wantedKey = null; // and the copy (held by this tab) it goes on in
  let stopping = false; // this run ends for it
  let title = 'TILEPAD';
  let notice = '';      // why no copy can be kept now, or nothing

  // The copies this tab holds (made by its runs, or taken over): key ->
  // the lock's release.
  const held = new Map();
  // Copies of other tabs whose end this tab waits for.
  const watched = new Set();

  function store() {
    try { return window.localStorage; } catch (e) { return null; }
  }

  function freshKey() {
    return PREFIX + Date.now() + '-' + Math.random().toString(36).slice(2, 8);
  }

  // Takes the copy's lock for this tab, unless another tab holds it: true
  // when this tab holds it now.
  function hold(key) {
    if (!locks || held.has(key)) return Promise.resolve(true);
    return new Promise((granted) => {
      try {
        locks.request(key, { ifAvailable: true }, (lock) => {
          if (!lock) { granted(false); return undefined; }
          return new Promise((release) => { held.set(key, release); granted(true); });
        }).catch(() => granted(false));
      } catch (e) {
        granted(false);
      }
    });
  }

  function letGo(key) {
    const release = held.get(key);
    held.delete(key);
    if (release) release();
  }

  // The copies an open tab other than this one holds.
  async function liveElsewhere() {
    if (!locks) return new Set();
    let state;
    try { state = await locks.query(); } catch (e) { return new Set(); }
    const live = new Set();
    for (const lock of state.held || []) {
      if (lock.mode === 'exclusive' && lock.name.startsWith(PREFIX) && !held.has(lock.name)) live.add(lock.name);
    }
    for (const key of live) watch(key);
    return live;
  }

  // Offers the copy again once its tab has gone (the browser then grants
  // a shared lock, given back at once).
  function watch(key) {
    if (watched.has(key)) return;
    watched.add(key);
    try {
      locks.request(key, { mode: 'shared' }, () => { watched.delete(key); refreshOffer(); })
        .catch(() => watched.delete(key));
    } catch (e) {
      watched.delete(key);
    }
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

  // Removes a copy no open tab holds (or this tab's own), under its lock:
  // false when another tab holds it.
  async function removeCopy(key) {
    if (!(await hold(key))) return false;
    const s = store();
    if (s) s.removeItem(key);
    letGo(key);
    return true;
  }

  async function prune() {
    const live = await liveElsewhere();
    const old = keptCopies().filter((copy) => copy.key !== runKey && !live.has(copy.key)).slice(KEPT);
    for (const copy of old) await removeCopy(copy.key);
  }

  function describe(copy) {
    return (copy.name || 'a level never saved') + ', kept ' + new Date(copy.time).toLocaleString();
  }

  // ---- the title ----------------------------------------------------------
  // The editor's title carries the notice (it asks for it once a pass:
  // page.noticeChanged, console/host.h DocumentTitle); until its next pass,
  // or with no editor running, it is added here in the same form. The
  // header shows it beside the title.
  function showTitle() {
    const suffix = notice ? ' [' + notice + ']' : '';
    const bare = notice && title.endsWith(suffix) ? title.slice(0, -suffix.length) : title;
    document.title = bare + suffix;
    const header = document.querySelector('header h1'), line = $('notice');
    if (header) header.textContent = bare;
    if (line) {
      line.textContent = notice;
      line.hidden = !notice;
    }
  }

  // A copy that cannot be kept is said at once, where the designer looks;
  // the next copy kept clears it. See docs/deliberate.md, W15.
  function keptOrNot(error) {
    let reason = '';
    if (error === null) {
      reason = 'the browser keeps no storage for this page';
    } else if (error) {
      const name = error.name || '';
      if (name === 'QuotaExceededError' || error.code === 22) reason = "the browser's storage for this page is full";
      else if (name === 'SecurityError') reason = 'the browser refuses storage to this page';
      else reason = String(error.message || error);
    }
    const was = notice;
    notice = reason ? 'no copy of unsaved work can be kept: ' + reason : '';
    if (notice !== was) {
      noticeNew = true;
      showTitle();
    }
  }

  let noticeNew = false;
  page.noticeChanged = function () {
    const changed = noticeNew;
    noticeNew = false;
    return changed;
  };
  page.notice = () => notice;

  // ---- from the editor -----------------------------------------------------
  page.documentState = function (text, isUnsaved) {
    unsaved = !!isUnsaved;
    title = text;
    showTitle();
  };

  page.keepLevel = function (text) {
    const s = store();
    if (!s) { keptOrNot(null); return; }
    if (!runKey) startCopy();
    try {
      s.setItem(runKey, text);
      keptOrNot(undefined);
    } catch (e) {
      // The leave-page prompt still asks; the title says it.
      keptOrNot(e);
    }
  };

  page.levelSettled = function (loaded) {
    // Saved: the copy is not needed. Loaded over: it stays as the work the
    // load replaced (this tab's while it lives), and later changes are a
    // new copy.
    if (runKey && !loaded) {
      const s = store();
      if (s) s.removeItem(runKey);
      letGo(runKey);
    }
    startCopy();
  };

  page.recoveryWanted = () => stopping;

  page.takeRecovery = function () {
    const text = wanted;
    wanted = null;
    stopping = false;
    return text;
  };

  // The run's copy: a new key whose lock is asked for now, long before the
  // first change is kept under it.
  function startCopy(key) {
    runKey = key || freshKey();
    hold(runKey);
  }

  // ---- the offer -----------------------------------------------------------
  // The newest copy that is neither this run's own nor another open tab's.
  async function offered() {
    const live = await liveElsewhere();
    return keptCopies().find((copy) => copy.key !== runKey && !live.has(copy.key)) || null;
  }

  let asked = 0;
  async function refreshOffer() {
    const ticket = ++asked;
    const copy = await offered();
    if (ticket !== asked) return;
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
  // (its own level kept as its own copy when unsaved). The copy moves to a
  // key of the next run, held by this tab, so the other tabs see it taken
  // and nothing is lost in between.
  async function recover(copy) {
    const s = store();
    if (!(await hold(copy.key)) || s.getItem(copy.key) === null) {
      page.panel.showStatus('That unsaved level is open in another tab.');
      refreshOffer();
      return;
    }
    let next = freshKey();
    await hold(next);
    try {
      s.setItem(next, copy.text);
      s.removeItem(copy.key);
      letGo(copy.key);
    } catch (e) {
      letGo(next);
      next = copy.key;
    }
    wanted = copy.text;
    wantedKey = next;
    if (running) {
      stopping = true;
      // Wakes an editor asleep in its idle wait, as the page's focus does.
      window.dispatchEvent(new Event('focus'));
    } else {
      $('restart').click();
    }
  }

  async function discard(copy) {
    if (!confirm('Discard the unsaved level (' + describe(copy) + ')?')) return;
    if (!(await removeCopy(copy.key))) page.panel.showStatus('That unsaved level is open in another tab.');
    refreshOffer();
  }

  const editorStarted = page.editorStarted, editorEnded = page.editorEnded, waitForRestart = page.waitForRestart;
  page.editorStarted = function () {
    running = true;
    unsaved = false;
    startCopy(wantedKey);
    wantedKey = null;
    // The new run's title learns the notice at its first pass.
    noticeNew = !!notice;
    editorStarted.apply(this, arguments);
    prune().then(refreshOffer);
  };
  page.editorEnded = function () {
    running = false;
    // The run is over: its copy is one to offer like any other (this tab
    // still holds it).
    if (runKey && store() && store().getItem(runKey) === null) letGo(runKey);
    runKey = null;
    editorEnded.apply(this, arguments);
    if (wanted !== null) $('ended').hidden = true;
    refreshOffer();
  };
  page.waitForRestart = () => (wanted !== null ? Promise.resolve() : waitForRestart());

  function setUp() {
    const button = (id, action) => {
      const b = $(id);
      if (b) b.addEventListener('click', async () => { const copy = await offered(); if (copy) action(copy); });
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
    // Whether a copy can be kept at all is known before the first change.
    const s = store();
    try {
      if (!s) throw null;
      s.setItem('tilepad.probe', '');
      s.removeItem('tilepad.probe');
    } catch (e) {
      keptOrNot(e);
    }
  }

  Module.preRun = (Module.preRun || []).concat([setUp]);
})();
