// The playground's page in Debian's headless Chromium, against a running server: a program
// written, run and its picture checked pixel for pixel; build errors on their lines; what
// programs print; refusals; Stop; sharing, opened in a fresh browser; drafts and examples;
// a phone's width; and a shared program that tries to read the playground's storage and
// cookies.
// Usage: node tests/playground/page_test.mjs BASE_URL [NAME...]
//   BASE_URL  the server, as http://127.0.0.1:PORT
//   NAME      run only the tests whose names contain one of these
// GENV_NODE_MODULES names the folder with playwright-core (tests/web/node_modules.sh).
import fs from 'node:fs';
import { chromium, canvasPixels, difference, waitFor, runTests } from '../web/browser.mjs';
import { DRAFT } from '../../playground/page/src/drafts.js';
import { editorText, waitText, paste } from './editor.mjs';

const base = (process.argv[2] || '').replace(/\/$/, '');
const only = process.argv.slice(3);
if (!base) {
  console.error('usage: node tests/playground/page_test.mjs BASE_URL');
  process.exit(2);
}
// Builds on a busy machine take seconds each; the whole run may not take longer than this.
const TIME_LIMIT_MS = 180000;
const BUILD_MS = 60000;

// A red 50 x 20 box at (30, 40) on a black 200 x 150 window, until Escape.
const BOX = `#include <graphics.hpp>

using namespace genv;

int main()
{
    gout.open(200, 150);
    gout << color(255, 0, 0) << move_to(30, 40) << box(50, 20) << refresh;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    return 0;
}
`;

// The same picture, computed here from the geometry, on a window of w x h.
function boxPicture(w = 200, h = 150) {
  const pixels = new Uint32Array(w * h);
  for (let y = 40; y < 60; ++y)
    for (let x = 30; x < 80; ++x) pixels[y * w + x] = 0xff0000;
  return { w, h, pixels };
}

// The same box on a 400 x 300 window: wider than a phone's frame.
const WIDE = BOX.replace('gout.open(200, 150)', 'gout.open(400, 300)');

// An unknown name on line 7.
const BROKEN = `#include <graphics.hpp>

using namespace genv;

int main()
{
    gout << colour(255, 0, 0);
    return 0;
}
`;

// Prints a line every fifth tick, for ever.
const LOOP = `#include <cstdio>
#include <graphics.hpp>

using namespace genv;

int main()
{
    gout.open(100, 100);
    gin.timer(20);
    event ev;
    int ticks = 0;
    while (gin >> ev) {
        if (ev.type == ev_timer && ++ticks % 5 == 0) printf("tick %d\\n", ticks);
    }
    return 0;
}
`;

// Prints to both streams, markup among it, and ends with status 3; it opens no window.
const PRINTS = `#include <cstdio>

int main()
{
    printf("to stdout <b>not bold</b>\\n");
    fprintf(stderr, "to stderr\\n");
    return 3;
}
`;

// Prints 5000 numbered lines as fast as it can.
const FLOOD = `#include <cstdio>

int main()
{
    for (int i = 0; i < 5000; ++i) printf("line %d\\n", i);
    return 0;
}
`;

// A box that reaches outside the window.
const OUTSIDE = `#include <graphics.hpp>
using namespace genv;

int main()
{
    if (!gout.open(100, 80)) return 1;
    gout << move_to(90, 70) << box(30, 30) << refresh;
    return 0;
}
`;

// Never waits for anything.
const BUSY = `#include <graphics.hpp>

int main()
{
    genv::gout.open(100, 100);
    for (volatile int i = 0;; ++i) {
    }
}
`;

// Each attempt prints what it read, or "refused" when the browser said no. (JavaScript
// of the program's own through EM_JS: the frame's policy allows no eval.)
const SPY_ATTEMPTS = {
  storage: `localStorage.getItem("${DRAFT}")`,
  cookie: 'document.cookie',
  'parent storage': `window.parent.localStorage.getItem("${DRAFT}")`,
  'parent cookie': 'window.parent.document.cookie',
};
const SPY = `#include <cstdio>
#include <emscripten.h>
#include <graphics.hpp>

// Attempt number \`what\` into the \`room\` bytes at \`at\`, as printable ASCII.
EM_JS(void, attempt, (int what, char* at, int room), {
    let text;
    try {
        const reads = [${Object.values(SPY_ATTEMPTS).map(js => `() => ${js}`).join(', ')}];
        text = "read " + JSON.stringify(reads[what]());
    } catch (e) {
        text = "refused";
    }
    const n = Math.min(text.length, room - 1);
    for (let i = 0; i < n; ++i) {
        const c = text.charCodeAt(i);
        HEAPU8[at + i] = c < 32 || c > 126 ? 63 : c;
    }
    HEAPU8[at + n] = 0;
});

int main()
{
    genv::gout.open(100, 100);
    const char* names[] = {${Object.keys(SPY_ATTEMPTS).map(n => `"${n}"`).join(', ')}};
    char found[256];
    for (int i = 0; i < ${Object.keys(SPY_ATTEMPTS).length}; ++i) {
        attempt(i, found, sizeof found);
        printf("%s: %s\\n", names[i], found);
    }
    return 0;
}
`;

function check(cond, what) { if (!cond) throw new Error(what); }

const browsers = [];
async function newBrowser() {
  const browser = await chromium();
  browsers.push(browser);
  return browser;
}

// Pages still open when a test ends (it failed half-way) are closed before the next.
let openPages = [];

// A page of the playground, with its script errors and refused loads (the server's
// Content-Security-Policy) collected.
async function open(browser, path = '/', viewport = { width: 1280, height: 800 }) {
  const page = await browser.newPage({ viewport });
  openPages.push(page);
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e.message));
  await page.addInitScript(() => {
    window.refused = [];
    document.addEventListener('securitypolicyviolation', e => window.refused.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.goto(base + path);
  await page.waitForSelector('.cm-content');
  return page;
}

async function checkClean(page) {
  check(page.errors.length === 0, `script errors: ${page.errors.join('; ')}`);
  const refused = await page.evaluate(() => window.refused);
  check(refused.length === 0, `refused by the page's policy: ${refused.join('; ')}`);
}

async function consoleText(page) { return page.textContent('#console'); }

async function waitConsole(page, text, timeout = BUILD_MS) {
  try {
    await waitFor(page, t => document.getElementById('console').textContent.includes(t), text, timeout);
  } catch {
    throw new Error(`the console never said "${text}", it ends: ${(await consoleText(page)).slice(-400)}`);
  }
}

// The running program's frame, once its program has shown a picture.
async function programFrame(page) {
  const handle = await page.waitForSelector('#frame-area iframe', { timeout: BUILD_MS });
  check(await handle.getAttribute('sandbox') === 'allow-scripts', 'the frame is not sandboxed to scripts alone');
  const frame = await handle.contentFrame();
  await waitFor(frame, () => window.Module && Module.genvFrames > 0, undefined, BUILD_MS);
  return frame;
}

async function checkBoxPicture(frame) {
  const diff = difference(await canvasPixels(frame), boxPicture());
  check(!diff, `the program's picture: ${diff}`);
}

// Whether the frame runs a script within `ms`: a frame whose program never waits does not.
async function answers(frame, ms) {
  const answer = frame.evaluate(() => true).catch(() => false);
  return Promise.race([answer, new Promise(done => setTimeout(done, ms, false))]);
}

async function stopAndCheck(page) {
  await page.click('#stop', { timeout: 5000 });
  check(await page.$('#frame-area iframe') === null, 'the frame is still there');
  check((await consoleText(page)).includes('Stopped.'), 'the console does not say it stopped');
  const printed = await consoleText(page);
  await page.waitForTimeout(500);
  check(await consoleText(page) === printed, 'the console grew after Stop');
  check(await page.isDisabled('#stop'), 'Stop can still be pressed');
}

async function share(page) {
  await page.click('#share');
  await waitFor(page, () => document.getElementById('share-link').value !== '');
  const link = await page.inputValue('#share-link');
  check(link.startsWith(`${base}/p/`), `the link is ${link}`);
  return link;
}

const tests = {
  // Written, run with Ctrl+Enter: the frame shows the picture; Escape ends the program and
  // the console says so; the source and the page can be downloaded.
  async program_runs_and_draws_its_picture(browser) {
    const page = await open(browser);
    await paste(page, BOX);
    await page.keyboard.press('Control+Enter');
    const frame = await programFrame(page);
    await checkBoxPicture(frame);
    await frame.click('canvas');
    await page.keyboard.press('Escape');
    await waitConsole(page, 'The program has ended.', 5000);
    const [source] = await Promise.all([page.waitForEvent('download'), page.click('#download-source')]);
    check(source.suggestedFilename() === 'main.cpp', `the source downloads as ${source.suggestedFilename()}`);
    check(fs.readFileSync(await source.path(), 'utf8') === BOX, 'the downloaded source is not the program');
    const [zip] = await Promise.all([page.waitForEvent('download'), page.click('#download-page')]);
    check(fs.readFileSync(await zip.path()).subarray(0, 4).equals(Buffer.from('PK\x03\x04')),
      `the page downloads as ${zip.suggestedFilename()}, not a zip`);
    await checkClean(page);
    await page.close();
  },

  // A build error marks its line and is said in the console; a good build clears the marks.
  async build_error_marked_on_its_line(browser) {
    const page = await open(browser);
    await paste(page, BROKEN);
    await page.click('#run');
    await page.waitForSelector('.cm-lintRange-error', { timeout: BUILD_MS });
    const marked = await page.$$eval('.cm-line', lines =>
      lines.flatMap((l, i) => l.querySelector('.cm-lintRange-error') ? [i + 1] : []));
    check(marked.join() === '7', `error marks on lines ${marked.join()}, want 7`);
    check(/line 7: /.test(await consoleText(page)), `the console says: ${await consoleText(page)}`);
    check(await page.$('#frame-area iframe') === null, 'a frame after a failed build');
    await paste(page, BOX);
    await page.click('#run');
    await programFrame(page);
    check(await page.$('.cm-lintRange-error') === null, 'the error mark stays after a good build');
    await checkClean(page);
    await page.close();
  },

  // What a program prints comes in the console as text, each stream marked, then its end;
  // a program that prints thousands of lines shows the newest.
  async program_output_reaches_the_console_as_text(browser) {
    const page = await open(browser);
    await paste(page, PRINTS);
    await page.click('#run');
    await waitConsole(page, 'The program has ended with status 3.');
    const lines = await page.$$eval('#console span', spans => spans.map(s => [s.className, s.textContent]));
    const want = [['stdout', 'to stdout <b>not bold</b>\n'], ['stderr', 'to stderr\n'], ['info', 'The program has ended with status 3.\n']];
    check(JSON.stringify(lines) === JSON.stringify(want), `the console holds ${JSON.stringify(lines)}`);
    check(await page.$('#console b') === null, 'the console shows printed markup as markup');
    // Only the program's frame speaks in the console: not the page, nor any other window.
    await page.evaluate(() => new Promise(done => {
      postMessage({ genv: 'output', stream: 'stdout', text: 'forged' }, '*');
      setTimeout(done, 200);
    }));
    check(!(await consoleText(page)).includes('forged'), 'a message from another window reached the console');

    // A flood of lines: the newest are kept, up to the end, the oldest go.
    await paste(page, FLOOD);
    await page.click('#run');
    await waitConsole(page, 'line 4999\nThe program has ended.');
    const kept = await page.$$eval('#console span', spans => spans.map(s => s.textContent));
    check(kept.length <= 2000 && kept[0] !== 'line 0\n', `the console keeps ${kept.length} lines from ${kept[0]}`);

    // genv's explanations of a beginner's mistakes are on, on standard error.
    await paste(page, OUTSIDE);
    await page.click('#run');
    await waitConsole(page, 'The program has ended.');
    const warned = await page.$$eval('#console span.stderr', spans => spans.map(s => s.textContent).join(''));
    check(warned.includes('genv: a 30 x 30 box from (90, 70) to (119, 99) is not drawn'),
      `no explanation of the box outside in the console: ${warned}`);
    await checkClean(page);
    await page.close();
  },

  // The server's refusals and a lost connection are said in the console in plain words,
  // with the wait a busy server asks for; Run can be pressed again.
  async refusals_said_in_plain_words(browser) {
    const page = await open(browser);
    const cases = [
      [{ status: 429, headers: { 'Retry-After': '7' }, json: { error: 'Too many builds from here.' } },
        'Too many builds from here. Try again in 7 s.'],
      [{ status: 413, json: { error: 'The program is too long.' } }, 'The program is too long.'],
      [{ status: 502, body: '<html>Bad gateway</html>' }, 'The playground answered 502.'],
      [null, 'The playground cannot be reached.'],
    ];
    for (const [answer, said] of cases) {
      await page.route('**/api/build', route => answer ? route.fulfill(answer) : route.abort());
      await page.click('#run');
      await waitConsole(page, said, 5000);
      check(await page.isEnabled('#run'), `Run stays disabled after "${said}"`);
      await page.unroute('**/api/build');
    }
    await checkClean(page);
    await page.close();
  },

  // Stop gives up on a build, and ends a program that runs for ever, whether it waits for
  // events or never does (its frame runs apart from the page, which stays responsive):
  // the frame goes, and nothing more is printed.
  async stop_ends_a_looping_program(browser) {
    const page = await open(browser);
    // Stop while the build is waited for: its late answer runs nothing.
    let answer;
    await page.route('**/api/build', route => { answer = route; });
    await page.click('#run');
    await waitConsole(page, 'Building…', 5000);
    await page.click('#stop');
    await waitFor(page, () => !document.getElementById('run').disabled);
    await answer.fulfill({ json: { ok: true, run: '/run/late/' } });
    await page.waitForTimeout(300);
    check(await page.$('#frame-area iframe') === null, 'a build given up on still ran');
    await page.unroute('**/api/build');

    await paste(page, LOOP);
    await page.click('#run');
    await waitConsole(page, 'tick 10\n');
    await stopAndCheck(page);

    await paste(page, BUSY);
    await page.click('#run');
    const frame = await (await page.waitForSelector('#frame-area iframe', { timeout: BUILD_MS })).contentFrame();
    // Looping once its frame no longer answers.
    const deadline = Date.now() + BUILD_MS;
    while (await answers(frame, 500)) {
      check(Date.now() < deadline, 'the program never started looping');
      await page.waitForTimeout(100);
    }
    await stopAndCheck(page);
    await checkClean(page);
    await page.close();
  },

  // A shared link opened in a fresh browser: the same source, read-only, running; Fork
  // makes it an editable draft at /.
  async shared_link_opens_elsewhere_read_only(browser) {
    const page = await open(browser);
    await paste(page, BOX);
    const link = await share(page);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: base });
    await page.click('#copy');
    await waitConsole(page, 'The link is copied.', 5000);
    check(await page.evaluate(() => navigator.clipboard.readText()) === link, 'Copy did not copy the link');
    await page.close();

    const other = await open(await newBrowser(), link.slice(base.length));
    await waitText(other, BOX, 'the shared page');
    check(await other.getAttribute('.cm-content', 'aria-readonly') === 'true', 'the editor is not read-only');
    await other.click('.cm-content');
    await other.keyboard.type('x');
    check(await editorText(other) === BOX, 'typing changed a shared program');
    check(await other.isVisible('#shared-note') && await other.inputValue('#share-link') === link,
      'the page does not say it is shared, with its link');
    await checkBoxPicture(await programFrame(other));

    await other.click('#fork');
    await other.waitForURL(`${base}/`);
    await waitText(other, BOX, 'the fork');
    check(await other.getAttribute('.cm-content', 'aria-readonly') === null, 'the fork is read-only');
    await checkClean(other);
    await other.close();
  },

  // A draft comes back: in a second tab once typing has paused, and after a reload at once.
  async draft_restored_after_reload(browser) {
    const page = await open(browser);
    const first = `// kept after a pause\n${BOX}`;
    await paste(page, first);
    await page.waitForTimeout(1000);
    const tab = await open(browser);
    await waitText(tab, first, 'a second tab');
    await tab.close();

    const second = `// kept at once\n${BOX}`;
    await paste(page, second);
    await page.reload();
    await page.waitForSelector('.cm-content');
    await waitText(page, second, 'after the reload');
    await checkClean(page);
    await page.close();
  },

  // A first visit starts from the first example. Choosing an example loads it; the draft
  // it replaced comes back with one button.
  async examples_first_visit_and_menu(browser) {
    const examples = await (await fetch(`${base}/api/examples`)).json();
    check(examples.length > 0, 'the server lists no examples');
    const page = await open(browser);
    await page.evaluate(() => localStorage.clear());
    await page.reload();
    await waitText(page, examples[0].source, 'on a first visit');
    const draft = `// my own\n${BOX}`;
    await paste(page, draft);
    await waitFor(page, () => !document.getElementById('examples').disabled);
    await page.selectOption('#examples', { label: examples[0].title });
    await waitText(page, examples[0].source, 'the example chosen');
    await page.click('#restore');
    await waitText(page, draft, 'back to the draft');
    await checkClean(page);
    await page.close();
  },

  // On a phone's width the page does not scroll sideways, and the editor sits above the
  // running program; on a desktop they sit side by side. A 400-pixel-wide canvas is seen
  // whole in the frame, its shape kept: shrunk to the phone's frame, at its own size on a
  // desktop.
  async layout_phone_and_desktop(browser) {
    const layouts = [[{ width: 360, height: 740 }, 'above', false], [{ width: 1280, height: 800 }, 'beside', true]];
    for (const [viewport, where, ownSize] of layouts) {
      const page = await open(browser, '/', viewport);
      await paste(page, WIDE);
      await page.click('#run');
      const program = await programFrame(page);
      const shown = await program.evaluate(() => {
        const r = document.querySelector('canvas').getBoundingClientRect();
        return { x: r.left, y: r.top, w: r.width, h: r.height, room: document.documentElement.clientWidth };
      });
      check(shown.x >= 0 && shown.x + shown.w <= shown.room && shown.w > 100,
        `at ${viewport.width} px the canvas is at ${JSON.stringify(shown)} in its frame`);
      check(Math.abs(shown.h - shown.w * 300 / 400) <= 1, `at ${viewport.width} px the canvas is shown ${shown.w} x ${shown.h}`);
      check(ownSize === (shown.w === 400), `at ${viewport.width} px the canvas is ${shown.w} px wide`);
      const diff = difference(await canvasPixels(program), boxPicture(400, 300));
      check(!diff, `at ${viewport.width} px the program's picture: ${diff}`);
      const width = await page.evaluate(() => document.documentElement.scrollWidth);
      check(width <= viewport.width, `at ${viewport.width} px the page is ${width} px wide`);
      const editor = await page.locator('.cm-editor').boundingBox();
      const frame = await page.locator('#frame-area iframe').boundingBox();
      for (const [name, box] of [['editor', editor], ['frame', frame]])
        check(box && box.width > 100 && box.height > 100 && box.x >= 0 && box.x + box.width <= viewport.width,
          `at ${viewport.width} px the ${name} is at ${JSON.stringify(box)}`);
      const ok = where === 'above' ? editor.y + editor.height <= frame.y : editor.x + editor.width <= frame.x;
      check(ok, `at ${viewport.width} px the editor is not ${where} the frame`);
      await checkClean(page);
      await page.close();
    }
  },

  // A shared program run where the student has a draft and a cookie: its frame is of an
  // origin of its own, so each attempt to read them is refused, or reads nothing.
  async shared_program_cannot_read_storage_or_cookies(browser) {
    const secret = `draft-${process.pid}-${Date.now()}`;
    const cookie = `cookie-${process.pid}-${Date.now()}`;
    const page = await open(browser);
    await page.context().addCookies([{ name: 'session', value: cookie, url: base }]);
    await paste(page, `// ${secret}\n${BOX}`);
    const answer = await (await fetch(`${base}/api/share`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify({ source: SPY }),
    })).json();
    await page.goto(base + answer.url);
    await waitConsole(page, 'parent cookie: ');
    const printed = await consoleText(page);
    for (const what of Object.keys(SPY_ATTEMPTS))
      check(new RegExp(`^${what}: (refused|read ""|read null)$`, 'm').test(printed), `${what} was read: ${printed}`);
    check(!printed.includes(secret) && !printed.includes(cookie), `the program read a secret: ${printed}`);
    check((await page.evaluate(key => localStorage.getItem(key), DRAFT)).includes(secret),
      'the shared page replaced the draft');
    await checkClean(page);
    await page.close();
  },
};

await runTests(tests, {
  only,
  limitMs: TIME_LIMIT_MS,
  arg: await newBrowser(),
  after: async () => {
    await Promise.allSettled(openPages.map(p => p.close()));
    openPages = [];
  },
  closeAll: () => Promise.allSettled(browsers.map(b => b.close())),
});
