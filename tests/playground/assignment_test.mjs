// An assignment from start to end on the playground's page, in headless Chromium: a teacher
// makes a class and an assignment with a public and a hidden script; two students join, one
// check in their browsers, then hand in, a right program and a program one pixel off; the
// second sees the difference in Check and after Submit alike; the teacher's class view
// lists the failure first with its reason, and the CSV agrees.
// Usage: node tests/playground/assignment_test.mjs BASE_URL
// GENV_NODE_MODULES names the folder with playwright-core (tests/web/node_modules.sh).
import { chromium } from '../web/browser.mjs';
import { paste } from './editor.mjs';
import { SOLUTION, OFF_BY_ONE, SCRIPT } from './green_square.mjs';

const base = (process.argv[2] || '').replace(/\/$/, '');
if (!base) {
  console.error('usage: node tests/playground/assignment_test.mjs BASE_URL');
  process.exit(2);
}
const GRADE_MS = 180000;

function check(cond, what) {
  if (!cond) throw new Error(what);
}

const browsers = [];
async function person(path) {
  const browser = await chromium();
  browsers.push(browser);
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  page.errors = [];
  page.on('pageerror', e => page.errors.push(e.message));
  await page.goto(base + path);
  return page;
}

async function teacherMakesTheAssignment() {
  const t = await person('/teach');
  await t.click('button:has-text("Make a class")');
  await t.waitForSelector('strong.code');
  const code = await t.textContent('strong.code');
  check(/^[A-Z0-9]{8}$/.test(code), `no class code: ${code}`);
  check(/^[A-Za-z0-9]{43}$/.test(await t.textContent('code.key')), 'the teacher was not shown a key');
  await t.click('text=Open the class');
  const form = '.assignment-form';
  await t.waitForSelector(form);
  await t.fill(`${form} input[type=text]`, 'Green square');
  const areas = await t.$$(`${form} > label textarea`);
  await areas[0].fill('Draw a **green** square.');
  await areas[2].fill(SOLUTION);
  await t.fill(`${form} .script textarea`, SCRIPT);
  await t.click('button:has-text("Add a script")');
  const scripts = await t.$$(`${form} .script`);
  check(scripts.length === 2, 'no second script');
  await (await scripts[1].$('input[type=text]')).fill('two.txt');
  await (await scripts[1].$('textarea')).fill('press 1 40 30\nrelease 1 40 30\nshot hidden.bmp\nkey Escape\n');
  await (await scripts[1].$('input[type=checkbox]')).uncheck();
  await t.click('button:has-text("Add the assignment")');
  await t.waitForURL(/\/a\/[A-Za-z0-9]{12}$/);
  // The model solution is graded first, as soon as a worker takes it.
  const deadline = Date.now() + GRADE_MS;
  for (;;) {
    await t.waitForSelector('.teacher');
    const said = await t.textContent('.teacher');
    if (said.includes('The model solution passes its scripts.')) break;
    check(!said.includes('fails'), `the model solution fails: ${said}`);
    check(Date.now() < deadline, 'the model solution was never graded');
    await t.waitForTimeout(1000);
    await t.reload();
  }
  return { t, code, assignment: t.url() };
}

// A student joins, opens the assignment, writes `source`, checks it, and submits; the page
// once graded, with what Check said.
async function studentSubmits(code, assignment, name, source) {
  const s = await person(`/c/${code}`);
  await s.fill('input[aria-label="Your name"]', name);
  await s.click('button:has-text("Join")');
  await s.waitForSelector('code.key');
  await s.goto(assignment);
  await s.waitForSelector('.statement strong');
  check((await s.textContent('.statement strong')) === 'green', 'the statement is not rendered');
  await s.waitForSelector('.cm-content');
  await paste(s, source);
  await s.click('#assignment button:has-text("Check")');
  await s.waitForSelector('#feedback .verdict', { timeout: GRADE_MS });
  // Every picture shown before the result is read: expected and got, and a difference where there is one.
  await s.waitForFunction(() => [...document.querySelectorAll('#feedback img.shot')].every(i => i.complete && i.naturalWidth > 0),
    null, { timeout: 30000 });
  s.checked = {
    text: await s.textContent('#feedback'),
    pictures: await s.$$eval('#feedback img.shot', imgs => imgs.map(i => i.alt)),
    frames: await s.$$eval('#feedback iframe', f => f.length),
  };
  await s.click('#assignment button:has-text("Submit")');
  await s.waitForSelector('#feedback .verdict:has-text("Verdict:")', { timeout: GRADE_MS });
  return s;
}

async function main() {
  const { t, code, assignment } = await teacherMakesTheAssignment();
  const ann = await studentSubmits(code, assignment, 'Ann', SOLUTION);
  check(ann.checked.text.includes('Check: 1 of 1 public scripts pass.') && ann.checked.text.includes('Script one.txt: pass'),
    `Ann's Check: ${ann.checked.text}`);
  check((await ann.textContent('.verdict')).startsWith('Verdict: pass'), `Ann: ${await ann.textContent('.verdict')}`);
  const bob = await studentSubmits(code, assignment, 'Bob', OFF_BY_ONE);
  // Check, in Bob's browser, finds what the server finds, and only on the public script.
  const checked = bob.checked;
  check(checked.text.includes('Check: 0 of 1 public scripts pass.') && checked.text.includes('Script one.txt: wrong-picture'),
    `Bob's Check: ${checked.text}`);
  check(checked.text.includes('one.bmp: 1 pixels differ'), `Bob's Check names no difference: ${checked.text}`);
  check(checked.pictures.join() === 'expected,got,difference', `Bob's Check shows ${checked.pictures}`);
  check(!checked.text.includes('two.txt') && checked.frames === 0, 'Check ran the hidden script, or left its frame');
  const feedback = await bob.textContent('#feedback');
  check(feedback.includes('Verdict: wrong-picture'), `Bob: ${feedback}`);
  check(feedback.includes('one.bmp: 1 pixels differ'), `Bob's difference is not named: ${feedback}`);
  check(feedback.includes('Hidden script two.txt: failed'), `the hidden script's result: ${feedback}`);
  check(!feedback.includes('hidden.bmp') && !feedback.includes('press 1 40 30'), 'the hidden script reached Bob');
  // Expected, got and difference, each shown.
  await bob.waitForFunction(() => [...document.querySelectorAll('#feedback img.shot')].filter(i => i.naturalWidth > 0).length === 3,
    null, { timeout: 30000 });

  // The teacher's class view: the failure first, its reason under it, on one screen's width.
  await t.reload();
  await t.waitForSelector('.class-view table tbody tr');
  await t.waitForTimeout(500);
  const rows = await t.$$eval('.class-view table tbody tr', trs => trs.map(tr => tr.textContent));
  check(rows[0].includes('Bob') && rows[0].includes('wrong picture'), `first row: ${rows[0]}`);
  check(rows.join('\n').includes('1 pixels differ'), 'the failure gives no reason');
  for (const width of [1280, 360]) {
    await t.setViewportSize({ width, height: 800 });
    const wide = await t.evaluate(() => document.scrollingElement.scrollWidth - window.innerWidth);
    check(wide <= 0, `the teacher's page scrolls sideways by ${wide} px at ${width} px`);
  }
  // The CSV, fetched with the teacher's key as the page's download does.
  const csv = await t.evaluate(async url => {
    const keys = JSON.parse(localStorage.getItem('genv-playground:keys'));
    const key = Object.values(keys)[0].key;
    const r = await fetch(url, { headers: { Authorization: `Bearer ${key}` } });
    return r.text();
  }, assignment.replace('/a/', '/api/assignments/') + '/report.csv');
  const lines = csv.trim().split('\n').map(l => l.split(',').slice(0, 5).join(','));
  check(lines[0] === 'student,verdict,exit,pictures_matched,pictures_total', `CSV header: ${lines[0]}`);
  check(lines.includes('Ann,pass,0,2,2') && lines.includes('Bob,wrong-picture,0,0,2'), `CSV: ${csv}`);
  for (const page of [t, ann, bob]) check(page.errors.length === 0, `script errors: ${page.errors.join('; ')}`);
}

let status = 0;
try {
  await main();
  console.log('ok assignment: made, handed in, graded, reported');
} catch (e) {
  console.error(`FAIL assignment: ${e.message}`);
  status = 1;
}
for (const b of browsers) await b.close();
process.exit(status);
