// The browser build against the native window, alternated in one run: the same GamePlay flight
// (the autopilot on level 1 in MainCar) for S seconds in headless Chromium at 1280x720, and
// bench_window (its own GamePlay flight, uncapped, under xvfb-run) for the native figures.
// Prints for the browser the frame rate (median and 1%-low from the intervals between animation
// frames), the game's own work per frame (engine.frame, timed in the page), the first frame
// (from navigation) and the wasm memory at the end; then the native lines as bench_window
// prints them; then the ratios browser / native of the same figures; and the size of build/web/
// raw and gzipped.
//
//   node tests/web/bench.mjs [--seconds S] [--runs N]     (after make web and make build)
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const site = path.join(root, 'build/web');
const arg = (name, fallback) => {
  const i = process.argv.indexOf(name);
  return i > 0 ? Number(process.argv[i + 1]) : fallback;
};
const seconds = arg('--seconds', 30), runs = arg('--runs', 2);

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };
const server = http.createServer((req, res) => {
  const file = path.join(site, decodeURIComponent(new URL(req.url, 'http://x').pathname));
  if (!file.startsWith(site + path.sep) || !fs.existsSync(file)) return res.writeHead(404).end();
  res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(res);
});
await new Promise(r => server.listen(0, '127.0.0.1', r));
const origin = `http://127.0.0.1:${server.address().port}`;
const executablePath = process.env.SKYLANE_CHROMIUM ||
  (process.env.PATH || '').split(':').map(d => path.join(d, 'chromium')).find(f => fs.existsSync(f));

async function browserRun() {
  const browser = await chromium.launch({ executablePath, headless: true,
    args: ['--use-angle=swiftshader', '--enable-unsafe-swiftshader', '--disable-background-networking'] });
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 720 } });
    await page.goto(`${origin}/index.html?scene=GamePlay&pref=LevelNo=1&pref=CarNo=1&autopilot&seconds=${seconds}`);
    await page.waitForFunction(() => document.body.dataset.ended !== undefined, null,
      { timeout: (seconds + 60) * 1000, polling: 500 });
    return await page.evaluate(() => ({
      frames: window.skylaneProbe('frames'),
      firstFrameMs: window.Module.skylaneFirstFrameMs,
      memory: window.Module.HEAP8 ? window.Module.HEAP8.length : 0,
    }));
  } finally {
    await browser.close();
  }
}

function nativeRun() {
  const bench = path.join(root, 'build/bench/bench_window');
  if (!fs.existsSync(bench)) return { text: 'native: build/bench/bench_window is not built (make build)' };
  const r = spawnSync('xvfb-run', ['-a', '-s', '-screen 0 1280x720x24', bench, '--seconds', String(seconds), '--runs', '1'],
    { encoding: 'utf8' });
  const text = (r.stdout || '') + (r.stderr || '').split('\n').filter(l => /flight|clear|ratio/i.test(l)).join('\n');
  // "GamePlay flight  <median fps> <1%-low fps> <worst> ms <first> ms <peak> MiB ..."
  const row = text.match(/^GamePlay flight\s+([\d.]+)\s+([\d.]+)\s+[\d.]+ ms\s+([\d.]+) ms\s+([\d.]+) MiB/m);
  const work = text.match(/game work \(engine\.frame\) ([\d.]+) ms median, ([\d.]+) ms 99th/);
  return { text, fps: row && Number(row[1]), low: row && Number(row[2]), first: row && Number(row[3]),
    peak: row && Number(row[4]), work: work && Number(work[1]), work99: work && Number(work[2]) };
}

const ms = v => v.toFixed(2) + ' ms';
for (let i = 0; i < runs; ++i) {
  const b = await browserRun();
  const f = b.frames;
  console.log(`browser run ${i + 1}: ${(1000 / f.interval.median).toFixed(1)} fps median, ` +
    `${(1000 / f.interval.p99).toFixed(1)} fps 1%-low, game work ${ms(f.work.median)} median ` +
    `(${ms(f.work.p99)} 99th), ${f.work.count} frames, first frame ${ms(b.firstFrameMs)} after navigation, ` +
    `wasm memory ${(b.memory / 1048576).toFixed(0)} MiB`);
  const n = nativeRun();
  console.log(`native run ${i + 1}:\n` + n.text.trim());
  const ratio = (a, b) => (a && b ? (a / b).toFixed(2) : 'n/a');
  console.log(`ratio run ${i + 1} (browser / native): fps median ${ratio(1000 / f.interval.median, n.fps)}, ` +
    `1%-low ${ratio(1000 / f.interval.p99, n.low)}, game work median ${ratio(f.work.median, n.work)} ` +
    `(99th ${ratio(f.work.p99, n.work99)}), first frame ${ratio(b.firstFrameMs, n.first)}, ` +
    `memory ${ratio(b.memory / 1048576, n.peak)} (wasm heap / native peak RSS)`);
}
let raw = 0, gz = 0;
for (const name of fs.readdirSync(site)) {
  const data = fs.readFileSync(path.join(site, name));
  raw += data.length;
  gz += zlib.gzipSync(data, { level: 9 }).length;
}
console.log(`build/web/: ${(raw / 1048576).toFixed(2)} MiB raw, ${(gz / 1048576).toFixed(2)} MiB gzip`);
server.close();
