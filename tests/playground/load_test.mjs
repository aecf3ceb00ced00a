// A deadline at the playground, compressed in time: a teacher sets an assignment, then a class
// of students arrives within a few seconds, each building a few programs and handing in a few
// times, through every front end given, over HTTP alone. Every request must be answered: a
// 503 or 429 with Retry-After is waited out and sent again, any other 5xx or a connection
// dropped is a failure. Every acknowledged submission must reach "done" with the verdict its
// program deserves, and keep it; the teacher's report must list each student's last one.
// Prints the waits (p50, p95) and the throughput; --json FILE writes them for the bench.
//
// Usage: node tests/playground/load_test.mjs --examples DIR [--students N] [--builds N] [--submissions N]
//          [--window S] [--programs N] [--edits N] [--salt TEXT] [--label TEXT]
//          [--deadline S] [--json FILE] [--poll MS] [--warm 1] [--ready FILE] URL...
// --programs: examples built, each in --edits versions; --edits: versions of a hand-in, right
// and wrong; --poll: how often a waiting student asks (1000, as the page does); --warm 1:
// every different hand-in graded once before the class arrives, which is then timed alone;
// --ready: a file written when the class arrives, for whoever measures from then on.
//
// The front ends run as behind a proxy (--behind-proxy): each student sends from an address
// of their own in X-Forwarded-For, as the proxy would put it, and every request is a
// connection of its own, as nginx's proxy_pass opens them. Only loopback addresses are asked.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import { SOLUTION, OFF_BY_ONE, SCRIPT } from './green_square.mjs';

const opt = {
  students: 300, builds: 3, submissions: 3, window: 10, edits: 2, programs: 3,
  salt: 'load', label: 'load', deadline: 240, json: '', dir: '', poll: 1000, warm: 0, ready: '',
};
const fronts = [];
for (let i = 2; i < process.argv.length; ++i) {
  const a = process.argv[i];
  const name = a.replace(/^--/, '');
  if (a.startsWith('--') && name in opt && i + 1 < process.argv.length) {
    const v = process.argv[++i];
    opt[name] = typeof opt[name] === 'number' ? Number(v) : v;
  } else if (a === '--examples' && i + 1 < process.argv.length) {
    opt.dir = process.argv[++i];
  } else {
    fronts.push(new URL(a));
  }
}
if (!fronts.length || !opt.dir) {
  console.error('usage: node tests/playground/load_test.mjs --examples DIR [options] URL...');
  process.exit(2);
}
for (const f of fronts) {
  if (!['127.0.0.1', 'localhost', '[::1]'].includes(f.hostname)) {
    console.error(`load_test: ${f.host} is not a loopback address: the surge is sent only to this machine`);
    process.exit(2);
  }
}

// Bounds on the whole run: a request, a submission's grading, everything.
const REQUEST_MS = 200000;
const MAX_TRIES = 40;
const SOLUTION_MS = 180000;

// ---- What went wrong, said once each with a count ----
const failures = new Map();
function fail(what, detail = '') {
  const f = failures.get(what) || { count: 0, detail };
  f.count += 1;
  failures.set(what, f);
}

// A small seeded generator: the same class each run.
let seed = 20260101;
function random() {
  seed = (seed + 0x6d2b79f5) | 0;
  let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
  t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
}
const sleep = ms => new Promise(resolve => setTimeout(resolve, ms));

// ---- HTTP: one connection a request ----
const agent = new http.Agent({ keepAlive: false, maxSockets: Infinity });
const counts = { requests: 0, retried503: 0, retried429: 0 };

function once(front, method, url, body, headers) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? null : Buffer.from(JSON.stringify(body));
    const req = http.request({
      agent, host: front.hostname.replace(/^\[|\]$/g, ''), port: front.port, method, path: url,
      headers: { ...headers, ...(data ? { 'Content-Type': 'application/json', 'Content-Length': data.length } : {}) },
    }, res => {
      const chunks = [];
      res.on('data', c => chunks.push(c));
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, text: Buffer.concat(chunks).toString() }));
      res.on('error', reject);
    });
    req.setTimeout(REQUEST_MS, () => req.destroy(new Error(`no answer within ${REQUEST_MS / 1000} s`)));
    req.on('error', reject);
    req.end(data);
  });
}

// The answer to a request, busy answers waited out as they ask; null after a failure.
async function ask(front, method, url, { body, address, key } = {}) {
  const headers = { 'X-Forwarded-For': address };
  if (key) headers.Authorization = `Bearer ${key}`;
  const what = `${method} ${url.replace(/[A-Za-z0-9]{12,}/g, 'ID')}`;
  for (let tries = 0; tries < MAX_TRIES; ++tries) {
    let r;
    try {
      counts.requests += 1;
      r = await once(front, method, url, body, headers);
    } catch (e) {
      fail(`${what}: the connection was dropped`, String(e.code || e.message));
      return null;
    }
    if (r.status === 503 || r.status === 429) {
      const wait = r.headers['retry-after'];
      if (!/^\d+$/.test(wait || '')) {
        fail(`${what}: ${r.status} without Retry-After`, r.text);
        return null;
      }
      counts[`retried${r.status}`] += 1;
      await sleep(Number(wait) * 1000);
      continue;
    }
    if (r.status >= 500) {
      fail(`${what}: answered ${r.status}`, r.text);
      return null;
    }
    try {
      r.json = JSON.parse(r.text);
    } catch {
      r.json = null;
    }
    return r;
  }
  fail(`${what}: still busy after ${MAX_TRIES} tries`);
  return null;
}

// A 200 with a JSON body, or a failure named `what`.
async function ok(what, front, method, url, options) {
  const r = await ask(front, method, url, options);
  if (!r) return null;
  if (r.status !== 200 || !r.json) {
    fail(`${what}: answered ${r.status}`, r.text.slice(0, 300));
    return null;
  }
  return r.json;
}

// ---- The programs: a bounded pool, so that only so many builds and gradings are new ----
const examples = fs.readdirSync(opt.dir).filter(f => f.endsWith('.cpp')).sort().slice(0, opt.programs)
  .map(f => fs.readFileSync(path.join(opt.dir, f), 'utf8'));
const builds = [];
examples.forEach((source, e) => {
  for (let v = 0; v < opt.edits; ++v) builds.push({ source: `${source}\n// ${opt.salt}: example ${e}, edit ${v}\n`, ok: true });
});
// A beginner's slip: a missing semicolon, which the answer must place on its line.
const slip = `${examples[0]}\n// ${opt.salt}: a slip\nint broken() { return 1 }\n`;
builds.push({ source: slip, ok: false, line: slip.split('\n').length - 1 });

const handIns = [];
for (let v = 0; v < opt.edits; ++v) {
  handIns.push({ files: { 'main.cpp': `${SOLUTION}// ${opt.salt}: mine, ${v}\n` }, verdict: 'pass' });
  handIns.push({ files: { 'main.cpp': `${OFF_BY_ONE}// ${opt.salt}: mine, ${v}\n` }, verdict: 'wrong-picture' });
}

// ---- Measures ----
const buildWaits = [], gradeWaits = [];
const acknowledged = [];  // { student, id, verdict (expected), seen (verdict when done), got }
let surgeStart = 0, lastBuild = 0, firstSubmit = Infinity, lastDone = 0;

function percentile(list, p) {
  if (!list.length) return NaN;
  const sorted = [...list].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

// The pictures' addresses name the grading job: the same job on every read.
const gotOf = answer => (answer.pictures || []).map(p => p.got).join(' ');

// ---- The teacher ----
async function teacher() {
  const address = '10.255.0.1';
  const made = await ok('making the class', fronts[0], 'POST', '/api/classes', { body: {}, address });
  if (!made) return null;
  const due = new Date(Date.now() + 3600 * 1000).toISOString();
  const set = await ok('setting the assignment', fronts[0], 'POST', `/api/classes/${made.class}/assignments`, {
    address, key: made.teacher_key,
    body: {
      title: 'Green square', statement: 'Draw a **green** square.', starter: '#include <graphics.hpp>\nint main() {}\n',
      solution: { 'main.cpp': SOLUTION }, scripts: [{ name: 'one.txt', text: SCRIPT, public: true }],
      time_limit: 5, due,
    },
  });
  if (!set) return null;
  // The model solution is graded before the class arrives.
  for (const until = Date.now() + SOLUTION_MS; Date.now() < until; await sleep(500)) {
    const a = await ok('reading the assignment', fronts[1 % fronts.length], 'GET', `/api/assignments/${set.assignment}`,
      { address, key: made.teacher_key });
    if (!a) return null;
    if (a.solution_state === 'ready') return { code: made.class, key: made.teacher_key, assignment: set.assignment, address };
    if (a.solution_state === 'failed') {
      fail('the model solution fails its own script', a.solution_log);
      return null;
    }
  }
  fail('the model solution was not graded in time');
  return null;
}

// ---- A student ----
async function build(s, front, address, b) {
  const started = Date.now();
  const r = await ok('a build', front, 'POST', '/api/build', { body: { source: b.source }, address });
  if (!r) return;
  buildWaits.push((Date.now() - started) / 1000);
  lastBuild = Math.max(lastBuild, Date.now());
  if (r.ok !== b.ok) return fail(b.ok ? 'a right program did not build' : 'a slip built', JSON.stringify(r).slice(0, 300));
  if (!b.ok) {
    if (!(r.messages || []).some(m => m.severity === 'error' && m.line === b.line))
      fail('a slip was not placed on its line', JSON.stringify(r.messages).slice(0, 300));
    return;
  }
  // The page it runs in, as the student's browser asks for it next.
  const page = await ask(front, 'GET', r.run, { address });
  if (page && page.status !== 200) fail('a built page was not served', `${page.status}`);
}

async function submit(s, front, address, key, assignment, h) {
  const started = Date.now();
  firstSubmit = Math.min(firstSubmit, started);
  const r = await ok('handing in', front, 'POST', `/api/assignments/${assignment}/submissions`,
    { body: { files: h.files }, address, key });
  if (!r) return;
  if (typeof r.submission !== 'string') return fail('a submission was acknowledged without an id', JSON.stringify(r));
  if (r.late !== false) fail('a submission before the due time was marked late');
  const sub = { student: s, id: r.submission, verdict: h.verdict, seen: null, got: '' };
  acknowledged.push(sub);
  // Followed as the page follows it, on any front end: the database is shared.
  for (let k = 0; ; ++k) {
    await sleep(opt.poll);
    const a = await ok('following a submission', fronts[(((s + k) % fronts.length) + fronts.length) % fronts.length], 'GET', `/api/submissions/${sub.id}`,
      { address, key });
    if (!a) return;
    if (!['queued', 'grading', 'done'].includes(a.state)) return fail('a submission in no known state', a.state);
    if (a.state !== 'done') continue;
    gradeWaits.push((Date.now() - started) / 1000);
    lastDone = Math.max(lastDone, Date.now());
    sub.seen = a.verdict;
    sub.got = gotOf(a);
    if (typeof a.verdict !== 'string') fail('a submission done without a verdict', JSON.stringify(a).slice(0, 300));
    else if (a.verdict !== h.verdict) fail(`a program that deserves ${h.verdict} got ${a.verdict}`, a.build_output || '');
    return;
  }
}

async function student(s, t) {
  await sleep(random() * opt.window * 1000);
  const front = fronts[s % fronts.length];  // a proxy keeps a client on one front end
  const address = `10.${(s >> 16) & 255}.${(s >> 8) & 255}.${s & 255}`;
  const joined = await ok('joining the class', front, 'POST', `/api/classes/${t.code}/join`,
    { body: { name: `Student ${s}` }, address });
  if (!joined) return;
  const think = () => sleep(300 + random() * 1200);
  for (let j = 0; j < Math.max(opt.builds, opt.submissions); ++j) {
    if (j < opt.builds) {
      await build(s, front, address, builds[(s + j) % builds.length]);
      await think();
    }
    if (j < opt.submissions) {
      // Wrong now and then, right in the end for most.
      const right = (s + j) % 3 !== 0;
      await submit(s, front, address, joined.student_key, t.assignment, handIns[2 * (s % opt.edits) + (right ? 0 : 1)]);
      await think();
    }
  }
}

// ---- Afterwards: nothing lost, nothing graded twice ----
async function audit(t) {
  // Each acknowledged submission read once more: still done, with the same verdict and job.
  const queue = [...acknowledged];
  await Promise.all(Array.from({ length: 16 }, async () => {
    for (let sub; (sub = queue.shift());) {
      if (sub.seen === null) continue;  // its failure is counted already
      const a = await ok('reading a submission again', fronts[(sub.student + 1) % fronts.length], 'GET',
        `/api/submissions/${sub.id}`, { address: t.address, key: t.key });
      if (!a) continue;
      if (a.state !== 'done' || a.verdict !== sub.seen || gotOf(a) !== sub.got)
        fail('a submission changed after it was done', `${sub.seen} then ${a.state} ${a.verdict}`);
    }
  }));
  // The teacher's report: one row for each student, their last hand-in's verdict.
  const report = await ok('the class report', fronts[0], 'GET', `/api/assignments/${t.assignment}/report`,
    { address: t.address, key: t.key });
  if (!report) return;
  const last = new Map();
  for (const sub of acknowledged) last.set(`Student ${sub.student}`, sub);
  const rows = report.students || [];
  if (rows.length !== last.size) fail('the report does not list every student who handed in once', `${rows.length} rows for ${last.size}`);
  for (const row of rows) {
    const sub = last.get(row.name);
    if (!sub) fail('the report lists someone who never handed in', row.name);
    else if (row.verdict !== sub.verdict) fail("the report does not give a student's last verdict", `${row.name}: ${row.verdict}`);
    else if (!(row.pictures || []).every(p => !p.got || p.got.includes(`/submissions/${sub.id}/`)))
      fail("the report's row is not the student's last submission", row.name);
  }
  if ((report.notes || []).length) fail('the report says some are still being graded', report.notes.join(' '));
  for (const f of fronts) {
    const m = await ask(f, 'GET', '/metrics', { address: t.address });
    const queued = m && /^genv_playground_queue_jobs (\d+)$/m.exec(m.text);
    if (!queued || queued[1] !== '0') fail('jobs are left in the queue', m ? m.text.slice(0, 200) : '');
  }
}

// ---- The run ----
const overall = setTimeout(() => {
  fail(`the run did not end within ${opt.deadline} s`);
  finish(1);
}, opt.deadline * 1000);

function finish(code) {
  clearTimeout(overall);
  const span = (a, b) => Math.max((b - a) / 1000, 1e-3);
  const summary = {
    label: opt.label, students: opt.students, fronts: fronts.length,
    builds: buildWaits.length, build_p50: percentile(buildWaits, 50), build_p95: percentile(buildWaits, 95),
    builds_per_second: buildWaits.length / span(surgeStart, lastBuild),
    submissions: acknowledged.filter(a => a.student >= 0).length, graded: gradeWaits.length,
    grade_p50: percentile(gradeWaits, 50), grade_p95: percentile(gradeWaits, 95),
    gradings_per_second: gradeWaits.length / span(firstSubmit, lastDone),
    seconds: span(surgeStart, Math.max(lastBuild, lastDone)), requests: counts.requests,
    retried_503: counts.retried503, retried_429: counts.retried429, distinct_builds: builds.length,
    distinct_submissions: handIns.length, failures: [...failures].map(([what, f]) => ({ what, ...f })),
  };
  const f = n => (Number.isFinite(n) ? n.toFixed(n < 10 ? 3 : 1) : '-');
  console.log(`load test, ${opt.label}: ${opt.students} students through ${fronts.length} front ends in ${f(summary.seconds)} s; ` +
    `${summary.requests} requests (${summary.retried_503} answered 503 and ${summary.retried_429} answered 429, sent again)`);
  console.log(`  builds (${builds.length} different): ${summary.builds} answered, wait p50 ${f(summary.build_p50)} s, ` +
    `p95 ${f(summary.build_p95)} s, ${f(summary.builds_per_second)} a second`);
  console.log(`  submissions (${handIns.length} different): ${summary.graded} of ${summary.submissions} done, ` +
    `wait p50 ${f(summary.grade_p50)} s, p95 ${f(summary.grade_p95)} s, ${f(summary.gradings_per_second)} a second`);
  for (const [what, x] of failures) console.log(`  FAILED ${x.count}x: ${what}${x.detail ? ` (${String(x.detail).slice(0, 300)})` : ''}`);
  if (opt.json) fs.writeFileSync(opt.json, JSON.stringify(summary, null, 1));
  process.exit(code || (failures.size ? 1 : 0));
}

const t = await teacher();
if (t && opt.warm) {
  // Someone hands in each different program first, so the class meets only kept gradings.
  const address = '10.254.0.1';
  const w = await ok('joining the class', fronts[0], 'POST', `/api/classes/${t.code}/join`, { body: { name: 'Student -1' }, address });
  for (const h of w ? handIns : []) await submit(-1, fronts[0], address, w.student_key, t.assignment, h);
  gradeWaits.length = 0;
  firstSubmit = Infinity;
}
if (t) {
  if (opt.ready) fs.writeFileSync(opt.ready, 'now\n');
  surgeStart = Date.now();
  await Promise.all(Array.from({ length: opt.students }, (_, s) => student(s, t)));
  if (acknowledged.filter(a => a.student >= 0).length < opt.students * opt.submissions) fail('not every hand-in was acknowledged', `${acknowledged.length}`);
  if (buildWaits.length < opt.students * opt.builds) fail('not every build was answered', `${buildWaits.length}`);
  await audit(t);
}
finish(t ? 0 : 1);
