// The demo as a web page beside the native demo: the frame with the copy to the screen, and
// how soon a motion is answered. Both demos get a flood of mouse motion, so that pictures
// are drawn back to back; a frame is the median time between two pictures shown (native:
// between two SDL_Flip calls, logged by bench/flip_count.cpp; page: between two copies to
// the canvas). Then single motions, each after a pause, give the page's answer time.
// Usage: node web_frame.mjs PAGES NATIVE_FLIP_LOG   (scripts/bench runs it)
import fs from 'node:fs';
import { chromium, startServer, waitFor } from '../tests/web/browser.mjs';

const [pagesDir, flipLog] = process.argv.slice(2);
const median = v => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
const gaps = t => t.slice(1).map((x, i) => x - t[i]);

const nativeFlips = fs.readFileSync(flipLog, 'utf8').trim().split('\n').map(l => Number(l.split(' ')[0]) * 1000);
const nativeFrame = median(gaps(nativeFlips));

const server = await startServer(pagesDir);
const browser = await chromium();
const page = await browser.newPage({ viewport: { width: 700, height: 560 } });
// Every copy to the canvas is timed, without touching the program or the library.
await page.addInitScript(() => {
  window.shows = [];
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    put.apply(this, args);
    window.shows.push(performance.now());
  };
});
await page.goto(`${server.url}/demo/index.html`);
await waitFor(page, () => typeof Module !== 'undefined' && Module.genvFrames !== undefined);

const { frame, answer, answerMax } = await page.evaluate(async () => {
  const canvas = document.querySelector('canvas');
  const r = canvas.getBoundingClientRect();
  const move = x => canvas.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x, clientY: r.top + 240, bubbles: true }));
  const until = n => new Promise(resolve => {
    const check = () => (window.shows.length >= n ? resolve() : setTimeout(check, 0));
    check();
  });
  // Floods of 90 motions, pictures back to back: fewer than the 96 queued events from which
  // the queue thins motion, so that every one is drawn.
  const frameGaps = [];
  for (let round = 0; round < 20; ++round) {
    const first = window.shows.length;
    for (let i = 0; i < 90; ++i) move(2 + ((round * 90 + i) % 636));
    await until(first + 90);
    const t = window.shows.slice(first);
    for (let i = 1; i < t.length; ++i) frameGaps.push(t[i] - t[i - 1]);
  }
  // Single motions after a pause: from the event to its picture on the canvas.
  const answers = [];
  for (let i = 0; i < 30; ++i) {
    await new Promise(resolve => setTimeout(resolve, 40));
    const first = window.shows.length;
    const t0 = performance.now();
    move(100 + 10 * i);
    await until(first + 1);
    answers.push(window.shows[first] - t0);
  }
  const med = v => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];
  return { frame: med(frameGaps), answer: med(answers), answerMax: Math.max(...answers) };
});
await page.keyboard.press('Escape');
await browser.close();
server.close();

const ratio = frame / nativeFrame;
console.log('| what | page | native | ratio | target |');
console.log('|---|---|---|---|---|');
console.log(`| the demo's frame with its copy to the screen, ms | ${frame.toFixed(3)} | ${nativeFrame.toFixed(3)} | ${ratio.toFixed(2)} | ≤ 2 |`);
console.log(`| a motion answered on the page, ms (median, worst of 30) | ${answer.toFixed(1)}, ${answerMax.toFixed(1)} | | | median ≤ 1 |`);
