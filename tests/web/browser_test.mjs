// Browser tests: genv's pages in Debian's headless Chromium, driven through the DevTools
// protocol (playwright-core), checked against the pictures the native programs draw and
// against the key codes the library promises.
// Usage: node browser_test.mjs PAGES NATIVE SCRATCH [NAME...]
//   PAGES    folder with one page folder per program (demo, page_probe, the examples)
//   NATIVE   the native build, with tests/web/page_probe and tests/web/demo_scripted
//   SCRATCH  an empty folder for native pictures and screenshots
//   NAME     run only the tests whose names contain one of these
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { chromium, startServer, canvasPixels, readBmp, difference, waitFor } from './browser.mjs';

const [pagesDir, nativeDir, scratch] = process.argv.slice(2, 5).map(p => path.resolve(p));
const only = process.argv.slice(5);
const dejavu = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf';
const server = await startServer(pagesDir);
const browser = await chromium();

// A fresh page per test, with what the program prints and any page error collected.
async function open(name, query = '', viewport = { width: 700, height: 600 }, ratio = 0) {
  const page = await browser.newPage({ viewport });
  if (ratio) {
    // A screen with `ratio` device pixels to a CSS pixel.
    page.cdp = await page.context().newCDPSession(page);
    await page.cdp.send('Emulation.setDeviceMetricsOverride', { ...viewport, deviceScaleFactor: ratio, mobile: false });
  }
  page.lines = [];
  page.errors = [];
  page.on('console', m => { if (m.type() === 'log') page.lines.push(m.text()); });
  page.on('pageerror', e => page.errors.push(e.message));
  await page.goto(`${server.url}/${name}/index.html${query ? '?' + query : ''}`);
  // Ready once the program has opened its window, or has ended without one.
  await waitFor(page, () => document.querySelector('canvas').width > 0 || document.body.dataset.ended !== undefined);
  return page;
}

async function frames(page) { return page.evaluate(() => Module.genvFrames || 0); }

// Moves the mouse over the canvas and waits for the picture that answers it.
async function mouseTo(page, x, y) {
  const before = await frames(page);
  const box = await page.locator('canvas').boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  await waitFor(page, n => Module.genvFrames > n, before);
}

// The native demo's pictures, one per mouse position, through scripted input.
function nativeDemo(tag, positions) {
  const lines = [];
  positions.forEach(([x, y], i) => lines.push(`mouse ${x} ${y}`, `shot ${scratch}/${tag}_${i}.bmp`));
  fs.writeFileSync(`${scratch}/${tag}.script`, lines.join('\n') + '\n');
  execFileSync(`${nativeDir}/tests/web/demo_scripted`, [], {
    env: { ...process.env, SDL_VIDEODRIVER: 'dummy', GENV_SCRIPT: `${scratch}/${tag}.script` },
  });
  return positions.map((_, i) => readBmp(fs.readFileSync(`${scratch}/${tag}_${i}.bmp`)));
}

function check(cond, what) { if (!cond) throw new Error(what); }

function keyLines(page) { return page.lines.filter(l => l.startsWith('key ')); }

const tests = {
  // The demo's canvas equals the native demo's window at several mouse columns.
  async demo_pixels_at_mouse_columns() {
    const positions = [[0, 240], [1, 100], [160, 240], [320, 400], [555, 20], [639, 479]];
    const want = nativeDemo('columns', positions);
    const page = await open('demo');
    for (const [i, [x, y]] of positions.entries()) {
      await mouseTo(page, x, y);
      const diff = difference(await canvasPixels(page), want[i]);
      check(!diff, `mouse at (${x}, ${y}): ${diff}`);
    }
    check(page.errors.length === 0, page.errors.join('; '));
    await page.close();
  },

  // After a burst of motions the last picture is the native one for the last position.
  async demo_pixels_after_burst() {
    const [want] = nativeDemo('burst', [[600, 300]]);
    const page = await open('demo');
    await mouseTo(page, 10, 10);
    const box = await page.locator('canvas').boundingBox();
    await page.mouse.move(box.x + 600, box.y + 300, { steps: 300 });
    // Wait until no picture has come for 300 ms: every queued motion is drawn.
    let last = -1;
    for (;;) {
      const n = await frames(page);
      if (n === last) break;
      last = n;
      await page.waitForTimeout(300);
    }
    const diff = difference(await canvasPixels(page), want);
    check(!diff, `after the burst: ${diff}`);
    await page.close();
  },

  // The page says that Escape ends the demo; Escape does, and the page says so.
  async demo_escape_ends_and_page_says_so() {
    const page = await open('demo');
    const note = await page.innerText('#note');
    check(note === 'Press Escape to end the program.', `the page says: ${note}`);
    await mouseTo(page, 300, 200);
    await page.keyboard.press('Escape');
    await waitFor(page, () => document.body.dataset.ended !== undefined);
    check(await page.evaluate(() => document.body.dataset.ended) === '0', 'exit status is not 0');
    check((await page.textContent('#note')).includes('ended'), 'the page does not say the program ended');
    await page.close();
  },

  // Typed characters come as Windows-1250 codes, with no release; special keys come
  // pressed and released; keypad keys with Num Lock off come as the keys they stand for;
  // a held key does not repeat; Escape ends.
  async keys_codes_as_on_the_desktop() {
    const page = await open('02_keys');
    const cases = [
      [['a'], ['key 97']],
      [['A'], ['key 65']],
      [['5'], ['key 53']],
      [['\u0151'], ['key 245']],  // ő: 0xF5 in Windows-1250
      [['\u0160'], ['key 138']],  // Š: 0x8A
      [['\u20ac'], ['key 128']],  // €: 0x80
      [['Enter'], ['key 13']],
      [['Backspace'], ['key 8']],
      [['ArrowUp'], ['key 65536', 'key -65536']],
      [['ArrowLeft'], ['key 65539', 'key -65539']],
      [['Delete'], ['key 65541', 'key -65541']],
      [['F1'], ['key 131073', 'key -131073']],
      [['F12'], ['key 131084', 'key -131084']],
      [['ShiftLeft'], ['key 65546', 'key -65546']],
      [['ShiftRight'], ['key 65547', 'key -65547']],
      [['ControlLeft'], ['key 65548', 'key -65548']],
      // The keypad, as the browser reports it: Num Lock off, then on.
      [[{ key: 'ArrowUp', code: 'Numpad8', vk: 38 }], ['key 65536', 'key -65536']],
      [[{ key: 'Home', code: 'Numpad7', vk: 36 }], ['key 65542', 'key -65542']],
      [[{ key: 'PageDown', code: 'Numpad3', vk: 34 }], ['key 65545', 'key -65545']],
      [[{ key: 'Insert', code: 'Numpad0', vk: 45 }], ['key 65540', 'key -65540']],
      [[{ key: 'Delete', code: 'NumpadDecimal', vk: 46 }], ['key 65541', 'key -65541']],
      [[{ key: 'Clear', code: 'Numpad5', vk: 12 }], []],
      [[{ key: '8', code: 'Numpad8', vk: 104 }], ['key 56']],
      [[{ key: '+', code: 'NumpadAdd', vk: 107 }], ['key 43']],
      [[{ key: 'Enter', code: 'NumpadEnter', vk: 13, text: '\r' }], ['key 13']],
    ];
    // Letters off the US layout go as a Hungarian keyboard sends them: a key with its text.
    const cdp = await page.context().newCDPSession(page);
    // A keypad key goes as the keypad sends it: its place, and the key it is now.
    const press = async key => {
      if (typeof key === 'object') {
        const { key: name, code, vk, text = [...name].length === 1 ? name : undefined } = key;
        const common = { key: name, code, windowsVirtualKeyCode: vk, isKeypad: true };
        await cdp.send('Input.dispatchKeyEvent', { type: text ? 'keyDown' : 'rawKeyDown', text, ...common });
        return cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', ...common });
      }
      if (key.length > 1 || key.charCodeAt(0) < 128) return page.keyboard.press(key);
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyDown', key, text: key, code: 'BracketLeft', windowsVirtualKeyCode: 219 });
      await cdp.send('Input.dispatchKeyEvent', { type: 'keyUp', key, code: 'BracketLeft', windowsVirtualKeyCode: 219 });
    };
    for (const [[key], want] of cases) {
      const before = keyLines(page).length;
      await press(key);
      const deadline = Date.now() + 2000;
      while (keyLines(page).length < before + want.length && Date.now() < deadline) await page.waitForTimeout(20);
      await page.waitForTimeout(50);  // nothing more may come
      const got = keyLines(page).slice(before);
      const what = typeof key === 'object' ? `${key.code} as ${key.key}` : key;
      check(JSON.stringify(got) === JSON.stringify(want), `${what}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
    }
    // Held: the browser repeats the key down, the program sees one press.
    const before = keyLines(page).length;
    await page.keyboard.down('ArrowDown');
    await page.keyboard.down('ArrowDown');
    await page.keyboard.down('ArrowDown');
    await page.keyboard.up('ArrowDown');
    await page.waitForTimeout(300);
    const held = keyLines(page).slice(before);
    check(JSON.stringify(held) === JSON.stringify(['key 65537', 'key -65537']), `held key: ${JSON.stringify(held)}`);
    await page.keyboard.press('Escape');
    await waitFor(page, () => document.body.dataset.ended !== undefined);
    check(keyLines(page).at(-1) === 'key 27', 'Escape did not come as 27');
    await page.close();
  },

  // F5, Tab, Space and Backspace reach the program and do not reload or scroll the page.
  async keys_keep_the_page_in_place() {
    const page = await open('02_keys', '', { width: 400, height: 150 });
    await page.evaluate(() => {
      document.body.style.height = '3000px';  // room to scroll
      window.stayed = true;
    });
    for (const key of ['F5', 'Tab', 'Space', 'PageDown', 'Backspace', 'ArrowDown']) {
      const before = keyLines(page).length;
      await page.keyboard.press(key);
      const deadline = Date.now() + 2000;
      while (keyLines(page).length === before && Date.now() < deadline) await page.waitForTimeout(20);
      check(keyLines(page).length > before, `${key} did not reach the program`);
    }
    check(await page.evaluate(() => window.stayed === true), 'the page was reloaded');
    check(await page.evaluate(() => window.scrollY) === 0, 'the page scrolled');
    await page.close();
  },

  // The timer ticks at its interval, with the time since start-up.
  async timer_ticks_at_interval() {
    const page = await open('02_keys', '50');
    await page.waitForTimeout(1500);
    const times = page.lines.filter(l => l.startsWith('timer ')).map(l => Number(l.split(' ')[1]));
    check(times.length >= 20 && times.length <= 32, `${times.length} ticks in 1.5 s at 50 ms`);
    const gaps = times.slice(1).map((t, i) => t - times[i]).sort((a, b) => a - b);
    const median = gaps[Math.floor(gaps.length / 2)];
    check(median >= 45 && median <= 60, `median gap ${median} ms`);
    check(times.every((t, i) => i === 0 || t > times[i - 1]), 'times do not grow');
    await page.close();
  },

  // TrueType text, transparent copies and a copy onto itself: the page's picture and the
  // BMP it saves equal the native program's, byte for byte; the file is offered to download.
  async probe_picture_and_save_equal_native() {
    execFileSync(`${nativeDir}/tests/web/page_probe`, ['once', dejavu], { cwd: scratch, env: { ...process.env, SDL_VIDEODRIVER: 'dummy' } });
    const native = fs.readFileSync(`${scratch}/probe.bmp`);
    const page = await open('page_probe', `x&${dejavu}`);
    await waitFor(page, () => document.querySelector('#saved a') !== null);
    check(page.lines.includes('saved') && !page.lines.includes('no font'), `probe printed ${JSON.stringify(page.lines)}`);
    const diff = difference(await canvasPixels(page), readBmp(native));
    check(!diff, `the canvas: ${diff}`);
    const link = page.locator('#saved a');
    check(await link.getAttribute('download') === 'probe.bmp', 'the download is not named probe.bmp');
    const saved = Buffer.from(await page.evaluate(async () => {
      const bytes = new Uint8Array(await (await fetch(document.querySelector('#saved a').href)).arrayBuffer());
      return Array.from(bytes);
    }));
    check(saved.equals(native), `the saved file differs from the native one (${saved.length} vs ${native.length} bytes)`);
    await page.keyboard.press('Escape');
    await page.close();
  },

  // A program that draws for long without reading input is still seen while it draws.
  async busy_program_is_shown_while_drawing() {
    const page = await open('page_probe', 'busy');
    await page.waitForTimeout(1200);
    const midway = await page.evaluate(() => ({ ended: document.body.dataset.ended, frames: Module.genvFrames }));
    check(midway.ended === undefined, 'the page answered only after the program ended');
    const pixel = (await canvasPixels(page)).pixels[0];
    check((pixel & 0xFF) === 0xFF && (pixel >> 16) === 0, `the canvas shows ${pixel.toString(16)}, not the loop's colour`);
    await waitFor(page, () => document.body.dataset.ended !== undefined, undefined, 10000);
    check(page.lines.some(l => l.startsWith('frames ')), 'the loop did not finish');
    await page.close();
  },

  // A flood of motion while the program is busy leaves room for the key that follows:
  // queued motions give way to the newest, which the program still reads last.
  async motion_flood_keeps_the_next_key() {
    const page = await open('page_probe', `flood&${dejavu}`);
    await waitFor(page, () => document.querySelector('#saved a') !== null);
    const sent = await page.evaluate(() => {
      const canvas = document.querySelector('canvas');
      const r = canvas.getBoundingClientRect();
      let x = 0, y = 0;
      for (let i = 0; i < 300; ++i) {
        x = 10 + i % 300;
        y = 10 + i % 180;
        canvas.dispatchEvent(new MouseEvent('mousemove', { clientX: r.left + x + 0.5, clientY: r.top + y + 0.5 }));
      }
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', code: 'KeyA' }));
      window.dispatchEvent(new KeyboardEvent('keyup', { key: 'a', code: 'KeyA' }));
      return { x, y };
    });
    // The program says when it reads: had it read before the flood, the test proves nothing.
    const busy = !page.lines.includes('reading');
    const deadline = Date.now() + 2000;
    while (keyLines(page).length === 0 && Date.now() < deadline) await page.waitForTimeout(20);
    const [line] = keyLines(page);
    check(line !== undefined, 'the key after the flood was lost');
    const [, code, motions, x, y] = line.match(/^key (-?\d+) after (\d+) motions, the last at (\d+) (\d+)$/).map(Number);
    check(code === 97, `the key came as ${code}`);
    check(busy && motions < 300, `${motions} of 300 motions read: the program was not busy`);
    check(x === sent.x && y === sent.y, `the last motion read is at (${x}, ${y}), want (${sent.x}, ${sent.y})`);
    await page.keyboard.press('Escape');
    await waitFor(page, () => document.body.dataset.ended !== undefined);
    await page.close();
  },

  // At device pixel ratios of 1.25 to 2 each canvas pixel is a solid block of whole device
  // pixels on the screen (no smoothing): scale 2 at ratios 2 and 1.5, 1 at 1.25.
  async crisp_pixels_at_device_ratios() {
    for (const [ratio, scale] of [[2, 2], [1.5, 2], [1.25, 1]]) {
      const page = await open('page_probe', `x&${dejavu}`, { width: 1400, height: 900 }, ratio);
      await page.waitForTimeout(100);
      const canvas = await canvasPixels(page);
      const box = await page.locator('canvas').boundingBox();
      const w = canvas.w * scale, h = canvas.h * scale;
      check(Math.abs(box.width * ratio - w) < 0.5, `ratio ${ratio}: the canvas is ${box.width * ratio} device pixels wide, want ${w}`);
      const shot = await page.cdp.send('Page.captureScreenshot',
        { format: 'png', clip: { x: box.x, y: box.y, width: box.width, height: box.height, scale: 1 } });
      fs.writeFileSync(`${scratch}/crisp_${ratio}.png`, Buffer.from(shot.data, 'base64'));
      // The screenshot's pixels, decoded by the browser itself.
      const screen = await page.evaluate(async ([data, w, h]) => {
        const img = new Image();
        img.src = 'data:image/png;base64,' + data;
        await img.decode();
        const ctx = new OffscreenCanvas(w, h).getContext('2d');
        ctx.drawImage(img, 0, 0);
        return Array.from(ctx.getImageData(0, 0, w, h).data);
      }, [shot.data, w, h]);
      check(screen.length === 4 * w * h, `ratio ${ratio}: the screenshot is not ${w}x${h}`);
      let wrong = 0, first = null;
      for (let y = 0; y < h; ++y) {
        for (let x = 0; x < w; ++x) {
          const i = 4 * (y * w + x);
          const got = (screen[i] << 16) | (screen[i + 1] << 8) | screen[i + 2];
          const want = canvas.pixels[Math.floor(y / scale) * canvas.w + Math.floor(x / scale)];
          if (got !== want && ++wrong === 1) first = `(${x}, ${y}) is ${got.toString(16)}, want ${want.toString(16)}`;
        }
      }
      check(!wrong, `ratio ${ratio}: ${wrong} device pixels are not their canvas pixel's colour, first ${first}`);
      await page.keyboard.press('Escape');
      await page.close();
    }
    // A page whose ratio changes (zoom, another screen) is fitted again.
    const page = await open('03_bouncing_ball', '', { width: 1400, height: 900 }, 1);
    const width = await page.evaluate(() => Module.canvas.width);
    await page.cdp.send('Emulation.setDeviceMetricsOverride', { width: 1400, height: 900, deviceScaleFactor: 1.5, mobile: false });
    await page.waitForTimeout(300);
    const box = await page.locator('canvas').boundingBox();
    check(Math.abs(box.width * 1.5 - width * 2) < 0.5, `after the change to 1.5 the canvas is ${box.width * 1.5} device pixels wide, want ${width * 2}`);
    await page.close();
  },

  // One finger: a tap is motion, press and release (a dot); a drag is motion with the
  // button held (a line), as the paint example shows; the page does not scroll. The note
  // says what works on a touch screen, where no Escape key is at hand.
  async touch_tap_and_drag_paint() {
    const page = await open('07_paint');
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Emulation.setTouchEmulationEnabled', { enabled: true, maxTouchPoints: 1 });
    const note = await page.innerText('#note');
    check(note.includes('Tap the picture to bring up the keyboard') && note.includes('Close the tab to end the program') &&
      !note.includes('Escape'), `on a touch screen the page says: ${note}`);
    const box = await page.locator('canvas').boundingBox();
    const touch = (type, points) => cdp.send('Input.dispatchTouchEvent',
      { type, touchPoints: points.map(([x, y]) => ({ x: box.x + x, y: box.y + y })) });
    const before = await frames(page);
    await touch('touchStart', [[300, 250]]);
    await touch('touchEnd', []);
    await touch('touchStart', [[50, 50]]);
    for (let i = 1; i <= 20; ++i) await touch('touchMove', [[50 + 7.5 * i, 50 + 5 * i]]);
    await touch('touchEnd', []);
    await waitFor(page, n => Module.genvFrames >= n + 24, before);
    await page.waitForTimeout(200);
    const { w, pixels } = await canvasPixels(page);
    const white = (x, y) => [-1, 0, 1].some(dy => [-1, 0, 1].some(dx => pixels[(y + dy) * w + x + dx] === 0xFFFFFF));
    for (const [x, y] of [[300, 250], [50, 50], [125, 100], [170, 130], [200, 150]])
      check(white(x, y), `no paint at (${x}, ${y})`);
    check(!white(100, 200) && !white(200, 50), 'paint where the finger did not go');
    // Had the tap not released the button, the next touch would join the tap to it.
    check(!white(175, 150), 'the tap left the button held');
    check(await page.evaluate(() => window.scrollY) === 0, 'the page scrolled');
    await page.screenshot({ path: `${scratch}/touch_paint.png` });
    await page.keyboard.press('Escape');
    await page.close();
  },

  // Text from an input method or an on-screen keyboard comes as the keys that type it.
  async typed_text_comes_as_keys() {
    const page = await open('02_keys');
    const cases = [
      ['a', ['key 97']],
      ['\u00e9', ['key 233']],  // é: 0xE9 in Windows-1250
      ['\u0151\u0171', ['key 245', 'key 251']],  // ő ű
      ['Hi', ['key 72', 'key 105']],
    ];
    for (const [text, want] of cases) {
      const before = keyLines(page).length;
      await page.keyboard.insertText(text);
      const deadline = Date.now() + 2000;
      while (keyLines(page).length < before + want.length && Date.now() < deadline) await page.waitForTimeout(20);
      await page.waitForTimeout(50);
      const got = keyLines(page).slice(before);
      check(JSON.stringify(got) === JSON.stringify(want), `${text}: got ${JSON.stringify(got)}, want ${JSON.stringify(want)}`);
    }
    // A word composed through an input method comes once, when it is composed.
    const cdp = await page.context().newCDPSession(page);
    const composed = keyLines(page).length;
    await cdp.send('Input.imeSetComposition', { text: 'u', selectionStart: 1, selectionEnd: 1 });
    await cdp.send('Input.imeSetComposition', { text: '\u0171', selectionStart: 1, selectionEnd: 1 });
    await page.waitForTimeout(100);
    check(keyLines(page).length === composed, 'a key came before the composition ended');
    await cdp.send('Input.insertText', { text: '\u0171' });
    await page.waitForTimeout(300);
    check(JSON.stringify(keyLines(page).slice(composed)) === JSON.stringify(['key 251']), `composed: ${JSON.stringify(keyLines(page).slice(composed))}`);
    // Keys still come once each, and nothing is left typed in the text field.
    const before = keyLines(page).length;
    await page.keyboard.press('x');
    await page.waitForTimeout(200);
    check(JSON.stringify(keyLines(page).slice(before)) === JSON.stringify(['key 120']), `x: ${JSON.stringify(keyLines(page).slice(before))}`);
    check(await page.evaluate(() => document.querySelector('textarea').value) === '', 'text was left in the text field');
    await page.keyboard.press('Escape');
    await page.close();
  },

  // Opened from disk the page says in one line that it must be served, and how.
  async file_address_says_serve_it() {
    const page = await browser.newPage({ viewport: { width: 700, height: 600 } });
    await page.goto(`file://${pagesDir}/01_hello/index.html`);
    await waitFor(page, () => document.body.dataset.ended !== undefined);
    const note = await page.textContent('#note');
    check(note.includes('python3 -m http.server') && note.includes('served'), `the page says: ${note}`);
    await page.close();
  },

  // The tab's title is the program's name until the program sets one; the page asks for
  // nothing that is not there (no favicon.ico); the licence and the notices are beside it.
  async title_icon_and_notices() {
    const page = await open('01_hello');
    await page.waitForTimeout(300);
    check(await page.title() === '01_hello', `the title is ${await page.title()}`);
    const paint = await open('07_paint');
    check((await paint.title()).startsWith('Paint'), `the title set by the program is ${await paint.title()}`);
    await paint.close();
    for (const [file, text] of [['LICENSE.txt', 'genv developers'], ['NOTICES.txt', 'The FreeType Project']]) {
      const body = await page.evaluate(async f => (await fetch(f)).text(), file);
      check(body.includes(text), `${file} does not say "${text}"`);
    }
    check(server.missed.length === 0, `the pages asked for ${server.missed.join(', ')}`);
    await page.keyboard.press('Escape');
    await page.close();
  },

  // Every example runs as a page with no error; a screenshot of each is kept.
  async every_example_as_a_page() {
    for (const name of ['01_hello', '02_keys', '03_bouncing_ball', '04_truetype', '05_sprite', '06_font_table', '07_paint']) {
      const page = await open(name);
      await page.waitForTimeout(name === '03_bouncing_ball' || name === '05_sprite' ? 600 : 200);
      if (name === '07_paint') {
        const box = await page.locator('canvas').boundingBox();
        await page.mouse.move(box.x + 50, box.y + 50);
        await page.mouse.down();
        await page.mouse.move(box.x + 200, box.y + 150, { steps: 20 });
        await page.mouse.up();
        await page.waitForTimeout(100);
      }
      await page.screenshot({ path: `${scratch}/${name}.png` });
      check(page.errors.length === 0, `${name}: ${page.errors.join('; ')}`);
      if (name !== '06_font_table') {
        const { w, h } = await canvasPixels(page);
        check(w > 0 && h > 0, `${name}: no canvas`);
        await page.keyboard.press('Escape');
        await waitFor(page, () => document.body.dataset.ended !== undefined);
      }
      check(await page.evaluate(() => document.body.dataset.ended) === '0', `${name} did not end with status 0`);
      await page.close();
    }
  },
};

let failed = 0;
for (const [name, test] of Object.entries(tests)) {
  if (only.length && !only.some(o => name.includes(o))) continue;
  const start = Date.now();
  try {
    await test();
    console.log(`ok   ${name} (${Date.now() - start} ms)`);
  } catch (e) {
    ++failed;
    console.log(`FAIL ${name}: ${e.message}`);
  }
}
await browser.close();
server.close();
console.log(failed ? `${failed} browser test(s) failed` : 'All browser tests passed.');
process.exit(failed ? 1 : 0);
