// The page side of the browser host (platform/web/web_host.cpp): waking the
// editor, key events, the canvas, the beep, the editor's start and end. The
// page's other jobs are parts of their own, each a file that Emscripten puts
// after this one into tilepad.js (--pre-js, in platform/web/CMakeLists.txt's
// order), each adding its calls to Module.tilepadPage:
//   zip.js      a zip archive without compression, its entries dated
//   storage.js  the level files in the browser's storage, shared by tabs
//   panel.js    the file panel: the stored sets, Download, Delete
//   imports.js  files brought in and the names they take
//   unsaved.js  the unsaved level: title, leave-page prompt, kept copy
// See docs/deliberate.md, W11.
var Module = typeof Module != 'undefined' ? Module : {};

(function () {
  'use strict';
  const page = {};
  Module.tilepadPage = page;
  // Where the editor's files live in memory.
  page.STORAGE = '/levels';
  // The editor runs (between its start and its end).
  page.running = false;
  // The editor waits for an event at an idle moment (never inside a save or
  // a load): files may change under it.
  page.atRest = false;

  const $ = page.$ = (id) => document.getElementById(id);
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
    }).then(() => { page.atRest = false; });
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
      shift: event.shiftKey ? 1 : 0, altOrAltGraph: event.altKey || altGraph ? 1 : 0,
      dead: event.key === 'Dead' ? 1 : 0,
    });
    wake();
  }

  function forEditor(event) {
    if (!page.running || document.querySelector('dialog[open]')) return false;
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

  // The editor lets go of every key it holds (the page asks something, or
  // lost the keyboard).
  page.releaseKeys = function () {
    keyQueue.push({ kind: 3, code: '', key: '' });
    wake();
  };

  page.focusEditor = () => { if (canvas) canvas.focus(); };

  // ---- the editor's start and end -----------------------------------------
  let restart = null;

  page.editorStarted = function () {
    page.running = true;
    page.atRest = false;
    $('ended').hidden = true;
    canvas.focus();
  };

  page.editorEnded = function () {
    page.running = false;
    page.storage.runAtRest();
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
    window.addEventListener('blur', page.releaseKeys);
    window.addEventListener('focus', () => { keyQueue.push({ kind: 4, code: '', key: '' }); wake(); });
    // The canvas keeps the focus: clicks on the page give it back.
    document.addEventListener('mouseup', (event) => {
      if (page.running && !(event.target.closest && event.target.closest('button, input'))) canvas.focus();
    });
    $('fullscreen').addEventListener('click', toggleFullscreen);
    $('restart').addEventListener('click', startAgain);
  }

  Module.preRun = (Module.preRun || []).concat([setUp]);
  Module.print = (text) => console.log(text);
  Module.printErr = (text) => console.warn(text);
})();
