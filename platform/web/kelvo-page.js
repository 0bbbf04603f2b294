// The page around the game: loading bar, full screen and landscape on the first tap, sound
// unlocked by that tap, saves kept in IndexedDB. Loaded before kelvo-rally.js, which reads
// `Module` from here.
'use strict';
(function () {
  const canvas = document.getElementById('canvas');
  const loading = document.getElementById('loading');
  const fill = loading.querySelector('.fill');
  const statusLine = loading.querySelector('.status');
  const saveDir = '/saves';

  // Every AudioContext the game makes, so that the first touch can start them (browsers
  // keep sound off until the player touches the page), each with the limiter on its way out.
  const audioContexts = (window.kelvoAudioContexts = []);
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Original = window[name];
    if (!Original) continue;
    window[name] = function (...args) {
      const ctx = new Original(...args);
      audioContexts.push(ctx);
      limitOutput(ctx);
      return ctx;
    };
    window[name].prototype = Original.prototype;
  }

  // The native game limits its mix itself (OpenAL's loopback device, engine/audio/limiter.h);
  // the browser's OpenAL mixes in Web Audio straight to the speakers, so there the same
  // limiter runs as an AudioWorklet (kelvo-limiter.js) between a context's mix and its
  // speakers: whatever connects to `destination` reaches the limiter instead. Until its
  // module has loaded (the context is still waiting for the first touch then) the mix goes
  // straight out. What it has seen: ctx.kelvoLimiter ({peakIn, peakOut, minGain, frames}).
  function limitOutput(ctx) {
    const speakers = ctx.destination;
    const mix = ctx.createGain();
    mix.connect(speakers);
    Object.defineProperty(ctx, 'destination', { configurable: true, get: () => mix });
    if (!ctx.audioWorklet || typeof AudioWorkletNode === 'undefined') {
      console.warn('kelvo: no AudioWorklet in this browser: the sound plays without its limiter');
      return;
    }
    ctx.audioWorklet.addModule('kelvo-limiter.js').then(() => {
      const limiter = new AudioWorkletNode(ctx, 'kelvo-limiter', { numberOfInputs: 1, numberOfOutputs: 1,
        outputChannelCount: [2], channelCount: 2, channelCountMode: 'explicit', channelInterpretation: 'speakers' });
      limiter.port.onmessage = (e) => { ctx.kelvoLimiter = e.data; };
      mix.disconnect();
      mix.connect(limiter);
      limiter.connect(speakers);
    }).catch((e) => {
      // A context the game has closed already (SDL's, whose output it does not use) needs none.
      if (ctx.state !== 'closed') console.warn('kelvo: the sound plays without its limiter: ' + (e && e.message ? e.message : e));
    });
  }

  function firstTouch() {
    for (const ctx of audioContexts) if (ctx.state !== 'running') ctx.resume().catch(() => {});
    const root = document.documentElement;
    if (!document.fullscreenElement && root.requestFullscreen) {
      root.requestFullscreen({ navigationUI: 'hide' })
        .then(() => screen.orientation && screen.orientation.lock && screen.orientation.lock('landscape'))
        .catch(() => {});
    }
  }
  // Every touch until the sound runs (a context made after the first touch needs one too).
  for (const type of ['touchend', 'pointerup', 'keydown']) {
    window.addEventListener(type, () => {
      if (audioContexts.length === 0 || audioContexts.some((c) => c.state !== 'running')) firstTouch();
      else if (!document.fullscreenElement) firstTouch();
    }, { capture: true, passive: true });
  }

  // The canvas backs every CSS pixel with the device's pixels; SDL follows the window's size.
  function fit() { window.dispatchEvent(new Event('resize')); }
  window.addEventListener('orientationchange', () => setTimeout(fit, 100));

  // Saves: an IndexedDB-backed folder (emscripten's IDBFS), read before the game starts and
  // written back after each save the game completes (kelvoPersist, called by the game), one
  // write at a time. IndexedDB writes in the background, and a page closed or reloaded right
  // after a save can cut that write short: the files saved since the last write that
  // completed are also kept, at once, in a small journal in localStorage (synchronous), which
  // the next start applies before the game reads its saves.
  const journalKey = 'kelvo-saves-journal';
  let syncing = false, again = false, syncedAt = 0;
  function toBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(text);
  }
  function fromBase64(text) {
    const raw = atob(text);
    const bytes = new Uint8Array(raw.length);
    for (let i = 0; i < raw.length; ++i) bytes[i] = raw.charCodeAt(i);
    return bytes;
  }
  // The files written since the last completed IndexedDB write; none: no journal.
  function writeJournal() {
    const entries = {};
    let any = false;
    for (const name of FS.readdir(saveDir)) {
      const file = saveDir + '/' + name;
      if (name === '.' || name === '..') continue;
      const st = FS.stat(file);
      if (!FS.isFile(st.mode) || st.mtime.getTime() < syncedAt) continue;
      entries[name] = { mtime: st.mtime.getTime(), mode: st.mode, data: toBase64(FS.readFile(file)) };
      any = true;
    }
    try {
      if (any) localStorage.setItem(journalKey, JSON.stringify(entries));
      else localStorage.removeItem(journalKey);
    } catch (e) {
      console.error('kelvo: cannot keep the save journal', e);
    }
  }
  function applyJournal() {
    let entries = null;
    try { entries = JSON.parse(localStorage.getItem(journalKey) || 'null'); } catch (e) { entries = null; }
    if (!entries) return false;
    let applied = false;
    for (const [name, e] of Object.entries(entries)) {
      const file = saveDir + '/' + name;
      let have = -1;
      try { have = FS.stat(file).mtime.getTime(); } catch (err) { have = -1; }
      if (have >= e.mtime) continue;
      FS.writeFile(file, fromBase64(e.data));
      FS.chmod(file, e.mode);
      FS.utime(file, e.mtime, e.mtime);
      applied = true;
    }
    return applied;
  }
  function sync() {
    if (syncing) { again = true; return; }
    syncing = true;
    const started = Date.now();
    FS.syncfs(false, (err) => {
      syncing = false;
      if (err) {
        console.error('kelvo: saving to IndexedDB failed', err);
      } else {
        syncedAt = started;
        if (!again) writeJournal();
      }
      if (again) { again = false; sync(); }
    });
  }
  function persist() {
    window.kelvoPersistCalls = (window.kelvoPersistCalls || 0) + 1;
    writeJournal();
    sync();
  }

  // Text fields: a phone opens its keyboard only for a focused input box, so while the game
  // edits a text field (kelvoTextInput, called by the game) one sits in focus, out of sight,
  // and what is typed into it goes to the game. It keeps one space in it, so that a phone's
  // backspace still has something to delete (and reports it).
  const textBox = document.createElement('input');
  Object.assign(textBox, { type: 'text', autocomplete: 'off', spellcheck: false });
  textBox.setAttribute('autocapitalize', 'off');
  textBox.setAttribute('autocorrect', 'off');
  // 16px keeps phones from zooming the page into it.
  textBox.style.cssText = 'position:fixed;left:0;bottom:0;width:1px;height:1px;opacity:0;font-size:16px;border:0;padding:0';
  const resetBox = () => { textBox.value = ' '; textBox.setSelectionRange(1, 1); };
  textBox.addEventListener('input', (e) => {
    if (e.inputType === 'deleteContentBackward') Module.ccall('kelvo_page_backspace', null, [], []);
    else if (e.data) Module.ccall('kelvo_page_text', null, ['string'], [e.data]);
    else if (textBox.value.trim()) Module.ccall('kelvo_page_text', null, ['string'], [textBox.value.trim()]);
    resetBox();
  });
  // The box delivers the text and backspace; the game's own key handling must not see them
  // twice. Enter and Escape still reach it.
  for (const type of ['keydown', 'keypress', 'keyup']) {
    textBox.addEventListener(type, (e) => { if (e.key !== 'Enter' && e.key !== 'Escape') e.stopPropagation(); });
  }
  let editing = false;  // the game edits a field (kelvoTextInput)
  let guessTimer = 0;
  function focusBox() {
    if (!textBox.isConnected) document.body.appendChild(textBox);
    if (document.activeElement === textBox) return;
    resetBox();
    textBox.focus({ preventScroll: true });
  }
  function textInput(on) {
    editing = on;
    clearTimeout(guessTimer);
    if (on) {
      focusBox();
    } else if (textBox.isConnected) {
      textBox.blur();
      textBox.remove();
    }
  }
  // iOS opens its keyboard only for a box focused inside the touch's own handler, and the game
  // sees the tap only on its next frame (or put its field in focus when the form opened,
  // which opens no keyboard there): a touch that ends on a text field (the game says where
  // they are) puts the box in focus at once, afresh. Should the game not edit the field
  // after all, the box goes again.
  window.addEventListener('touchend', (e) => {
    if (!Module.calledRun || !Module._kelvo_page_text_field_at) return;
    const r = canvas.getBoundingClientRect();
    for (const t of e.changedTouches) {
      const x = (t.clientX - r.left) / r.width, y = (t.clientY - r.top) / r.height;
      if (!Module._kelvo_page_text_field_at(x, y)) continue;
      if (document.activeElement === textBox) textBox.blur();
      focusBox();
      clearTimeout(guessTimer);
      guessTimer = setTimeout(() => { if (!editing) textInput(false); }, 1000);
      return;
    }
  }, { capture: true, passive: true });

  function status(text) {
    const m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || '');
    if (m) fill.style.width = Math.min(100, (100 * Number(m[1])) / Math.max(1, Number(m[2]))) + '%';
    if (text) statusLine.textContent = text.replace(/\s*\(.*\)$/, '') || 'Loading…';
  }

  const fetchedPackages = new Set();
  window.Module = {
    canvas,
    // window.kelvoArguments: more of the game's options, set before this script runs (the
    // browser tests replay a touch timeline with them: --autoplay --touches ...).
    arguments: ['--data-root', '/data', '--data-dir', saveDir].concat(window.kelvoArguments || []),
    preRun: [() => {
      // The game's settings (which service to race on) from a settings.json beside the page.
      addRunDependency('kelvo-settings');
      fetch('settings.json', { cache: 'no-cache' })
        .then((r) => (r.ok ? r.text() : null))
        .then((text) => {
          if (!text) return;
          FS.writeFile('/settings.json', text);
          Module.arguments.push('--settings', '/settings.json');
        })
        .catch(() => {})
        .finally(() => removeRunDependency('kelvo-settings'));
      FS.mkdir(saveDir);
      FS.mount(IDBFS, {}, saveDir);
      addRunDependency('kelvo-saves');
      FS.syncfs(true, (err) => {
        if (err) console.error('kelvo: reading the saves from IndexedDB failed', err);
        if (applyJournal()) sync();  // IndexedDB catches up with what the journal kept
        removeRunDependency('kelvo-saves');
      });
    }],
    onRuntimeInitialized() {
      fill.style.width = '100%';
      loading.style.display = 'none';
      fit();
      window.kelvoStarted = performance.now();
      // The race music and the fallback font follow in the background.
      const later = document.createElement('script');
      later.src = 'kelvo-later.js';
      document.body.appendChild(later);
    },
    setStatus: status,
    printErr(text) { console.warn(text); },
    print(text) { console.log(text); },
    kelvoPersist: persist,
    kelvoTextInput: textInput,
    // A package the game asks for when it first needs it (the CJK font for a name): once.
    kelvoFetchPackage(name) {
      if (!/^[a-z]+$/.test(name) || fetchedPackages.has(name)) return;
      fetchedPackages.add(name);
      const script = document.createElement('script');
      script.src = 'kelvo-' + name + '.js';
      document.body.appendChild(script);
    },
    onAbort(what) {
      loading.style.display = 'flex';
      statusLine.innerHTML = '<span class="error">The game stopped: ' + String(what) + '</span>';
    },
  };
  window.addEventListener('error', (e) => {
    if (loading.style.display !== 'none') statusLine.innerHTML = '<span class="error">Cannot start the game: ' + e.message + '</span>';
  });
})();
