// The class view: a class's graded programs, from the report's JSON (genv_grade::report_json),
// built as elements holding text only, so that no name or output can ever become markup.
// genv-grade's index.html inlines this file; the playground's teacher page imports it.
//
// showClassReport(root, report, { picture }): fills `root` with the report, failures first.
// `picture(url)`, when given, gives a promise of the address to show a picture from (a page
// whose pictures need a key fetches them itself); otherwise pictures load from their URLs.

const verdictLabels = {
  'pass': 'pass',
  'wrong-picture': 'wrong picture',
  'script-mismatch': 'script mismatch',
  'timeout': 'timeout',
  'crash': 'crash',
  'build-error': 'build error',
  'refused': 'refused',
  'grader-error': 'grader error',
};

// The widest a picture is drawn at, in CSS pixels: small ones are scaled up by whole steps.
const pictureWidth = 320;

// An element with a class and children: strings become text nodes, never markup.
function el(tag, className, ...children) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  for (const c of children) {
    if (c === null || c === undefined || c === false) continue;
    e.append(typeof c === 'string' ? document.createTextNode(c) : c);
  }
  return e;
}

function plural(n, one, many) {
  return `${n} ${n === 1 ? one : many}`;
}

function verdictBadge(verdict) {
  const b = el('span', `badge v-${verdict}`, verdictLabels[verdict] || verdict);
  b.dataset.verdict = verdict;
  return b;
}

// Drawn at a whole multiple of its size, no wider than `most`, each pixel square and sharp;
// as the page's style says when `most` is 0.
let pictureSource = src => Promise.resolve(src);

function picture(src, alt, most) {
  const img = el('img');
  img.alt = alt;
  if (most > 0) img.addEventListener('load', () => {
    const w = img.naturalWidth;
    if (w > 0) img.style.width = `${Math.min(most, w * Math.max(1, Math.floor(most / w)))}px`;
  });
  pictureSource(src).then(url => {
    if (!url) return;
    img.src = url;
    if (img.parentElement && img.parentElement.tagName === 'A') img.parentElement.href = url;
  });
  return img;
}

function figure(src, caption) {
  if (!src) return el('figure', 'none', el('div', 'missing', 'none'), el('figcaption', null, caption));
  const a = el('a', null, picture(src, caption, pictureWidth));
  a.href = src;
  return el('figure', null, a, el('figcaption', null, caption));
}

// `script` before a picture's name when the report has several scripts.
function pictureName(report, p) {
  return report.scripts.length > 1 ? `${p.script}: ${p.name}` : p.name;
}

function pictureBlock(report, p) {
  return el('div', p.matched ? 'picture matched' : 'picture',
    el('p', 'picture-title', el('code', 'name', pictureName(report, p)), ` ${p.note}`),
    el('div', 'trio', figure(p.expected, 'expected'), figure(p.got, 'got'), figure(p.diff, 'difference')));
}

// Where a run stopped: "timeout at line 7 of s.txt: wait 500", then what happened.
function whereLine(report, verdict, w) {
  const p = el('p', 'where', verdictBadge(verdict));
  if (w.line > 0) {
    p.append(` ${w.before ? 'before' : 'at'} line ${w.line}`);
    if (report.scripts.length > 1) p.append(` of ${w.script}`);
    p.append(': ', el('code', 'line', w.text));
  } else if (report.scripts.length > 1) {
    p.append(` on ${w.script}`);
  }
  p.append(el('span', 'what', ` ${w.what}`));
  return p;
}

function output(title, text, open) {
  const d = el('details', 'output', el('summary', null, title), el('pre', null, text));
  d.open = open;
  return d;
}

const buildFailures = ['build-error', 'refused', 'grader-error'];

// Everything under a student's row: where it stopped, messages, then pictures.
function details(report, s) {
  const box = el('div', 'details');
  for (const run of s.runs) if (run.where) box.append(whereLine(report, run.verdict, run.where));
  if (s.runs.length === 0 && s.where) box.append(whereLine(report, s.verdict, s.where));
  if (s.build) {
    const failed = buildFailures.includes(s.verdict);
    box.append(output(failed ? 'Build: why it was not built' : 'Build: the compiler\'s warnings', s.build, true));
  }
  for (const run of s.runs) {
    if (!run.output) continue;
    const name = report.scripts.length > 1 ? ` on ${run.script}` : '';
    const failed = run.verdict !== 'pass' && run.verdict !== 'wrong-picture';
    box.append(output(`Output of the run${name}`, run.output, failed));
  }
  // Pictures that differ in full; those it never left in a line, the expected ones folded
  // beneath; those that match folded away.
  const differ = s.pictures.filter(p => !p.matched && p.got);
  const absent = s.pictures.filter(p => !p.got);
  const matched = s.pictures.filter(p => p.matched);
  for (const p of differ) box.append(pictureBlock(report, p));
  if (absent.length > 0) {
    const line = el('p', 'absent', 'No picture to compare: ');
    absent.forEach((p, k) => line.append(k ? '; ' : '', el('code', 'name', pictureName(report, p)), ` ${p.note}`));
    box.append(line, el('details', 'expected',
      el('summary', null, `The solution's ${absent.length === 1 ? 'picture' : 'pictures'}`),
      el('div', 'row-of-pictures', ...absent.map(p => figure(p.expected, pictureName(report, p))))));
  }
  if (matched.length > 0) {
    box.append(el('details', 'matched',
      el('summary', null, `${plural(matched.length, 'picture matches', 'pictures match')} the solution's`),
      ...matched.map(p => pictureBlock(report, p))));
  }
  if (buildFailures.includes(s.verdict)) box.append(el('p', 'muted', 'Not built: no pictures.'));
  return box;
}

function rank(report, verdict) {
  return report.verdicts.indexOf(verdict);
}

// Worst first, then by name: the order of the table, the list and the mosaic.
function byVerdict(report) {
  return report.students.map((s, i) => ({ s, i }))
    .sort((a, b) => rank(report, b.s.verdict) - rank(report, a.s.verdict) || (a.s.name < b.s.name ? -1 : a.s.name > b.s.name ? 1 : 0));
}

function studentLink(s, i) {
  const a = el('a', 'name', s.name);
  a.href = `#student-${i}`;
  return a;
}

function verdictList(report, order) {
  const ul = el('ul', 'by-verdict');
  for (const verdict of [...report.verdicts].reverse()) {
    const who = order.filter(o => o.s.verdict === verdict);
    if (who.length === 0) continue;
    const li = el('li', null, verdictBadge(verdict), ` ${who.length}: `);
    who.forEach((o, k) => li.append(k ? ', ' : '', studentLink(o.s, o.i)));
    ul.append(li);
  }
  return ul;
}

// Each student's last picture, small and labelled.
function mosaic(order) {
  const tiles = el('div', 'tiles');
  for (const { s, i } of order) {
    const last = [...s.pictures].reverse().find(p => p.got);
    const a = el('a', `tile v-${s.verdict}-edge`);
    a.href = `#student-${i}`;
    a.title = `${s.name}: ${verdictLabels[s.verdict] || s.verdict}`;
    a.append(last ? picture(last.got, s.name, 0) : el('span', 'missing', verdictLabels[s.verdict] || s.verdict));
    tiles.append(el('figure', 'tile-figure', a, el('figcaption', 'name', s.name)));
  }
  return tiles;
}

const columns = [
  { title: 'Student', key: s => s.name },
  { title: 'Verdict', key: (s, report) => -rank(report, s.verdict) },
  { title: 'Exit', key: s => s.exit },
  { title: 'Pictures', key: s => s.matched },
  { title: 'Seconds', key: s => s.seconds },
];

function table(report, order) {
  const t = el('table', 'students');
  const colgroup = el('colgroup');
  for (const c of ['col-name', 'col-verdict', 'col-exit', 'col-pictures', 'col-seconds']) colgroup.append(el('col', c));
  const head = el('tr');
  t.append(colgroup, el('thead', null, head));
  const bodies = [];
  for (const { s, i } of order) {
    const main = el('tr', 'row',
      el('td', 'name', s.name),
      el('td', `verdict v-${s.verdict}`, verdictLabels[s.verdict] || s.verdict),
      el('td', 'exit', s.exit || '–'),
      el('td', 'count', `${s.matched} / ${s.total}`),
      el('td', 'count', s.seconds.toFixed(2)));
    main.cells[1].dataset.verdict = s.verdict;
    const body = el('tbody', 'student', main, el('tr', 'more', el('td', null, details(report, s))));
    body.lastChild.firstChild.colSpan = columns.length;
    body.id = `student-${i}`;
    body.dataset.verdict = s.verdict;
    bodies.push({ body, s });
    t.append(body);
  }
  // A click on a column's title sorts by it; a second click turns the order round.
  columns.forEach((c, col) => {
    const th = el('th', null, c.title);
    th.title = 'Sort by this column';
    th.addEventListener('click', () => {
      const dir = th.dataset.dir === 'up' ? -1 : 1;
      for (const other of head.cells) delete other.dataset.dir;
      th.dataset.dir = dir === 1 ? 'up' : 'down';
      bodies.sort((a, b) => {
        const x = c.key(a.s, report), y = c.key(b.s, report);
        return (x < y ? -1 : x > y ? 1 : 0) * dir;
      });
      for (const b of bodies) t.append(b.body);
    });
    head.append(th);
  });
  return t;
}

function scripts(report) {
  const d = el('details', 'scripts', el('summary', null, report.scripts.length > 1 ? `The ${report.scripts.length} scripts` : 'The script'));
  for (const s of report.scripts) {
    d.append(el('h3', null, el('code', null, s.name), s.public ? '' : ' (hidden from students)'), el('pre', null, s.text));
  }
  return d;
}

export function showClassReport(root, report, { picture: source } = {}) {
  if (source) pictureSource = source;
  const order = byVerdict(report);
  const passed = report.students.filter(s => s.verdict === 'pass').length;
  root.replaceChildren(
    el('h1', null, 'Grades'),
    el('p', 'summary', `${passed} of ${plural(report.students.length, 'program passes', 'programs pass')}. Failures come first; click a column's title to sort by it.`),
    ...report.notes.map(n => el('p', 'note', n)),
    verdictList(report, order),
    el('h2', null, 'Last pictures'),
    mosaic(order),
    scripts(report),
    el('h2', null, 'Students'),
    table(report, order));
  root.classList.add('class-view');
}
