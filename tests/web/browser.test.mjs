// The browser build (build/web/, made by `make web`) in Debian's headless Chromium, driven by
// playwright-core: no browser of its own is downloaded. Chromium is found on PATH, or named by
// SKYLANE_CHROMIUM. Run with `npm test` in this folder (tests/web/run does the install first).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.join(root, 'build/web');
const shots = process.env.SKYLANE_WEB_SHOTS || path.join(root, 'build/web-test-shots');

const FLIGHT = 'scene=GamePlay&pref=LevelNo=1&pref=CarNo=1&autopilot&stay&seconds=110&print-prefs&ads=nofill';
const MENU_CHECK = 'scene=MainMenu&seconds=2&print-prefs';
const COMPLETE_PANEL = 'Level Completeeee Panellllllllllll';

function findChromium() {
  if (process.env.SKYLANE_CHROMIUM) return process.env.SKYLANE_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const file = path.join(dir, name);
      if (dir && fs.existsSync(file)) return file;
    }
  }
  throw new Error('no chromium on PATH (Debian package chromium), and SKYLANE_CHROMIUM is not set');
}
const executablePath = findChromium();
// WebGL2 on the CPU, and no calls home that this closed network would refuse
const browserFlags = ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-quic', '--no-first-run', '--no-default-browser-check'];
const asRoot = process.getuid?.() === 0;

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.data': 'application/octet-stream' };
let server, origin;
before(async () => {
  assert.ok(fs.existsSync(path.join(site, 'skylane.wasm')), 'build/web/ is not built: run make web');
  fs.mkdirSync(shots, { recursive: true });
  server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = path.join(site, name === '/' ? 'index.html' : name);
    if (!file.startsWith(site + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
});
after(() => server && server.close());

// A browser of our own, on a profile folder that outlives it, so that it can be killed
// outright (SIGKILL, as a phone kills a tab) and started again on the same storage.
async function ownBrowser(profile) {
  const args = [...browserFlags, '--headless=new', '--remote-debugging-port=0', `--user-data-dir=${profile}`,
    '--window-size=1280,720', 'about:blank'];
  if (asRoot) args.unshift('--no-sandbox');  // Chromium will not start as root without it
  const child = spawn(executablePath, args, { detached: true, stdio: ['ignore', 'ignore', 'pipe'] });
  const endpoint = await new Promise((resolve, reject) => {
    let text = '';
    const timer = setTimeout(() => reject(new Error('chromium did not start: ' + text.slice(-500))), 30000);
    child.stderr.on('data', chunk => {
      text += chunk;
      const m = text.match(/DevTools listening on (ws:\/\/\S+)/);
      if (m) { clearTimeout(timer); resolve(m[1]); }
    });
    child.on('exit', code => reject(new Error(`chromium exited (${code}): ${text.slice(-500)}`)));
  });
  child.stderr.resume();
  const browser = await chromium.connectOverCDP(endpoint);
  const context = browser.contexts()[0];
  return {
    context,
    kill() { try { process.kill(-child.pid, 'SIGKILL'); } catch { /* gone already */ } },
    async close() { await browser.close().catch(() => {}); this.kill(); },
  };
}

// Opens the page with `query` and collects its console lines.
async function open(context, query, viewport = { width: 1280, height: 720 }) {
  const page = await context.newPage();
  await page.setViewportSize(viewport);
  const lines = [];
  page.on('console', m => lines.push(m.text()));
  page.on('pageerror', e => lines.push('pageerror: ' + e.message));
  await page.goto(`${origin}/index.html${query ? '?' + query : ''}`);
  return { page, lines };
}

async function runEnded(page, timeout) {
  await page.waitForFunction(() => document.body.dataset.ended !== undefined, null, { timeout, polling: 250 });
  return Number(await page.evaluate(() => document.body.dataset.ended));
}

async function waitForLine(lines, text, timeout) {
  const end = Date.now() + timeout;
  while (!lines.some(l => l.includes(text))) {
    if (Date.now() > end) throw new Error(`no "${text}" in the console within ${timeout} ms:\n` + lines.slice(-20).join('\n'));
    await new Promise(r => setTimeout(r, 100));
  }
}

// How varied the drawn frame is: distinct colours in a 160x90 copy of the canvas, taken in an
// animation frame right after the game drew it.
async function frameVariety(page) {
  return page.evaluate(() => new Promise(resolve => requestAnimationFrame(() => {
    const c = document.getElementById('canvas');
    const copy = document.createElement('canvas');
    copy.width = 160; copy.height = 90;
    const g = copy.getContext('2d');
    g.drawImage(c, 0, 0, 160, 90);
    const px = g.getImageData(0, 0, 160, 90).data;
    const colours = new Set();
    for (let i = 0; i < px.length; i += 4) colours.add((px[i] >> 3) << 10 | (px[i + 1] >> 3) << 5 | (px[i + 2] >> 3));
    resolve(colours.size);
  })));
}

const probe = (page, q) => page.evaluate(q => window.skylaneProbe && window.skylaneProbe(q), q);

async function rectOf(page, query, timeout = 20000) {
  const end = Date.now() + timeout;
  for (;;) {
    const r = await probe(page, query);
    if (r) return r;
    if (Date.now() > end) throw new Error(`${query}: not on screen within ${timeout} ms`);
    await page.waitForTimeout(100);
  }
}

async function tap(page, query, timeout) {
  const r = await rectOf(page, query, timeout);
  await page.touchscreen.tap(r.x + r.w / 2, r.y + r.h / 2);
  await page.waitForTimeout(250);  // a few frames: the press, the release, what it opened
}

const logOf = lines => lines.join('\n');

test('level 1 flown by the autopilot reaches the complete panel, its replay plays and gives the panel back, its progress is saved and kept for the next load', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'skylane-web-'));
  const b = await ownBrowser(profile);
  try {
    const { page, lines } = await open(b.context, FLIGHT);
    // (the frame is looked at in the phone test: a screenshot here would stall the flight)
    await waitForLine(lines, COMPLETE_PANEL, 300000);
    await waitForLine(lines, 'Admob*****************', 30000);  // the break's overlay goes a second later
    await page.waitForTimeout(1500);
    // the replay by clicks, as a player gives them: the strip replaces the panel, SKIP brings it back
    const money = await probe(page, 'pref:MoneyPrize');
    const replay = await rectOf(page, 'rect:/Canvas/Complete/Replay');
    await page.mouse.click(replay.x + replay.w / 2, replay.y + replay.h / 2);
    const skip = await rectOf(page, 'rect:/Canvas/Replay/Skip', 10000);
    assert.equal(await probe(page, 'rect:/Canvas/Complete'), null, 'the panel stays up under the replay');
    await page.waitForTimeout(2000);
    await page.mouse.click(skip.x + skip.w / 2, skip.y + skip.h / 2);
    await rectOf(page, 'rect:/Canvas/Complete', 10000);
    assert.equal(await probe(page, 'rect:/Canvas/Replay'), null, 'the strip outlived the replay');
    assert.equal(await probe(page, 'pref:MoneyPrize'), money, 'the replay changed the money');
    assert.ok(lines.some(l => /replay: level 1, \d+ steps/.test(l)), logOf(lines));
    // flown from the record without once leaving it
    assert.ok(lines.some(l => /replay: skipped after \d+ of \d+ steps$/.test(l)), logOf(lines));
    assert.equal(await runEnded(page, 300000), 0, logOf(lines));
    assert.ok(lines.some(l => l.includes(COMPLETE_PANEL)), logOf(lines));
    assert.ok(lines.some(l => /autopilot: summary: Level1 .*level complete/.test(l)), logOf(lines));
    assert.ok(lines.includes('SavedLevel1=1'), logOf(lines));
    await page.close();

    const again = await open(b.context, MENU_CHECK);
    assert.equal(await runEnded(again.page, 60000), 0, logOf(again.lines));
    assert.ok(again.lines.includes('SavedLevel1=1'), logOf(again.lines));
  } finally {
    await b.close();
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('a level completed one second before the browser is killed is kept', async () => {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'skylane-web-'));
  try {
    const first = await ownBrowser(profile);
    const { lines } = await open(first.context, 'scene=GamePlay&pref=LevelNo=1&pref=CarNo=1&autopilot');
    await waitForLine(lines, COMPLETE_PANEL, 300000);
    await new Promise(r => setTimeout(r, 1000));
    first.kill();
    await new Promise(r => setTimeout(r, 500));

    const second = await ownBrowser(profile);
    try {
      const { page, lines: after } = await open(second.context, MENU_CHECK);
      assert.equal(await runEnded(page, 60000), 0, logOf(after));
      assert.ok(after.includes('SavedLevel1=1'), logOf(after));
    } finally {
      await second.close();
    }
  } finally {
    fs.rmSync(profile, { recursive: true, force: true });
  }
});

test('a phone: the first run through the age gate, the menu and the hangar by taps, sound after the first, two thumbs on the stick and the lever, then tilt steering once the phone says how it is held', async () => {
  // as a phone's browser: sound waits for a tap (Playwright's default lets it start at once)
  const browser = await chromium.launch({ executablePath, headless: true,
    args: [...browserFlags, '--autoplay-policy=user-gesture-required'],
    ignoreDefaultArgs: ['--autoplay-policy=no-user-gesture-required'] });
  try {
    const context = await browser.newContext({ viewport: { width: 844, height: 390 }, deviceScaleFactor: 3,
      isMobile: true, hasTouch: true });
    const { page, lines } = await open(context, 'today=2024-06-15&pref=MoneyPrize=25000&ads=nofill', { width: 844, height: 390 });
    const audioState = () => page.evaluate(() => {
      const a = window.Module.skylaneAudioContext && window.Module.skylaneAudioContext();
      return a ? a.state : 'none';
    });
    await rectOf(page, 'rect:/Canvas/AgeGate/Month', 20000);
    await page.screenshot({ path: path.join(shots, 'phone-age-gate.png') });
    // (whether sound waited for the tap cannot be seen from here: Playwright's own calls into
    // the page count as a user's action)

    // each list: open it, then tap an option it shows (1950 and on: an adult)
    for (const [list, wanted] of [['Month', 6], ['Day', 15], ['Year', 3]]) {
      await tap(page, `rect:/Canvas/AgeGate/${list}`);
      let option = wanted;
      while (option > 1 && !(await probe(page, `option:${option}`))) --option;
      await tap(page, `option:${option}`);
    }
    assert.equal(await audioState(), 'running', 'no sound after the first taps');
    await tap(page, 'rect:/Canvas/AgeGate/Confirm');
    await rectOf(page, 'rect:/Canvas/PlayButton');
    await page.waitForTimeout(1000);  // the menu's buttons come in
    await page.screenshot({ path: path.join(shots, 'phone-menu.png') });
    await tap(page, 'rect:/Canvas/PlayButton');
    await rectOf(page, 'rect:/Canvas/Hangar/NextButton');
    await page.screenshot({ path: path.join(shots, 'phone-hangar.png') });
    await tap(page, 'rect:/Canvas/Hangar/NextButton');
    await tap(page, 'rect:/Canvas/Hangar/BuyButton1');
    const money = Number(await probe(page, 'pref:MoneyPrize'));
    assert.ok(money >= 0 && money < 25000, `Buy took no money (MoneyPrize=${money})`);
    await tap(page, 'rect:/Canvas/Hangar/SelectButton');
    await tap(page, 'rect:/Canvas/LevelList/Page1/Level1Unlocked');
    await tap(page, 'rect:/Canvas/LevelList/PlayButton');
    const end = Date.now() + 30000;
    while ((await probe(page, 'scene')) !== 'GamePlay') {
      assert.ok(Date.now() < end, 'the level did not start:\n' + logOf(lines.slice(-20)));
      await page.waitForTimeout(200);
    }

    // two thumbs at once: the stick pushed right and the lever pushed up, both held
    const stick = await rectOf(page, 'rect:/Canvas/HUD/Joystick');
    const lever = await rectOf(page, 'rect:/Canvas/HUD/Throttle');
    const cdp = await context.newCDPSession(page);
    const at = (r, dx, dy, id) => ({ x: r.x + r.w / 2 + dx, y: r.y + r.h / 2 + dy, id });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [at(stick, 0, 0, 1), at(lever, 0, 0, 2)] });
    await page.waitForTimeout(100);
    for (let k = 1; k <= 5; ++k) {
      await cdp.send('Input.dispatchTouchEvent', { type: 'touchMove',
        touchPoints: [at(stick, k * stick.w / 10, 0, 1), at(lever, 0, -k * lever.h / 10, 2)] });
      await page.waitForTimeout(50);
    }
    await page.waitForTimeout(200);
    const h = Number(await probe(page, 'axis:H')), throttle = Number(await probe(page, 'axis:Vertical'));
    const variety = await frameVariety(page);
    await page.screenshot({ path: path.join(shots, 'phone-flight.png') });
    assert.ok(variety > 40, `the flight's frame is nearly blank (${variety} colours)`);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    assert.ok(h > 0.3, `the stick held right reads H=${h}`);
    assert.ok(throttle > 0.3, `the lever held up beside it reads Vertical=${throttle}`);

    // a key held builds the stick up to full over half a second, as in the window
    await page.waitForTimeout(300);  // the stick springs back first
    await page.keyboard.down('ArrowRight');
    await page.waitForTimeout(800);
    const keyH = Number(await probe(page, 'axis:H'));
    await page.keyboard.up('ArrowRight');
    assert.ok(keyH > 0.9, `the right arrow held reads H=${keyH}`);

    // Tilt steering: not offered before the phone has said how it is held
    await tap(page, 'rect:/Canvas/HUD/PauseButton');
    await rectOf(page, 'rect:/Canvas/PausePanel/Resume');
    assert.equal(await probe(page, 'rect:/Canvas/PausePanel/Tilt'), null, 'tilt offered without a reading');
    // held in landscape (the page's picture turned a quarter turn), tipped back 50 degrees
    assert.equal(await page.evaluate(() => screen.orientation.angle), 90);
    const hold = (beta, gamma) => page.evaluate(([beta, gamma]) =>
      window.dispatchEvent(new DeviceOrientationEvent('deviceorientation', { alpha: 0, beta, gamma })), [beta, gamma]);
    await hold(0, -50);
    await tap(page, 'rect:/Canvas/PausePanel/Tilt', 5000);  // neutral: as held now
    await tap(page, 'rect:/Canvas/PausePanel/Resume');
    assert.equal(await probe(page, 'rect:/Canvas/HUD/Joystick'), null, 'the stick stays on screen under tilt');
    // the picture's right edge dipped 15 degrees and its top tipped back 12 more: bank right, pull
    await hold(15, -62);
    await page.waitForTimeout(300);
    const tiltH = Number(await probe(page, 'axis:H')), tiltV = Number(await probe(page, 'axis:V'));
    assert.ok(tiltH > 0.3, `tilted right reads H=${tiltH}, as the stick held right does`);
    assert.ok(tiltV < -0.3, `tipped back reads V=${tiltV}`);
    assert.ok(!lines.some(l => l.startsWith('pageerror')), logOf(lines));
  } finally {
    await browser.close();
  }
});

test("the browser's back gesture opens the menu's exit dialog, and Exit ends the game on the page", async () => {
  const browser = await chromium.launch({ executablePath, headless: true, args: browserFlags });
  try {
    const context = await browser.newContext({ viewport: { width: 844, height: 390 }, isMobile: true, hasTouch: true });
    const { page, lines } = await open(context, 'scene=MainMenu&ads=nofill', { width: 844, height: 390 });
    await rectOf(page, 'rect:/Canvas/PlayButton');
    assert.equal(await probe(page, 'rect:/Canvas/ExitDialog/ExitButton'), null);
    await page.touchscreen.tap(5, 5);  // a player's first touch, on nothing
    await page.waitForTimeout(300);
    await page.goBack();
    await tap(page, 'rect:/Canvas/ExitDialog/ExitButton', 5000);
    assert.equal(await runEnded(page, 10000), 0, logOf(lines));
  } finally {
    await browser.close();
  }
});
