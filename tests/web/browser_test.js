// The browser build in a real headless Chromium, played by touch as a person would: through
// the page's buttons, never past the UI. Run by scripts/web-test.sh, which builds the page,
// serves it over HTTPS (the local CA trusted in the test profile's NSS store), starts a
// local service and gives the native game's result of the same touch timeline:
//   KELVO_WEB_URL      the page, https://127.0.0.1:PORT/
//   KELVO_WEB_OUT      folder for screenshots, saves read back and results.json
//   KELVO_WEB_NATIVE   the native run's report (JSON: stars, coins, time) of Level 1 held
//   KELVO_SAVETOOL     kelvo-savetool, to read the saves the page kept
//   KELVO_WEB_METRICS  the local service's metrics (its posts accepted)
//   KELVO_GAME         the native kelvo-rally, to race the replayed timelines natively
//   KELVO_WEB_ONLY     optional: a comma-separated list of the checks to run
// Prints one line per check; exits 1 when any failed.
'use strict';
const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const http = require('http');
const https = require('https');
const path = require('path');
const puppeteer = require('puppeteer-core');
const png = require('./png');

const url = process.env.KELVO_WEB_URL;
const out = process.env.KELVO_WEB_OUT;
const savetool = process.env.KELVO_SAVETOOL;
const native = process.env.KELVO_WEB_NATIVE ? JSON.parse(fs.readFileSync(process.env.KELVO_WEB_NATIVE, 'utf8')) : null;
const only = process.env.KELVO_WEB_ONLY ? process.env.KELVO_WEB_ONLY.split(',') : null;
const chromium = process.env.KELVO_CHROMIUM || '/usr/bin/chromium';
const nativeGame = process.env.KELVO_GAME;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const results = {};

// A phone's screen in landscape: 640 x 360 CSS pixels at twice the density.
const viewport = { width: 640, height: 360, deviceScaleFactor: 2, isMobile: true, hasTouch: true, isLandscape: true };
// Where the buttons are, as parts of the screen's width and height.
const at = {
  menuPlay: [0.5, 0.896],
  level1: [0.156, 0.313],
  objectivesPlay: [0.5, 0.698],
  driveA: [0.75, 0.6],
  driveB: [0.3, 0.6],
  multiplayer: [0.745, 0.896],
  nameField: [0.5, 0.49],
  nameOk: [0.5, 0.674],
  race: [0.8, 0.625],
  duelPlay: [0.5, 0.757],
};

async function launch(profile) {
  const args = ['--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-quic',
    '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--autoplay-policy=user-gesture-required'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium will not start as root without it
  return puppeteer.launch({ executablePath: chromium, headless: true, userDataDir: profile, args, defaultViewport: viewport });
}

// One open page of the game, with what the game has logged.
class Game {
  static async open(browser, { before } = {}) {
    const page = (await browser.pages())[0] || (await browser.newPage());
    const game = new Game(page);
    if (before) await before(page);
    game.started = Date.now();
    await page.goto(url);
    return game;
  }
  constructor(page) {
    this.page = page;
    this.logs = [];
    this.waiters = [];
    page.on('console', (m) => this.log(m.text()));
    page.on('pageerror', (e) => this.log('pageerror: ' + e.message));
  }
  log(text) {
    this.logs.push(text);
    for (const w of this.waiters.slice()) if (w.re.test(text)) w.done(text);
  }
  waitLog(re, ms, from = 0) {
    const seen = this.logs.slice(from).find((t) => re.test(t));
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const w = { re, done: (t) => { clearTimeout(timer); this.waiters.splice(this.waiters.indexOf(w), 1); resolve(t); } };
      const timer = setTimeout(() => {
        this.waiters.splice(this.waiters.indexOf(w), 1);
        reject(new Error(`no log line ${re} within ${ms} ms; the last lines:\n  ` + this.logs.slice(-8).join('\n  ')));
      }, ms);
      this.waiters.push(w);
    });
  }
  async mainMenu(ms = 60000) { await this.waitLog(/scene activated: Levels\/MainMenu/, ms); }
  point([fx, fy]) { return { x: fx * viewport.width, y: fy * viewport.height }; }
  async tap(where, settle = 800) {
    const p = this.point(where);
    await this.page.touchscreen.tap(p.x, p.y);
    await sleep(settle);
  }
  // Touch points down (by id) as CDP sends them: each change releases the points left out.
  // One session for them all: the browser keeps the points down per session.
  async touches(type, points) {
    if (!this.cdp) this.cdp = await this.page.target().createCDPSession();
    await this.cdp.send('Input.dispatchTouchEvent', {
      type, touchPoints: points.map(([id, where]) => ({ ...this.point(where), id, radiusX: 4, radiusY: 4, force: 1 })),
    });
  }
  async shot(name) {
    const file = path.join(out, name);
    await this.page.screenshot({ path: file });
    return png.decode(fs.readFileSync(file));
  }
  // Waits until the saves hold Level 1's stars (the finish is saved); returns what they hold.
  async waitFinishSaved(dir, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
      const r = await this.saves(dir);
      if (r && r.stars >= 1) return r;
      await sleep(1000);
    }
    throw new Error(`Level 1's finish not saved within ${ms / 1000} s`);
  }
  // The save files as the page has them, written to DIR and read by kelvo-savetool.
  async saves(dir) {
    const files = await this.page.evaluate(() => {
      const o = {};
      for (const name of FS.readdir('/saves')) {
        if (name === '.' || name === '..') continue;
        if (FS.isFile(FS.stat('/saves/' + name).mode)) o[name] = Array.from(FS.readFile('/saves/' + name));
      }
      return o;
    });
    fs.rmSync(dir, { recursive: true, force: true });
    fs.mkdirSync(dir, { recursive: true });
    for (const [name, bytes] of Object.entries(files)) fs.writeFileSync(path.join(dir, name), Buffer.from(bytes));
    if (!files['sav.dat']) return null;
    const doc = JSON.parse(execFileSync(savetool, ['export', dir], { encoding: 'utf8' }));
    return { stars: doc.player.stars[0], time: doc.player.times[0], coins: doc.safe.coin1, userName: doc.safe.userName };
  }
  // Frame-to-frame times of the page's animation frames over `ms`.
  frameTimes(ms) {
    return this.page.evaluate((ms) => new Promise((resolve) => {
      const t = [];
      const end = performance.now() + ms;
      const step = (now) => { t.push(now); if (now < end) requestAnimationFrame(step); else resolve(t.slice(1).map((v, i) => v - t[i])); };
      requestAnimationFrame(step);
    }), ms);
  }
}

// Posts of a run the local service accepted (its metrics).
function postsAccepted() {
  return new Promise((resolve, reject) => {
    http.get(process.env.KELVO_WEB_METRICS, (res) => {
      let body = '';
      res.on('data', (d) => (body += d));
      res.on('end', () => {
        const m = /kelvo_requests_total\{req="postscore",c="1",status="200"\} (\d+)/.exec(body);
        resolve(m ? Number(m[1]) : 0);
      });
    }).on('error', reject);
  });
}

function near(rgb, want, tolerance = 40) { return rgb.every((v, i) => Math.abs(v - want[i]) <= tolerance); }
function stats(deltas) {
  const s = deltas.slice().sort((a, b) => a - b);
  const q = (f) => s[Math.min(s.length - 1, Math.floor(f * s.length))];
  return { frames: s.length, medianMs: +q(0.5).toFixed(1), p95Ms: +q(0.95).toFixed(1), maxMs: +s[s.length - 1].toFixed(1) };
}

// The events of a touch timeline's Base64 text (data/touch_timeline.h: 'K' 'T', format, then
// LEB128 varints: version, circuit, car, colour, steps covered, count, per event gap*2+kind),
// without the steps covered, which end wherever the report came.
function timelineEvents(text) {
  const b = Buffer.from(text, 'base64');
  const v = [];
  for (let i = 3; i < b.length;) {
    let n = 0, shift = 0, c;
    do { c = b[i++]; n += (c & 0x7f) * 2 ** shift; shift += 7; } while (c & 0x80);
    v.push(n);
  }
  return { car: v[2], colour: v[3], events: v.slice(6) };
}
// Where two byte strings first differ (-1: equal).
function firstDifference(a, b) {
  for (let i = 0; i < Math.max(a.length, b.length); ++i) if (a[i] !== b[i]) return i;
  return -1;
}
// The native game's race of SCENE with ARGS: its report line.
function nativeRace(scene, dir, args) {
  fs.rmSync(dir, { recursive: true, force: true });
  fs.mkdirSync(dir, { recursive: true });
  const text = execFileSync(nativeGame, ['--headless', '--autoplay', '--report-run', '--scene', scene, '--data-dir', dir,
    '--log-level', 'warning', ...args], { encoding: 'utf8', env: { ...process.env, SDL_VIDEODRIVER: 'offscreen', ALSOFT_DRIVERS: 'null' },
    maxBuffer: 64 << 20 });
  return JSON.parse(text.trim().split('\n').pop());
}

// Main menu, PLAY, Level 1, and its objectives card; returns with the card up.
async function toLevel1(game, shots) {
  await game.mainMenu();
  await sleep(500);
  if (shots) {
    const menu = await game.shot('01-main-menu.png');
    assert(near(menu.at(...at.menuPlay), [60, 200, 100], 70), `no green PLAY button on the main menu: ${menu.at(...at.menuPlay)}`);
    const size = await game.page.evaluate(() => [canvas.width, canvas.height, innerWidth, innerHeight, devicePixelRatio]);
    assert.deepStrictEqual(size.slice(0, 2), [size[2] * size[4], size[3] * size[4]], `the canvas does not fill the window at the pixel ratio: ${size}`);
  }
  await game.tap(at.menuPlay, 1200);
  if (shots) {
    // The first touch started the sound (browsers keep it off until the player touches the page).
    // (A context the game has closed again does not count.)
    const audio = await game.page.evaluate(() => (window.kelvoAudioContexts || []).map((c) => c.state));
    assert(await game.page.evaluate(() => !!document.fullscreenElement), 'the first tap did not go full screen');
    const open = audio.filter((s) => s !== 'closed');
    assert(open.length > 0 && open.every((s) => s === 'running'), `the sound did not start on the first touch: ${audio}`);
    const levels = await game.shot('02-level-select.png');
    assert(near(levels.at(0.5, 0.2), [250, 250, 252], 20), `no level-select card after PLAY: ${levels.at(0.5, 0.2)}`);
  }
  const from = game.logs.length;
  await game.tap(at.level1, 0);
  await game.waitLog(/scene activated: Levels\/Level1/, 30000, from);
  await sleep(1500);
  if (shots) {
    const card = await game.shot('03-objectives.png');
    assert(near(card.at(0.5, 0.2), [245, 247, 250], 20), `no objectives card on Level 1: ${card.at(0.5, 0.2)}`);
  }
}

const checks = {
  // Boot, PLAY, level select, Level 1 by taps and a held touch to the results card, the
  // hold passed from one finger to another on the way; the result read back from the saves
  // and compared with the native game's for the same touch timeline.
  async race(profile) {
    const browser = await launch(profile);
    try {
      const game = await Game.open(browser);
      await toLevel1(game, true);
      await game.tap(at.objectivesPlay, 0);
      await game.touches('touchStart', [[1, at.driveA]]);
      const frames = game.frameTimes(3000).catch(() => []);
      await sleep(1500);
      await game.shot('04-race.png');
      await game.touches('touchStart', [[1, at.driveA], [2, at.driveB]]);  // a second finger
      await sleep(400);
      await game.touches('touchMove', [[2, at.driveB]]);  // the first one lifted: still driving
      results.raceFrameTimes = stats(await frames);
      const r = await game.waitFinishSaved(path.join(out, 'saves-race'), 90000);
      await sleep(3500);
      const card = await game.shot('05-results.png');
      await game.touches('touchEnd', []);
      assert(near(card.at(0.5, 0.78), [245, 247, 250], 25), `no results card after the finish: ${card.at(0.5, 0.78)}`);
      results.browserRace = r;
      assert(r && r.stars >= 1, `Level 1 not passed with the touch held: ${JSON.stringify(r)}`);
      if (native) {
        results.nativeRace = native;
        // Stars and coins: a touch sent through the browser lands on a frame (not on the
        // native hold's step), so the time and the recorded run are the replay check's to
        // compare, with a timeline stamped in steps.
        assert.deepStrictEqual({ stars: r.stars, coins: r.coins }, { stars: native.stars, coins: native.coins },
          `the browser's result differs from the native game's for the same touch timeline (browser ${JSON.stringify(r)}, native ${JSON.stringify(native)})`);
      }
    } finally {
      await browser.close();
    }
  },

  // A touch timeline stamped in race steps, played through the game's touch input, races the
  // same in the browser as natively: the same time to the millisecond, stars and coins, and
  // the same recorded run byte for byte (the one the report carries, and a level's saved best
  // run). The timelines are the native autopilot's on a few levels and a circuit; the page
  // takes the same options (window.kelvoArguments) and runs at the browser's own frame rate.
  async replay(profile) {
    assert(nativeGame, 'no native game to compare with (KELVO_GAME)');
    const scenes = process.env.KELVO_WEB_SCENES ? process.env.KELVO_WEB_SCENES.split(',') : ['Levels/Level1', 'Levels/Level3', 'Levels/Level12', 'Levels/Circuit1'];
    results.replay = {};
    const failures = [];
    for (const [i, scene] of scenes.entries()) {
      const level = scene.split('/')[1];
      const name = scenes.indexOf(scene) === i ? level : `${level}-${i}`;  // a scene given again
      const dir = (what) => path.join(out, `replay-${name}-${what}`);
      const pilot = nativeRace(scene, dir('autopilot'), []);
      assert(pilot.finished, `the native autopilot did not finish ${scene}: ${JSON.stringify(pilot).slice(0, 300)}`);
      const native = nativeRace(scene, dir('native'), ['--touches', pilot.touches]);
      // Natively first: the timeline through the touch input drives the autopilot's own race.
      assert.strictEqual(native.time, pilot.time, `${scene}: the timeline replayed natively finished at another time`);
      assert(native.run === pilot.run, `${scene}: the timeline replayed natively recorded another run`);
      const browser = await launch(path.join(profile, name));
      let web;
      try {
        const page = (await browser.pages())[0] || (await browser.newPage());
        await page.evaluateOnNewDocument((args) => { window.kelvoArguments = args; },
          ['--autoplay', '--report-run', '--scene', scene, '--touches', pilot.touches]);
        const game = new Game(page);
        const started = Date.now();
        await page.goto(url);
        const line = await game.waitLog(/^\{"scene":/, 180000);
        fs.writeFileSync(dir('browser.json'), line + '\n');
        fs.writeFileSync(dir('browser.log'), game.logs.filter((t) => !t.startsWith('{"scene":')).join('\n') + '\n');
        web = JSON.parse(line);
        const r = { seconds: +((Date.now() - started) / 1000).toFixed(1), time: web.time, nativeTime: native.time,
          stars: web.stars, coins: web.coins, runBytes: Buffer.from(web.run || '', 'base64').length };
        r.sameRun = web.run === native.run;
        if (!r.sameRun) r.firstDifferentByte = firstDifference(Buffer.from(web.run || '', 'base64'), Buffer.from(native.run, 'base64'));
        if (name.startsWith('Level')) {
          // The level's best run as the page saved it, against the native game's file.
          // ghost-<scene>.v<simulation version>.run (the name the native game gave it).
          const file = fs.readdirSync(dir('native')).find((f) => new RegExp(`^ghost-${level}(\\.v\\d+)?\\.run$`).test(f));
          assert(file, `${scene}: the native game kept no best run`);
          const saved = await page.evaluate((f) => { try { return Array.from(FS.readFile('/saves/' + f)); } catch (e) { return null; } }, file);
          r.sameSavedRun = !!saved && Buffer.compare(Buffer.from(saved), fs.readFileSync(path.join(dir('native'), file))) === 0;
        }
        results.replay[name] = r;
      } finally {
        await browser.close();
      }
      const want = { finished: native.finished, time: native.time, stars: native.stars, coins: native.coins,
        events: timelineEvents(native.touches).events.join(','), run: true, saved: name.startsWith('Level') ? true : undefined };
      const got = { finished: web.finished, time: web.time, stars: web.stars, coins: web.coins,
        events: timelineEvents(web.touches).events.join(','), run: results.replay[name].sameRun, saved: results.replay[name].sameSavedRun };
      try {
        assert.deepStrictEqual(got, want);
      } catch (e) {
        failures.push(`${scene}: browser ${JSON.stringify({ ...got, events: undefined })} vs native ${JSON.stringify({ ...want, events: undefined })}` +
          (got.events !== want.events ? ' (the touches differ)' : ''));
      }
    }
    assert(failures.length === 0, 'the same touch timeline raced differently in the browser:\n  ' + failures.join('\n  '));
  },

  // The same profile after the browser was closed: the race's save is still there.
  async restart(profile) {
    const browser = await launch(profile);
    try {
      const game = await Game.open(browser);
      await game.mainMenu();
      const r = await game.saves(path.join(out, 'saves-restart'));
      assert(r && results.browserRace, 'no saves after the browser started again');
      assert.deepStrictEqual(r, results.browserRace, 'the saves changed across a browser restart');
    } finally {
      await browser.close();
    }
  },

  // A reload in the same task as the game's last save of the finish (saf.dat, the coins, after
  // sav.dat, the stars), as a player closing the page at once would.
  async reload(profile) {
    const browser = await launch(profile);
    try {
      const game = await Game.open(browser);
      await toLevel1(game, false);
      await game.page.evaluate(() => {
        const persist = Module.kelvoPersist;
        const mtime = (f) => { try { return FS.stat(f).mtime.getTime(); } catch (e) { return 0; } };
        const before = mtime('/saves/saf.dat');
        Module.kelvoPersist = () => {
          persist();
          if (mtime('/saves/saf.dat') !== before) location.reload();
        };
      });
      await game.tap(at.objectivesPlay, 0);
      await game.touches('touchStart', [[1, at.driveA]]);
      const from = game.logs.length;
      await game.waitLog(/scene activated: Levels\/MainMenu/, 90000, from);  // reloaded
      await game.touches('touchEnd', []).catch(() => {});
      const r = await game.saves(path.join(out, 'saves-reload'));
      assert(r && r.stars >= 1 && r.coins > 0, `the finish's save was lost by the reload: ${JSON.stringify(r)}`);
    } finally {
      await browser.close();
    }
  },

  // The page hidden mid-race: the race pauses (its pause card is up when the page shows
  // again, and the held touch does not finish the race behind it).
  async hidden(profile) {
    const browser = await launch(profile);
    try {
      const game = await Game.open(browser);
      await toLevel1(game, false);
      await game.tap(at.objectivesPlay, 0);
      await game.touches('touchStart', [[1, at.driveA]]);
      await sleep(1500);
      const other = await browser.newPage();
      await other.bringToFront();
      await sleep(300);
      const state = await game.page.evaluate(() => document.visibilityState);
      assert.strictEqual(state, 'hidden', 'the game page did not go hidden behind another tab');
      await sleep(2000);
      await game.page.bringToFront();
      await sleep(1500);
      const card = await game.shot('06-paused.png');
      assert(near(card.at(0.5, 0.5), [245, 247, 250], 25), `no pause card after the page was hidden: ${card.at(0.5, 0.5)}`);
      await sleep(10000);  // longer than the whole race, the touch still held
      const r = await game.saves(path.join(out, 'saves-hidden'));
      assert(!r || r.stars === 0, `the race went on behind the pause card to its finish: ${JSON.stringify(r)}`);
      await game.touches('touchEnd', []);
    } finally {
      await browser.close();
    }
  },

  // Registration, a race and its post accepted, against the local service from the page.
  // The menus by taps; the race itself wants a driver's timing (a held touch wrecks on every
  // circuit): a finger plays the native autopilot's touch timeline of whichever circuit the
  // service offers (every circuit's given with --touches, the page's kelvoArguments).
  async online(profile) {
    assert(nativeGame, 'no native game for the circuits\' timelines (KELVO_GAME)');
    const touches = [];
    for (let c = 0; c < 10; ++c) {
      const pilot = nativeRace(`Levels/Circuit${c}`, path.join(out, 'online-timelines'), []);
      if (pilot.finished) touches.push('--touches', pilot.touches);
    }
    const browser = await launch(profile);
    try {
      // Whether the text box takes the focus inside a touch's own handler (iOS opens its
      // keyboard only then): the touchend's dispatch runs from the window's capture listener
      // (this one, added first) to its bubble listener.
      const game = await Game.open(browser, { before: (page) => page.evaluateOnNewDocument((args) => {
        window.kelvoArguments = args;
        let inTouch = false;
        window.addEventListener('touchend', () => { inTouch = true; setTimeout(() => { inTouch = false; }); }, { capture: true });
        window.addEventListener('touchend', () => { inTouch = false; });
        window.kelvoFocusEvents = [];
        document.addEventListener('focusin', (e) => { if (e.target.tagName === 'INPUT') window.kelvoFocusEvents.push(inTouch ? 'in-touch' : 'in'); });
        document.addEventListener('focusout', (e) => { if (e.target.tagName === 'INPUT') window.kelvoFocusEvents.push('out'); });
      }, ['--autoplay', ...touches]) });
      await game.mainMenu();
      await sleep(500);
      await game.tap(at.multiplayer, 2500);
      await game.shot('07-register.png');
      await game.tap(at.nameField, 800);
      // As on a phone: the page's text box is in focus (its keyboard opens), the name typed
      // into it, a slip taken back with backspace.
      assert(await game.page.evaluate(() => document.activeElement && document.activeElement.tagName === 'INPUT'),
        'no text box in focus for the name field');
      // The last focus given inside the tap's own handler, and kept (iOS opens no keyboard for a
      // focus given outside one, as when the form opened, and closes it when the focus goes).
      const focus = await game.page.evaluate(() => window.kelvoFocusEvents);
      assert.strictEqual(focus[focus.length - 1], 'in-touch', `the text box did not take the focus inside the touch's handler and keep it: ${focus}`);
      results.textFocus = focus;
      // Keys as fast as a phone's keyboard sends them: several fall in one frame, in order.
      await game.page.keyboard.type('WebRacex');
      await game.page.keyboard.press('Backspace');
      await game.page.keyboard.type('r');
      await sleep(500);
      await game.shot('08-name.png');
      await game.tap(at.nameOk, 3000);
      await game.shot('09-board.png');
      // Nobody has raced today's circuit yet: the first press finds no rival's run, the
      // second asks for the circuit without one.
      await game.tap(at.race, 3000);
      await game.tap(at.race, 4000);
      const duel = await game.shot('10-duel.png');
      // The duel card's PLAY (the finger's hand may have pressed it already: it presses a
      // race's PLAY as a player would).
      if (near(duel.at(0.5, 0.757), [60, 200, 100], 70)) await game.tap(at.duelPlay, 0);
      await game.waitLog(/scene activated: Levels\/Circuit/, 30000);
      await sleep(5000);
      await game.shot('11-online-race.png');
      const end = Date.now() + 240000;
      let posted = 0;
      while (Date.now() < end && !(posted = await postsAccepted())) await sleep(1000);
      await sleep(1000);
      await game.shot('12-online-result.png');
      assert(posted >= 1, 'the race\'s post was not accepted by the service within 4 minutes');
    } finally {
      await browser.close();
    }
  },

  // The network gone after the page loaded: the game's requests end as errors it shows (the
  // fetch client's failure path), none hangs.
  async offline(profile) {
    const browser = await launch(profile);
    try {
      const game = await Game.open(browser);
      await game.mainMenu();
      await sleep(500);
      const client = await game.page.target().createCDPSession();
      await client.send('Network.enable');
      await client.send('Network.emulateNetworkConditions', { offline: true, latency: 0, downloadThroughput: -1, uploadThroughput: -1 });
      await game.tap(at.multiplayer, 2500);
      await game.tap(at.nameField, 800);
      await game.page.keyboard.type('Nowhere');
      await sleep(300);
      const from = game.logs.length;
      await game.tap(at.nameOk, 0);  // the registration
      const line = await game.waitLog(/net: request to .* failed: Cannot connect to destination host/, 40000, from);
      await sleep(1500);
      await game.shot('13-offline.png');
      assert(line, 'no failed request');
    } finally {
      await browser.close();
    }
  },

  // The service answering 4xx or 5xx, or never: each request ends (no spinner left turning)
  // with what the player is told, and the name screen stays for another try. A local
  // endpoint stands in for the service (HTTPS with the local CA, the page's origin allowed);
  // the page's settings name it, with a short time-out.
  async serviceErrors(profile) {
    const timeout = 4;
    let answer = 404;
    const arrived = [];
    const tls = path.join(out, 'tls');
    const server = https.createServer({ cert: fs.readFileSync(path.join(tls, 'server.pem')), key: fs.readFileSync(path.join(tls, 'server.key')) },
      (req, res) => {
        arrived.push({ answer, at: Date.now(), url: req.url });
        req.resume();
        if (answer === 'never') return;  // the request stays open, unanswered
        res.writeHead(answer, { 'Access-Control-Allow-Origin': new URL(url).origin, 'Content-Type': 'text/plain' });
        res.end('no');
      });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const browser = await launch(profile);
    try {
      const page = (await browser.pages())[0] || (await browser.newPage());
      await page.setRequestInterception(true);
      page.on('request', (r) => {
        if (new URL(r.url()).pathname.endsWith('/settings.json')) {
          r.respond({ status: 200, contentType: 'application/json',
            body: JSON.stringify({ service: { host: `127.0.0.1:${server.address().port}`, timeout } }) });
        } else {
          r.continue();
        }
      });
      const game = new Game(page);
      await page.goto(url);
      await game.mainMenu();
      await sleep(500);
      await game.tap(at.multiplayer, 2500);
      await game.tap(at.nameField, 800);
      await game.page.keyboard.type('Unlucky');
      await sleep(300);
      const cases = [
        [404, 'The leaderboard is having trouble. Try again later.', /HTTP\/1\.1 404 Not Found/],
        [500, 'The leaderboard is having trouble. Try again later.', /HTTP\/1\.1 500 Internal Server Error/],
        [503, 'The leaderboard is having trouble. Try again later.', /HTTP\/1\.1 503 Service Unavailable/],
        ['never', 'The leaderboard did not answer in time. Try again in a moment.', /Request timeout/],
      ];
      results.serviceErrors = {};
      for (const [mode, told, logged] of cases) {
        answer = mode;
        const from = game.logs.length;
        const sent = arrived.length;
        await game.tap(at.nameOk, 0);  // the registration, again after each failure
        const failed = await game.waitLog(/online: request to .* failed: /, (timeout + 30) * 1000, from);
        const toast = await game.waitLog(/toast: /, 5000, from);
        assert(arrived.length > sent, `${mode}: the registration never reached the endpoint`);
        assert(logged.test(failed), `${mode}: the request failed otherwise: ${failed}`);
        assert.strictEqual(toast.replace(/^.*toast: /, ''), told, `${mode}: the player was told otherwise`);
        const seconds = (Date.now() - arrived[sent].at) / 1000;
        results.serviceErrors[mode] = { told, seconds: +seconds.toFixed(1) };
        if (mode === 'never') assert(seconds >= timeout - 0.5, `the unanswered request ended after ${seconds} s, before its ${timeout} s time-out`);
        await sleep(600);
        const shot = await game.shot(`14-service-${mode}.png`);
        // The name screen is still up, with its green OK to press again.
        assert(near(shot.at(...at.nameOk), [60, 200, 100], 70), `${mode}: no OK button after the failure: ${shot.at(...at.nameOk)}`);
        await sleep(2500);  // the toast goes
      }
    } finally {
      await browser.close();
      server.closeAllConnections && server.closeAllConnections();
      server.close();
    }
  },

  // The sound's limiter in the browser: Level 25 driven with the touch held to its wreck
  // (the loudest race moment the native mix test knows) and then a tone at three times full
  // scale into the game's mix: what reaches the speakers never passes the limiter's ceiling
  // (-1.5 dBFS), so nothing clips.
  async audio(profile) {
    const ceiling = 0.84;
    const browser = await launch(profile);
    try {
      const page = (await browser.pages())[0] || (await browser.newPage());
      await page.evaluateOnNewDocument(() => {
        window.kelvoArguments = ['--autoplay', '--autoplay-policy', 'hold', '--scene', 'Levels/Level25'];
      });
      const game = new Game(page);
      await page.goto(url);
      await game.waitLog(/scene activated: Levels\/Level25/, 60000);
      await game.tap([0.03, 0.5], 500);  // the first touch starts the sound
      const report = JSON.parse(await game.waitLog(/^\{"scene":/, 180000));
      assert(report.gameOver, `Level 25 held did not end in its wreck: ${JSON.stringify(report).slice(0, 300)}`);
      await sleep(2500);  // the game-over screen's sound
      const limiters = () => page.evaluate(() => (window.kelvoAudioContexts || [])
        .filter((c) => c.state === 'running' && c.kelvoLimiter).map((c) => ({ ...c.kelvoLimiter })));
      const race = await limiters();
      assert(race.length > 0, 'no running sound with its limiter after the first touch');
      const loudest = race.reduce((a, b) => (b.peakIn > a.peakIn ? b : a));
      results.audio = { race: loudest };
      assert(loudest.frames > 44100 && loudest.peakIn > 0.05, `the race was not heard: ${JSON.stringify(loudest)}`);
      assert(loudest.peakOut <= ceiling + 1e-6, `the race's sound went past the ceiling: ${JSON.stringify(loudest)}`);
      // A tone far past full scale into the game's own mix (what its OpenAL connects to).
      await page.evaluate(() => new Promise((resolve) => {
        const ctx = window.kelvoAudioContexts.filter((c) => c.state === 'running' && c.kelvoLimiter)[0];
        const tone = ctx.createOscillator();
        const loud = ctx.createGain();
        loud.gain.value = 3;
        tone.connect(loud).connect(ctx.destination);
        tone.start();
        tone.stop(ctx.currentTime + 0.5);
        tone.onended = resolve;
      }));
      await sleep(500);
      const tone = (await limiters()).reduce((a, b) => (b.peakIn > a.peakIn ? b : a));
      results.audio.tone = tone;
      assert(tone.peakIn > 2.5, `the tone did not reach the limiter: ${JSON.stringify(tone)}`);
      assert(tone.peakOut <= ceiling + 1e-6 && tone.minGain < ceiling / 2.5, `the tone was not limited: ${JSON.stringify(tone)}`);
    } finally {
      await browser.close();
    }
  },

  // The first load with the network at 10 Mbit/s and 50 ms: what it transfers (the second
  // package, fetched once the menu is live, apart) and how long until the main menu is live.
  async load(profile) {
    const browser = await launch(profile);
    try {
      const transferred = new Map();
      let menuAt = 0;
      const game = await Game.open(browser, {
        async before(page) {
          const client = await page.target().createCDPSession();
          await client.send('Network.enable');
          await client.send('Network.setCacheDisabled', { cacheDisabled: true });
          await client.send('Network.emulateNetworkConditions', { offline: false, latency: 50,
            downloadThroughput: 10e6 / 8, uploadThroughput: 10e6 / 8 });
          const urls = new Map();
          client.on('Network.requestWillBeSent', (e) => urls.set(e.requestId, e.request.url));
          client.on('Network.loadingFinished', (e) => {
            if (!menuAt) transferred.set(urls.get(e.requestId), e.encodedDataLength);
          });
        },
      });
      // The loading bar while the data arrives.
      let bar = null;
      while (!bar && !game.logs.some((t) => /scene activated: Levels\/MainMenu/.test(t))) {
        const w = await game.page.evaluate(() => {
          const shown = getComputedStyle(document.getElementById('loading')).display !== 'none';
          return shown ? parseFloat(document.querySelector('#loading .fill').style.width) || 0 : -1;
        });
        if (w > 0 && w < 100) bar = w;
        else await sleep(50);
      }
      if (bar) await game.shot('00-loading.png');
      await game.mainMenu(30000);
      menuAt = Date.now();
      assert(bar, 'no loading bar with part of the data in while the page loaded');
      const seconds = (menuAt - game.started) / 1000;
      const first = [...transferred].filter(([u]) => !/kelvo-(later|cjk)\./.test(u));
      const bytes = first.reduce((n, [, b]) => n + b, 0);
      results.firstLoad = { seconds: +seconds.toFixed(2), bytes, files: Object.fromEntries(first.map(([u, b]) => [u.replace(url, ''), b])) };
      assert(bytes <= 4e6, `the first load transfers ${bytes} bytes (at most 4 MB)`);
      assert(seconds <= 10, `the main menu took ${seconds} s at 10 Mbit/s (at most 10 s)`);
    } finally {
      await browser.close();
    }
  },
};

(async () => {
  fs.mkdirSync(out, { recursive: true });
  const profiles = path.join(out, 'profiles');
  fs.rmSync(profiles, { recursive: true, force: true });
  // Which profile each check uses: restart reopens the race's.
  const plan = [['race', 'a'], ['restart', 'a'], ['replay', 'g'], ['reload', 'b'], ['hidden', 'c'], ['online', 'e'], ['offline', 'f'], ['serviceErrors', 'h'], ['audio', 'i'], ['load', 'd']];
  let failed = 0;
  for (const [name, profile] of plan) {
    if (only && !only.includes(name)) continue;
    const started = Date.now();
    try {
      await checks[name](path.join(profiles, profile));
      console.log(`web: ok     ${name} (${((Date.now() - started) / 1000).toFixed(1)} s)`);
    } catch (e) {
      failed++;
      console.log(`web: FAILED ${name}: ${e.message}`);
    }
  }
  fs.writeFileSync(path.join(out, 'results.json'), JSON.stringify(results, null, 2) + '\n');
  console.log('web: results ' + JSON.stringify(results));
  process.exit(failed ? 1 : 0);
})();
