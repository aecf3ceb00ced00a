// A student's wait at Run, in headless Chromium on the playground's own page: from the
// press of Run to the program's first picture in its frame (a program with no window: its
// end). Several servers, each with a toolchain of its own, are timed side by side, round by
// round in turn. Each program is run once with a fresh comment (nothing kept: a build) and
// once more unchanged (a kept page). Then a class of 30 pressing Run within 10 seconds,
// over HTTP, on the last server. (CPU time: the sandbox's processes are not the server's
// waited-for children; bench/README.md says how the build's CPU was measured.)
// Usage: node playground_run.mjs ROUNDS EXAMPLES_DIR NAME=URL...   (bench/playground.sh runs it)
import fs from 'node:fs';
import path from 'node:path';
import { chromium } from '../tests/web/browser.mjs';
import { paste } from '../tests/playground/editor.mjs';

const [rounds, examplesDir, ...given] = process.argv.slice(2);
const servers = given.map(s => { const [name, url] = s.split('='); return { name, url, miss: [], hit: [] }; });
const examples = fs.readdirSync(examplesDir).filter(f => f.endsWith('.cpp')).sort()
  .map(f => ({ name: f, source: fs.readFileSync(path.join(examplesDir, f), 'utf8') }));
const TIMEOUT = 120000;


// Presses Run and gives the milliseconds until the new frame has shown a picture.
async function run(page) {
  const old = await page.$('#frame-area iframe');
  const t0 = Date.now();
  await page.click('#run');
  const handle = await page.waitForFunction(old => {
    const f = document.querySelector('#frame-area iframe');
    return f && f !== old ? f : null;
  }, old, { timeout: TIMEOUT, polling: 'raf' });
  const frame = await handle.asElement().contentFrame();
  // A program without a window (06_font_table) shows its end instead.
  await frame.waitForFunction(() => window.Module && (Module.genvFrames > 0 || Module.genvEnded), undefined, { timeout: TIMEOUT, polling: 5 });
  return Date.now() - t0;
}

const browser = await chromium();
for (const s of servers) {
  s.page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  await s.page.goto(s.url);
  await s.page.waitForSelector('.cm-content');
}
for (let r = 0; r < Number(rounds); ++r) {
  for (const ex of examples) {
    const source = `${ex.source}// round ${r} ${process.pid} ${Date.now()}\n`;
    for (const s of servers) {
      // A tab behind another gets no animation frames: each is timed in front.
      await s.page.bringToFront();
      await paste(s.page, source);
      s.miss.push(await run(s.page));
      s.hit.push(await run(s.page));
    }
  }
}
await browser.close();

// A class of 30: each sends a program of its own at a moment of its own within 10 s, and
// waits for the answer (the page's load then adds what a kept page's Run shows).
const last = servers[servers.length - 1];
const t0 = Date.now();
const waits = await Promise.all(Array.from({ length: 30 }, (_, i) => new Promise(done => {
  setTimeout(async () => {
    const source = `${examples[i % examples.length].source}// student ${i} ${process.pid} ${Date.now()}\n`;
    const sent = Date.now();
    const answer = await (await fetch(`${last.url}/api/build`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ source }),
    })).json();
    if (!answer.ok) throw new Error(`a class build failed: ${JSON.stringify(answer).slice(0, 300)}`);
    done(Date.now() - sent);
  }, Math.random() * 10000);
})));
const classWall = (Date.now() - t0) / 1000;

const sorted = v => [...v].sort((a, b) => a - b);
const median = v => sorted(v)[Math.floor((v.length - 1) / 2)];
const p95 = v => sorted(v)[Math.min(v.length - 1, Math.ceil(v.length * 0.95) - 1)];
const ms = v => Math.round(v);
console.log('| toolchain | Run, a new source: median, p95 (ms) | Run, a kept page: median, p95 (ms) |');
console.log('|---|---|---|');
for (const s of servers)
  console.log(`| ${s.name} | ${ms(median(s.miss))}, ${ms(p95(s.miss))} | ${ms(median(s.hit))}, ${ms(p95(s.hit))} |`);
console.log();
console.log(`Each figure over ${Number(rounds) * examples.length} presses (${rounds} rounds of the ${examples.length} programs).`);
console.log(`A class of 30 within 10 s on "${last.name}": each waits median ${ms(median(waits))} ms, p95 ${ms(p95(waits))} ms, `
  + `at most ${ms(Math.max(...waits))} ms; all answered after ${classWall.toFixed(1)} s `
  + `(${(30 / classWall / 2).toFixed(2)} builds a second per core on 2 cores)`);
