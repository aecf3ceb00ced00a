// What the browser tests and the page benchmark share: Debian's Chromium through
// playwright-core, a small web server for the pages, and pictures as 0x00RRGGBB words.
import { createRequire } from 'node:module';
import http from 'node:http';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

// playwright-core is installed once into the cache (tests/web/run.sh); GENV_NODE_MODULES names it.
const require = createRequire(path.join(process.env.GENV_NODE_MODULES || '.', 'node_modules') + '/');
const playwright = require('playwright-core');

// Always the system's browser, headless, with a fresh profile and nothing phoning home.
export async function chromium() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'genv-chromium-'));
  const context = await playwright.chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--no-first-run',
      '--disable-component-update', '--disable-sync'],
  });
  return {
    newPage: async options => {
      const page = await context.newPage();
      if (options && options.viewport) await page.setViewportSize(options.viewport);
      return page;
    },
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

const types = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.txt': 'text/plain' };

// Serves `root` on a free port of 127.0.0.1; .url is its address, .missed the paths asked
// for that were not there.
export async function startServer(root) {
  const server = http.createServer((req, res) => {
    const file = path.join(root, path.normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname)));
    fs.readFile(file, (err, data) => {
      if (err) {
        server.missed.push(req.url);
        res.writeHead(404);
        res.end();
        return;
      }
      res.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  server.missed = [];
  await new Promise(resolve => server.listen(0, '127.0.0.1', resolve));
  server.url = `http://127.0.0.1:${server.address().port}`;
  return server;
}

// The page's canvas as { w, h, pixels }, pixels 0x00RRGGBB row by row.
export async function canvasPixels(page) {
  const { w, h, data } = await page.evaluate(() => {
    const c = document.querySelector('canvas');
    const bytes = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return { w: c.width, h: c.height, data: btoa(s) };
  });
  const bytes = Buffer.from(data, 'base64');
  const pixels = new Uint32Array(w * h);
  for (let i = 0; i < pixels.length; ++i)
    pixels[i] = (bytes[4 * i] << 16) | (bytes[4 * i + 1] << 8) | bytes[4 * i + 2];
  return { w, h, pixels };
}

// A 24- or 32-bit BMP as { w, h, pixels }, pixels 0x00RRGGBB row by row from the top.
export function readBmp(buf) {
  const offset = buf.readUInt32LE(10), w = buf.readInt32LE(18), h0 = buf.readInt32LE(22), bpp = buf.readUInt16LE(28);
  const h = Math.abs(h0), step = bpp / 8, row = (w * step + 3) & ~3;
  const pixels = new Uint32Array(w * h);
  for (let y = 0; y < h; ++y) {
    const at = offset + (h0 > 0 ? h - 1 - y : y) * row;
    for (let x = 0; x < w; ++x) {
      const p = at + x * step;
      pixels[y * w + x] = (buf[p + 2] << 16) | (buf[p + 1] << 8) | buf[p];
    }
  }
  return { w, h, pixels };
}

// Where two pictures differ: null when they are equal.
export function difference(got, want) {
  if (got.w !== want.w || got.h !== want.h) return `size ${got.w}x${got.h}, want ${want.w}x${want.h}`;
  let count = 0, first = null;
  for (let i = 0; i < want.pixels.length; ++i) {
    if (got.pixels[i] !== want.pixels[i]) {
      if (!first) first = `(${i % want.w}, ${Math.floor(i / want.w)}) is ${got.pixels[i].toString(16)}, want ${want.pixels[i].toString(16)}`;
      ++count;
    }
  }
  return count ? `${count} pixels differ, first ${first}` : null;
}

// Waits until fn(arg) is true in the page.
export async function waitFor(page, fn, arg, timeout = 5000) {
  await page.waitForFunction(fn, arg, { timeout, polling: 10 });
}

// Runs `tests` ({ name: async fn(arg) }) one after another, those whose names hold one of
// `only` when it is given, and ends the process: status 1 when one failed or the whole run
// took more than `limitMs`. `after()` runs after each test and may fail it; `closeAll()`
// runs at the end.
export async function runTests(tests, { only = [], limitMs, arg, after = async () => {}, closeAll = async () => {} }) {
  setTimeout(async () => {
    console.log(`FAIL time limit: the tests took more than ${limitMs / 1000} s`);
    await closeAll();
    process.exit(1);
  }, limitMs).unref();
  let passed = 0, failed = 0;
  try {
    for (const [name, test] of Object.entries(tests)) {
      if (only.length && !only.some(o => name.includes(o))) continue;
      try {
        await test(arg);
        await after();
        console.log(`ok ${name}`);
        ++passed;
      } catch (e) {
        console.log(`FAIL ${name}: ${e.message}`);
        ++failed;
        await after().catch(() => {});
      }
    }
  } finally {
    await closeAll();
  }
  console.log(`${passed} passed, ${failed} failed`);
  process.exit(failed ? 1 : 0);
}
