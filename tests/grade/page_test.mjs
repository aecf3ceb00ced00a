// genv-grade's index.html in headless Chromium at 1280 x 800, opened as a file: it fits the
// width, failures come first, a build error's compiler message and a timeout's script line
// are on screen, pictures that match are folded, the mosaic has every student, and a hostile
// name stays text.
// Usage: GENV_NODE_MODULES=... node page_test.mjs INDEX_HTML STUDENTS HOSTILE_NAME
import { chromium } from '../web/browser.mjs';

const [page_file, students_arg, hostile] = process.argv.slice(2);
const students = Number(students_arg);
let failed = 0;
function check(ok, what, detail = '') {
  if (ok) {
    console.log(`ok   page: ${what}`);
  } else {
    console.error(`FAIL page: ${what}${detail ? `: ${detail}` : ''}`);
    failed = 1;
  }
}

const browser = await chromium();
try {
  const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
  const errors = [];
  page.on('pageerror', e => errors.push(e.message));
  page.on('console', m => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`file://${page_file}`);
  await page.waitForSelector('table.students tbody.student', { timeout: 10000 });
  // Every picture loaded, or failed, before anything is measured.
  await page.waitForFunction(() => [...document.images].every(i => i.complete), null, { timeout: 10000 });

  const facts = await page.evaluate(hostile => {
    const onScreen = e => {
      if (!e || !e.checkVisibility()) return false;
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && r.left >= 0 && r.right <= window.innerWidth;
    };
    const rows = [...document.querySelectorAll('tbody.student')];
    const row = name => rows.find(r => r.querySelector('td.name').textContent === name);
    const dora = row('dora');
    const buildPre = dora && [...dora.querySelectorAll('pre')].find(p => p.textContent.includes('error: expected'));
    const mia = row('mia');
    const where = mia && mia.querySelector('.where');
    const passRows = rows.filter(r => r.dataset.verdict === 'pass');
    const passPictures = passRows.flatMap(r => [...r.querySelectorAll('img')]);
    const bela = row('bela');
    return {
      scrollWidth: document.scrollingElement.scrollWidth,
      innerWidth: window.innerWidth,
      order: rows.map(r => r.dataset.verdict),
      listOrder: [...document.querySelectorAll('ul.by-verdict > li > .badge')].map(b => b.dataset.verdict),
      verdicts: JSON.parse(document.getElementById('class-report').textContent).verdicts,
      buildMessage: onScreen(buildPre),
      whereText: where ? where.textContent : '',
      whereOnScreen: onScreen(where && where.querySelector('code.line')),
      passRows: passRows.length,
      passFolded: passRows.every(r => r.querySelector('details.matched') && !r.querySelector('details.matched').open),
      passPicturesHidden: passPictures.length > 0 && passPictures.every(i => !i.checkVisibility()),
      mismatchShown: bela ? [...bela.querySelectorAll('figure img')].filter(i => onScreen(i) && i.naturalWidth > 0).length : 0,
      tiles: document.querySelectorAll('.tiles .tile-figure').length,
      rows: rows.length,
      hostileRow: !!row(hostile),
      hostileTile: [...document.querySelectorAll('.tiles figcaption')].some(c => c.textContent === hostile),
      injected: document.querySelectorAll('img[onerror], [onerror], script:not([type]):not([type="module"])').length,
      title: document.title,
    };
  }, hostile);

  check(facts.scrollWidth <= facts.innerWidth, 'no horizontal scrolling at 1280 px',
    `${facts.scrollWidth} px wide in a window of ${facts.innerWidth}`);
  const rank = v => facts.verdicts.indexOf(v);
  const worstFirst = list => list.every((v, i) => i === 0 || rank(list[i - 1]) >= rank(v));
  const firstPass = facts.order.indexOf('pass');
  check(firstPass > 0 && facts.order.slice(firstPass).every(v => v === 'pass') && worstFirst(facts.order),
    'rows worst verdict first, passes last', facts.order.join(' '));
  check(facts.listOrder.length > 1 && worstFirst(facts.listOrder) && facts.listOrder.at(-1) === 'pass',
    'the by-verdict list worst first', facts.listOrder.join(' '));
  check(facts.buildMessage, "a build error's compiler message is on screen");
  check(/at line 2/.test(facts.whereText) && facts.whereText.includes('press 1 20 30') && facts.whereOnScreen,
    "a timeout's script line is on screen", facts.whereText);
  check(facts.passRows > 0 && facts.passFolded && facts.passPicturesHidden, 'matched pictures are folded away');
  check(facts.mismatchShown === 6, 'a wrong picture shows expected, got and difference, loaded',
    `${facts.mismatchShown} of 6 pictures`);
  check(facts.rows === students && facts.tiles === students, 'the mosaic has one picture per graded student',
    `${facts.tiles} tiles, ${facts.rows} rows, ${students} students`);
  check(facts.hostileRow && facts.hostileTile && facts.injected === 0 && facts.title === 'Grades',
    'a hostile name shows as text', JSON.stringify(facts));
  check(errors.length === 0, 'no error in the page', errors.join('; '));
} finally {
  await browser.close();
}
process.exit(failed);
