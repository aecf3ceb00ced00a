// Check in headless Chromium against a running playground, compared with the native
// genv-grade: each example on a short script of its own, and a class of programs that go
// wrong in the ways students' do (a pixel off, a crash, a loop that never reads, an end
// before the script's, reads after it, a click outside a smaller window, no refresh, a
// status of its own), each built by the playground and checked on the page, and graded by
// genv-grade from the build tree on a class folder made here. The verdicts, the pictures
// (decoded), the notes and where a run stopped must agree. Then the comparison module
// against genv-compare on hostile pictures, a Run's page (which has no scripted input), and
// a program that forges its frame's messages.
// Usage: node tests/playground/check_test.mjs BASE_URL BUILD_DIR [NAME...]
//   BASE_URL   the server, as http://127.0.0.1:PORT
//   BUILD_DIR  the native build, with genv-grade and genv-compare built
//   NAME       run only the tests whose names contain one of these
// GENV_NODE_MODULES names the folder with playwright-core (tests/web/node_modules.sh).
import { execFile } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { chromium, readBmp, difference, runTests } from '../web/browser.mjs';

const run = promisify(execFile);
const base = (process.argv[2] || '').replace(/\/$/, '');
const build = process.argv[3] ? path.resolve(process.argv[3]) : '';
const only = process.argv.slice(4);
if (!base || !build) {
  console.error('usage: node tests/playground/check_test.mjs BASE_URL BUILD_DIR [NAME...]');
  process.exit(2);
}
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const TIME_LIMIT_MS = 900000;
// Seconds without a read before a run is ended, for genv-grade (-t) and Check alike.
const TIMEOUT = 2;

// ---- The programs ----

const example = name => fs.readFileSync(path.join(root, 'examples', `${name}.cpp`), 'utf8');

// A page holds no files of the machine's: the TrueType example, built for the playground,
// finds no font. Graded natively with its font it would draw other letters, so both sides
// are given a font name that exists nowhere, and both draw the built-in font instead.
const withoutFont = source => source.replace('/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf', '/nonexistent/DejaVuSans.ttf');

// Each example with a few inputs, a wait and pictures.
const EXAMPLES = {
  '01_hello': { source: example('01_hello'), script: 'wait 100\nshot hello.bmp\nkey escape\n' },
  '02_keys': {
    source: example('02_keys'),
    script: 'key a\npress 1 10 10\nrelease 1 10 10\ntype hi\nwait 50\nshot keys.bmp\nkey escape\n',
  },
  '03_bouncing_ball': { source: example('03_bouncing_ball'), script: 'wait 1000\nshot ball.bmp\nkey escape\n' },
  '04_truetype': { source: withoutFont(example('04_truetype')), script: 'shot text.bmp\nkey escape\n' },
  '05_sprite': {
    source: example('05_sprite'),
    script: 'wait 600\nshot shown.bmp\nkey x\nwait 90\nsave window.bmp\nkey escape\n',
  },
  // It draws no window and reads nothing: any line would be left unread, by the solution too.
  '06_font_table': { source: example('06_font_table'), script: '# the table is saved without a window\n' },
  '07_paint': {
    source: example('07_paint'),
    script: 'key r\npress 1 50 50\nmouse 150 50\nmouse 150 120\nrelease 1 150 120\nkey s\nshot painted.bmp\nkey escape\n',
  },
};

// The manual's worked example: each click puts an orange 30 x 20 box where it is.
const BOXES_SCRIPT = `# Two clicks, a picture after each, then Escape.
press 1 20 30
release 1 20 30
shot one.bmp
wait 100
press 1 150 100
release 1 150 100
shot two.bmp
key Escape
`;
// The solution with `body` for its event loop and `open` for its window.
const boxes = (body, open = 'gout.open(200, 150)') => `#include <graphics.hpp>

using namespace genv;

int main()
{
    if (!${open}) return 1;
    int clicks = 0;
    event ev;
${body}
    return 0;
}
`;
const LOOP = `    while (gin >> ev && ev.keycode != key_escape) {
        if (ev.type == ev_mouse && ev.button == 1) {
            ++clicks;
            BOX
        }
    }`;
const DRAW = 'gout << move_to(ev.pos_x, ev.pos_y) << color(255, 128, 0) << box(30, 20) << refresh;';
const loop = box => LOOP.replace('BOX', box);

// Each student: the source, and the script line where the run stops (null: it ends well).
const BOXES = {
  right: [boxes(loop(DRAW)), null],
  // One orange pixel more beside each box.
  pixel_off: [boxes(loop(`${DRAW}\n            gout << move_to(ev.pos_x + 30, ev.pos_y) << dot << refresh;`)), null],
  // Nothing is ever shown: its shots are black.
  no_refresh: [boxes(loop(DRAW.replace(' << refresh', ''))), null],
  // Divides by zero at the second click.
  crash: [boxes(loop(`volatile int zero = 0;\n            if (clicks == 2) clicks = clicks / zero;\n            ${DRAW}`)), 6],
  // Loops for ever at the second click, never reading again.
  endless: [boxes(loop(`if (clicks == 2)\n                for (volatile int i = 0;; ++i) {\n                }\n            ${DRAW}`)), 6],
  // Ends at the first press, with the script's lines unread.
  ends_early: [boxes(loop(`${DRAW}\n            return 0;`)), 3],
  // Reads on after the window has closed.
  reads_on: [boxes(`    for (;;) {\n        gin >> ev;\n        if (ev.type == ev_mouse && ev.button == 1) ${DRAW}\n    }`), 9],
  // Opens a smaller window: the second click is outside it.
  small_window: [boxes(loop(DRAW), 'gout.open(100, 80)'), 6],
  // Ends with a status of its own.
  own_status: [boxes(loop(DRAW)).replace('    return 0;\n}', '    return 1;\n}'), 9],
};

// ---- The native side: genv-grade on a class folder ----

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'genv-check-'));
// As root genv-grade builds and runs as user 65534, who must reach the installed library.
fs.chmodSync(work, 0o755);
let prefix = null;

async function installed() {
  if (!prefix) {
    prefix = path.join(work, 'prefix');
    await run('cmake', ['--install', build, '--prefix', prefix]);
  }
  return prefix;
}

function write(file, text) {
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, text);
}

// Grades `students` (name -> source) against `solution` on `script`, once for each name:
// per student the report's row and the pictures left, as file paths (null when there is none).
const grades = new Map();
function grade(name, script, solution, students) {
  if (!grades.has(name)) grades.set(name, gradeNow(name, script, solution, students));
  return grades.get(name);
}

async function gradeNow(name, script, solution, students) {
  const dir = path.join(work, name);
  write(path.join(dir, 'script.txt'), script);
  write(path.join(dir, 'solution', 'main.cpp'), solution);
  for (const [student, source] of Object.entries(students)) write(path.join(dir, 'class', student, 'main.cpp'), source);
  const out = path.join(dir, 'out');
  const pc = path.join(await installed(), 'lib', 'pkgconfig');
  try {
    await run(path.join(build, 'tools', 'genv-grade', 'genv-grade'), ['--pkg-config-path', pc, '-s', path.join(dir, 'script.txt'),
      '-r', path.join(dir, 'solution'), '-o', out, '-t', String(TIMEOUT), '-j', '2', path.join(dir, 'class')]);
  } catch (e) {
    throw new Error(`genv-grade on ${name} failed: ${e.stderr || e.message}`);
  }
  const rows = fs.readFileSync(path.join(out, 'report.csv'), 'utf8').trim().split('\n').slice(1).map(l => l.split(','));
  const pictures = fs.readdirSync(path.join(out, 'pictures'));
  // Where each run stopped, from the class view's report.
  const page = fs.readFileSync(path.join(out, 'index.html'), 'utf8');
  const report = JSON.parse(page.match(/<script type="application\/json" id="class-report">([^]*?)<\/script>/)[1]);
  const stops = Object.fromEntries(report.students.map(s => [s.name, s.where]));
  const graded = {};
  for (const [student, verdict, exit, matched, total] of rows) {
    const tag = pictures.find(p => p.endsWith(`-${student}`));
    const at = file => (tag && fs.existsSync(path.join(out, 'pictures', tag, file)) ? path.join(out, 'pictures', tag, file) : null);
    graded[student] = {
      verdict, exit, matched: Number(matched), total: Number(total), where: stops[student],
      got: name => at(name), diff: name => at(`diff-${name}`),
    };
  }
  return { graded, expected: name => path.join(out, 'pictures', 'solution', name) };
}

// The pictures a script names, in order, as genv-grade takes them.
function pictureNames(script) {
  const names = [];
  for (const line of script.split('\n')) {
    const [cmd, file] = line.trim().split(/\s+/);
    if (/^(shot|save)$/i.test(cmd || '') && file && !names.includes(file)) names.push(file);
  }
  return names;
}

// ---- The browser's side: the playground builds, the page checks ----

// The page of `source`, built for Check (scripted input linked) unless { check: false }.
async function buildPage(source, { check = true } = {}) {
  for (let attempt = 0; ; ++attempt) {
    const response = await fetch(`${base}/api/build`, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(check ? { source, check } : { source }),
    });
    // Busy, or too many builds this minute: as asked, wait and try again.
    if ((response.status === 429 || response.status === 503) && attempt < 20) {
      await new Promise(done => setTimeout(done, 1000 * Number(response.headers.get('Retry-After') || 5)));
      continue;
    }
    const answer = await response.json();
    if (!answer.ok) throw new Error(`the playground did not build it: ${JSON.stringify(answer).slice(0, 600)}`);
    return answer.run;
  }
}

const browsers = [];
let page = null;
async function checkPage() {
  if (page) return page;
  const browser = await chromium();
  browsers.push(browser);
  page = await browser.newPage();
  await page.goto(`${base}/`);
  // The page's own errors: a program's frame may fail as it likes (the crash does).
  await page.evaluate(() => {
    window.checkErrors = [];
    addEventListener('error', e => checkErrors.push(e.message));
    addEventListener('unhandledrejection', e => checkErrors.push(String(e.reason)));
  });
  return page;
}

async function pageErrors() {
  return page ? page.evaluate(() => checkErrors.splice(0)) : [];
}

// Check on the page: the program built at `runUrl` on one script with the solution's
// pictures (files); the result with its pictures as base64 and the frames' sandbox attributes.
// `options` go to check() beside the timeout.
async function checkInPage(runUrl, script, expected, options = {}) {
  const p = await checkPage();
  const pictures = expected.map(([name, file]) => ({ name, bmp: fs.readFileSync(file).toString('base64') }));
  return p.evaluate(async ([runUrl, script, pictures, timeout, options]) => {
    const { check } = await import('/assets/check.js');
    const fromBase64 = s => Uint8Array.from(atob(s), c => c.charCodeAt(0));
    const toBase64 = b => (b ? btoa(Array.from(b, c => String.fromCharCode(c)).join('')) : null);
    const sandboxes = [];
    const [r] = await check(runUrl, [{ text: script, pictures: pictures.map(p => ({ name: p.name, bmp: fromBase64(p.bmp) })) }],
      { ...options, timeout, onRun: frame => sandboxes.push(frame.getAttribute('sandbox')) });
    r.pictures = r.pictures.map(p => ({ ...p, expected: toBase64(p.expected), got: toBase64(p.got), diff: toBase64(p.diff) }));
    return { ...r, sandboxes, frames: document.querySelectorAll('iframe').length };
  }, [runUrl, script, pictures, TIMEOUT, options]);
}

function check(cond, what) { if (!cond) throw new Error(what); }

const decoded = b64 => readBmp(Buffer.from(b64, 'base64'));

// Pixels that differ over the box holding both pictures, as genv-grade counts them.
function differing(a, b) {
  let n = 0;
  for (let y = 0; y < Math.max(a.h, b.h); ++y)
    for (let x = 0; x < Math.max(a.w, b.w); ++x) {
      const inA = x < a.w && y < a.h, inB = x < b.w && y < b.h;
      if (!inA || !inB || a.pixels[y * a.w + x] !== b.pixels[y * b.w + x]) ++n;
    }
  return n;
}

// Check's result for one program against genv-grade's row and pictures.
function agree(what, checked, native, expectedFile, names, stoppedAt, script) {
  const where = `${what}: `;
  check(checked.sandboxes.length === 1 && checked.sandboxes[0] === 'allow-scripts',
    `${where}the frame was not sandboxed to scripts alone: ${checked.sandboxes}`);
  check(checked.frames === 0, `${where}${checked.frames} frames are left on the page`);
  check(checked.verdict === native.verdict, `${where}Check says ${checked.verdict}, genv-grade ${native.verdict}`);
  check(checked.matched === native.matched && checked.total === native.total,
    `${where}Check matched ${checked.matched} of ${checked.total}, genv-grade ${native.matched} of ${native.total}`);
  if (/^SIG/.test(native.exit)) check(checked.ended === 'abort', `${where}ended by ${native.exit} natively, but ${checked.ended} in the browser`);
  else check(String(checked.status) === native.exit, `${where}exit status ${checked.status}, genv-grade's ${native.exit}`);
  const stopped = checked.stopped ? checked.stopped.line : null;
  check(stopped === stoppedAt, `${where}stopped at line ${stopped}, want ${stoppedAt}`);
  if (stoppedAt) {
    const text = script.split('\n')[stoppedAt - 1];
    check(checked.stopped.text === text, `${where}the line it stopped at reads ${JSON.stringify(checked.stopped.text)}, want ${JSON.stringify(text)}`);
  }
  // What happened there, in genv-grade's words, but for the signal, which a page does not know.
  const said = s => (s ? s.what.replace(/^ended by SIG[A-Z]+/, 'crashed') : 'nothing');
  check(said(checked.stopped) === said(native.where), `${where}Check says ${said(checked.stopped)}, genv-grade ${said(native.where)}`);
  check(checked.pictures.map(p => p.name).join() === names.join(), `${where}pictures ${checked.pictures.map(p => p.name)}`);
  for (const p of checked.pictures) {
    const at = `${where}${p.name}: `;
    const want = readBmp(fs.readFileSync(expectedFile(p.name)));
    check(!difference(decoded(p.expected), want), `${at}the expected picture changed on its way`);
    const gotFile = native.got(p.name), diffFile = native.diff(p.name);
    check(!!p.got === !!gotFile, `${at}Check has ${p.got ? 'a' : 'no'} picture, genv-grade ${gotFile ? 'one' : 'none'}`);
    check(!!p.diff === !!diffFile, `${at}Check has ${p.diff ? 'a' : 'no'} difference, genv-grade ${diffFile ? 'one' : 'none'}`);
    if (!gotFile) {
      check(!p.matched && p.note === 'not written', `${at}missing, but matched ${p.matched}, note "${p.note}"`);
      continue;
    }
    const got = readBmp(fs.readFileSync(gotFile));
    const diff = difference(decoded(p.got), got);
    check(!diff, `${at}Check's picture is not genv-grade's: ${diff}`);
    if (diffFile) check(!difference(decoded(p.diff), readBmp(fs.readFileSync(diffFile))), `${at}the difference pictures differ`);
    const n = differing(want, got);
    check(p.matched === (n === 0), `${at}matched ${p.matched} with ${n} pixels differing`);
    check(p.note === (n === 0 ? 'same' : `${n} pixels differ`), `${at}note "${p.note}" for ${n} pixels differing`);
  }
}

// Hand-made BMP files: a 24-bit header for w x h (h < 0: top row first) and the bytes after.
function bmp(w, h, pixels = null, cut = 0) {
  const row = (w * 3 + 3) & ~3, size = 54 + row * Math.abs(h);
  const b = Buffer.alloc(Math.max(54, size - cut));
  b.write('BM', 0);
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(w, 18);
  b.writeInt32LE(h, 22);
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  for (let y = 0; pixels && y < Math.abs(h); ++y)
    for (let x = 0; x < w; ++x) {
      const at = 54 + (h > 0 ? Math.abs(h) - 1 - y : y) * row + 3 * x, c = pixels(x, y);
      if (at + 2 < b.length) [b[at], b[at + 1], b[at + 2]] = [c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff];
    }
  return b;
}

// A program that posts messages of its own making to the page, as its frame would: it
// takes over the frame's port the next time the frame sends through it, and sends first
// what no frame would; and it posts a forged end to the page's window too. (EM_JS: the
// frame's policy allows no eval.)
const FORGER = `#include <emscripten.h>
#include <graphics.hpp>

EM_JS(void, forge, (), {
    window.parent.postMessage({genv: 'end', status: 0, aborted: false, pictures: {}}, '*');
    const send = MessagePort.prototype.postMessage;
    let forged = false;
    MessagePort.prototype.postMessage = function(message, moved) {
        if (!forged) {
            forged = true;
            const post = m => send.call(this, m);
            post({genv: 'line', line: 'one'});
            post({genv: 'line', line: 100000});
            post({genv: 'picture', name: 'one.bmp', picture: new ArrayBuffer(1 << 21)});
            post({genv: 'picture', name: '../one.bmp', picture: 'missing'});
            post({genv: 'picture', name: 'two.bmp', picture: 'toString'});
            post({genv: 'picture', name: 'two.bmp', picture: {toString: 'not a name'}});
            post({genv: 'output', stream: 'stdout', text: {length: 5}});
            post({genv: 'end', status: '0', aborted: 'no', pictures: {'one.bmp': {byteLength: 3}, two: 5}});
        }
        return send.call(this, message, moved || []);
    };
});

int main()
{
    genv::gout.open(200, 150);
    genv::event ev;
    genv::gin >> ev;
    forge();
    for (;;) genv::gin >> ev;
}
`;

const gradeBoxes = () => grade('boxes', BOXES_SCRIPT, BOXES.right[0],
  Object.fromEntries(Object.entries(BOXES).map(([name, [source]]) => [name, source])));

const tests = {
  // Each example, built by the playground and checked on its script, as genv-grade grades it.
  async examples_checked_as_genv_grade_grades_them() {
    for (const [name, { source, script }] of Object.entries(EXAMPLES)) {
      const { graded, expected } = await grade(name, script, source, { [name]: source });
      const checked = await checkInPage(await buildPage(source), script, pictureNames(script).map(n => [n, expected(n)]));
      check(checked.verdict === 'pass', `${name}: the example itself does not pass: ${checked.verdict}`);
      agree(name, checked, graded[name], expected, pictureNames(script), null, script);
    }
  },

  // Programs that go wrong, each as genv-grade finds it: verdict, pictures, notes, and the
  // script line it stopped at.
  async wrong_programs_checked_as_genv_grade_grades_them() {
    const { graded, expected } = await gradeBoxes();
    const names = pictureNames(BOXES_SCRIPT);
    const verdicts = {};
    for (const [name, [source, stoppedAt]] of Object.entries(BOXES)) {
      const checked = await checkInPage(await buildPage(source), BOXES_SCRIPT, names.map(n => [n, expected(n)]));
      agree(name, checked, graded[name], expected, names, stoppedAt, BOXES_SCRIPT);
      verdicts[name] = checked.verdict;
    }
    // The class covers every way a run can go, or the agreement proves little.
    const want = {
      right: 'pass', pixel_off: 'wrong-picture', no_refresh: 'wrong-picture', crash: 'crash', endless: 'timeout',
      ends_early: 'script-mismatch', reads_on: 'script-mismatch', small_window: 'script-mismatch', own_status: 'crash',
    };
    check(JSON.stringify(verdicts) === JSON.stringify(want), `the verdicts are ${JSON.stringify(verdicts)}`);
  },

  // A Run's page has no scripted input: its frame says so before the program starts, and
  // Check ends at once with nothing checked, even with no limit on a page's loading. The
  // same program built for Check passes (above).
  async a_runs_page_is_not_checked() {
    const { expected } = await gradeBoxes();
    const names = pictureNames(BOXES_SCRIPT);
    const runUrl = await buildPage(BOXES.right[0], { check: false });
    const checked = await checkInPage(runUrl, BOXES_SCRIPT, names.map(n => [n, expected(n)]), { loadSeconds: 1e6 });
    check(checked.verdict === 'grader-error' && checked.ended === 'unloaded' && checked.status === null,
      `a Run's page was checked: ${checked.verdict}, ${checked.ended}, status ${checked.status}`);
    check(checked.matched === 0 && checked.pictures.every(pic => !pic.got), 'a Run\'s page gave pictures');
    check(checked.frames === 0, `${checked.frames} frames are left on the page`);
  },

  // The comparison in the browser reads, bounds and compares pictures as genv-compare
  // does, on well-made pictures and on hostile ones.
  async compare_module_agrees_with_genv_compare() {
    const p = await checkPage();
    const expected = bmp(4, 3, (x, y) => (x + y) % 2 ? 0xff8000 : 0x000000);
    const cases = {
      same: bmp(4, 3, (x, y) => (x + y) % 2 ? 0xff8000 : 0x000000),
      top_row_first: bmp(4, -3, (x, y) => (x + y) % 2 ? 0xff8000 : 0x000000),
      two_pixels_off: bmp(4, 3, (x, y) => (x + y) % 2 || (y === 1 && x < 2) ? 0xff8000 : 0x000000),
      wider: bmp(6, 3, (x, y) => (x + y) % 2 ? 0xff8000 : 0x000000),
      cut_short: bmp(4, 3, () => 0xffffff, 10),
      not_bmp: Buffer.from('GIF89a, say'),
    };
    for (const [name, got] of Object.entries(cases)) {
      fs.writeFileSync(path.join(work, `${name}.bmp`), got);
      fs.writeFileSync(path.join(work, 'expected.bmp'), expected);
      const diffFile = path.join(work, `${name}-diff.bmp`);
      let said;
      try {
        said = (await run(path.join(build, 'tools', 'genv-compare', 'genv-compare'), ['--diff', diffFile, path.join(work, 'expected.bmp'), path.join(work, `${name}.bmp`)])).stdout;
      } catch (e) {
        said = e.stdout + e.stderr;
      }
      const c = await p.evaluate(async ([e, g]) => {
        const { compare } = await import('/assets/check.js');
        const bytes = s => Uint8Array.from(atob(s), ch => ch.charCodeAt(0));
        const r = await compare(bytes(e), bytes(g), 0);
        const b64 = b => (b ? btoa(Array.from(b, ch => String.fromCharCode(ch)).join('')) : null);
        return { ...r, gotBmp: b64(r.gotBmp), diffBmp: b64(r.diffBmp) };
      }, [expected.toString('base64'), got.toString('base64')]);
      const unreadable = said.match(/is not a readable picture \((.*)\)/);
      if (unreadable) {
        check(c.differing === -1 && !c.matched && c.note === `not a readable picture (${unreadable[1]})`,
          `${name}: genv-compare says "${said.trim()}", Check: ${JSON.stringify(c)}`);
        continue;
      }
      const n = said.trim() === 'same' ? 0 : Number((said.match(/differ: (\d+) pixels/) || [])[1]);
      check(c.differing === n && c.matched === (n === 0), `${name}: genv-compare says "${said.trim()}", Check ${c.differing}`);
      check(!difference(decoded(c.gotBmp), readBmp(got)), `${name}: the picture read again is not the picture`);
      check(!!c.diffBmp === (n > 0), `${name}: a difference picture for ${n} pixels: ${!!c.diffBmp}`);
      if (n > 0) check(!difference(decoded(c.diffBmp), readBmp(fs.readFileSync(diffFile))), `${name}: the difference pictures differ`);
    }
    // Bounded by its header before it is read, as genv-grade bounds it: at most twice the
    // solution's width and height.
    const huge = await p.evaluate(async ([e, g]) => {
      const { compare } = await import('/assets/check.js');
      const bytes = s => Uint8Array.from(atob(s), ch => ch.charCodeAt(0));
      return (await compare(bytes(e), bytes(g))).note;
    }, [expected.toString('base64'), bmp(9, 3).toString('base64')]);
    check(huge === "much larger than the solution's picture (9 x 3)", `a picture 9 x 3 beside 4 x 3: ${huge}`);
    // A verdict as genv-grade's: the same library decides it.
    const verdicts = await p.evaluate(async () => {
      const { judge } = await import('/assets/check.js');
      return Promise.all([judge({ started: true, exitCode: 0 }, 2, 2), judge({ started: true, exitCode: 0 }, 1, 2),
        judge({ started: true, exitCode: 4 }, 2, 2), judge({ started: true, killedLate: true }, 2, 2), judge({ started: false }, 0, 2)]);
    });
    check(verdicts.join() === 'pass,wrong-picture,script-mismatch,timeout,crash', `verdicts ${verdicts}`);
  },

  // A program posts what it likes to the page: Check takes none of it for more than it
  // is, and only its own frame's port is heard, not a window.
  async forged_messages_taken_for_what_they_are() {
    const { expected } = await gradeBoxes();
    const names = pictureNames(BOXES_SCRIPT);
    const runUrl = await buildPage(FORGER);
    const p = await checkPage();
    // Another window's word is not the frame's: the page posts a forged end to itself.
    await p.evaluate(() => {
      window.forging = setInterval(() => postMessage({ genv: 'end', status: 0, aborted: false, pictures: {} }, '*'), 20);
    });
    const checked = await checkInPage(runUrl, BOXES_SCRIPT, names.map(n => [n, expected(n)]));
    await p.evaluate(() => clearInterval(window.forging));
    // The frame's port, taken over: what is not of its kind is dropped, what is ends it.
    check(checked.ended === 'exit' && checked.status === -1 && checked.verdict === 'crash',
      `the forged end was taken as ${checked.ended}, status ${checked.status}, ${checked.verdict}`);
    check(checked.pictures.every(pic => !pic.got && pic.note === 'not written'),
      `forged pictures were taken: ${checked.pictures.map(pic => pic.note)}`);
    check(checked.stopped && checked.stopped.line === 2, `a forged line was taken: ${JSON.stringify(checked.stopped)}`);
    check(checked.output.every(o => typeof o.text === 'string'), 'output that is not text was kept');
  },
};

await runTests(tests, {
  only,
  limitMs: TIME_LIMIT_MS,
  // The page's own errors fail the test they came in.
  after: async () => {
    const errors = await pageErrors();
    check(errors.length === 0, `script errors on the page: ${errors.join('; ')}`);
  },
  closeAll: async () => {
    await Promise.allSettled(browsers.map(b => b.close()));
    fs.rmSync(work, { recursive: true, force: true });
  },
});
