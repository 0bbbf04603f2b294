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
  // keep sound off until the player touches the page).
  const audioContexts = [];
  for (const name of ['AudioContext', 'webkitAudioContext']) {
    const Original = window[name];
    if (!Original) continue;
    window[name] = function (...args) {
      const ctx = new Original(...args);
      audioContexts.push(ctx);
      return ctx;
    };
    window[name].prototype = Original.prototype;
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
  // written back after each save the game completes (kelvoPersist, called by the game). The
  // saved files go into IndexedDB at once, in the same task as the save, so that a page closed
  // or reloaded right after it keeps them; a full sync then follows (one at a time) for files
  // that were removed or renamed.
  let savesDb = null;
  let syncing = false, again = false;
  function sync() {
    if (syncing) { again = true; return; }
    syncing = true;
    FS.syncfs(false, (err) => {
      syncing = false;
      if (err) console.error('kelvo: saving to IndexedDB failed', err);
      if (again) { again = false; sync(); }
    });
  }
  function persist() {
    window.kelvoPersistCalls = (window.kelvoPersistCalls || 0) + 1;
    if (savesDb) {
      try {
        const tx = savesDb.transaction([IDBFS.DB_STORE_NAME], 'readwrite');
        const store = tx.objectStore(IDBFS.DB_STORE_NAME);
        for (const name of FS.readdir(saveDir)) {
          const file = saveDir + '/' + name;
          if (name === '.' || name === '..') continue;
          const st = FS.stat(file);
          if (!FS.isFile(st.mode)) continue;
          store.put({ timestamp: st.mtime, mode: st.mode, contents: FS.readFile(file) }, file);
        }
        tx.oncomplete = sync;
        tx.onerror = () => { console.error('kelvo: saving to IndexedDB failed', tx.error); sync(); };
        return;
      } catch (e) {
        console.error('kelvo: saving to IndexedDB failed', e);
      }
    }
    sync();
  }

  function status(text) {
    const m = /\((\d+(?:\.\d+)?)\/(\d+(?:\.\d+)?)\)/.exec(text || '');
    if (m) fill.style.width = Math.min(100, (100 * Number(m[1])) / Math.max(1, Number(m[2]))) + '%';
    if (text) statusLine.textContent = text.replace(/\s*\(.*\)$/, '') || 'Loading…';
  }

  window.Module = {
    canvas,
    arguments: ['--data-root', '/data', '--data-dir', saveDir],
    preRun: [() => {
      FS.mkdir(saveDir);
      FS.mount(IDBFS, {}, saveDir);
      addRunDependency('kelvo-saves');
      FS.syncfs(true, (err) => {
        if (err) console.error('kelvo: reading the saves from IndexedDB failed', err);
        IDBFS.getDB(saveDir, (e, db) => {
          savesDb = e ? null : db;
          removeRunDependency('kelvo-saves');
        });
      });
    }],
    onRuntimeInitialized() {
      fill.style.width = '100%';
      loading.style.display = 'none';
      fit();
      window.kelvoStarted = performance.now();
      // The race music follows in the background.
      const music = document.createElement('script');
      music.src = 'kelvo-music.js';
      document.body.appendChild(music);
    },
    setStatus: status,
    printErr(text) { console.warn(text); },
    print(text) { console.log(text); },
    kelvoPersist: persist,
    onAbort(what) {
      loading.style.display = 'flex';
      statusLine.innerHTML = '<span class="error">The game stopped: ' + String(what) + '</span>';
    },
  };
  window.addEventListener('error', (e) => {
    if (loading.style.display !== 'none') statusLine.innerHTML = '<span class="error">Cannot start the game: ' + e.message + '</span>';
  });
})();
