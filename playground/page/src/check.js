// Check: a built program run on a teacher's public scripts, each in a fresh frame of an origin
// of its own as Run runs it (playground/frame.js, opened as RUN_URL#script), on the script's
// own time. The pictures it leaves are compared with the model solution's, and the verdict
// given, by genv-grade's own comparison and verdict compiled for the browser
// (/assets/compare.js, run in a worker). Nothing from a frame is trusted: it is a student's
// program, which can post anything.
//
//   const results = await check('/run/KEY/', [{ text, pictures: [{ name, bmp }] }], options);
//
// The program must be built for Check: POST /api/build with { source, check: true } (api.js:
// build(source, { check: true })), which links scripted input into its page. A Run's page
// has none and cannot take a script: Check says grader-error (ended: unloaded) at once.
//
// Each script: its text, and the solution's pictures in the order the script names them
// (each a BMP file as a Uint8Array or ArrayBuffer, under the plain file name the script
// gives). options:
//   timeout      seconds a program may go without reading before it is ended, as
//                genv-grade's -t (default 10); no run takes more than twice this plus 10
//   tolerance    pixels a picture may differ by and still match (default 0)
//   frames       the element the frames are put in while they run (default document.body)
//   compareUrl   the comparison's worker (default /assets/compare.js)
//   loadSeconds  how long a program's page may take to start (default 60)
//   onRun        called with each frame as it starts, to show or style it
//
// One result per script, in order:
//   verdict   as genv-grade's: pass, wrong-picture, script-mismatch, timeout, crash; or
//             grader-error when the program's page did not start or cannot take a script,
//             so nothing was checked
//   ended     exit, abort (a trap or abort()), timeout (no read for `timeout` seconds),
//             limit (the run's whole time) or unloaded (its page did not start, or
//             cannot take a script: not built for Check)
//   status    the exit status as genv-script's exit statuses mean it (5 for a timeout);
//             null when it aborted, was stopped at the limit or never started
//   matched, total   pictures equal to the solution's, of those the solution has
//   stopped   { line, text, what }: the script line it stopped at when it did not end well
//             (line null when it stopped before the first) and what happened there, in
//             genv-grade's words; null when it ended well
//   output    what it printed, as [{ stream, text }], up to 1 MiB
//   pictures  per picture: { name, expected, got, diff, matched, note }; expected, got
//             (read and written again by the strict reader) and diff are BMP files as
//             Uint8Arrays, got and diff null when there is none; note as genv-grade's
//             report says it ("same", "N pixels differ", "not written", ...)
// pictureUrl(bmp) makes one of them a URL an <img> shows.

const OUTPUT_BYTES = 1 << 20;
const WATCH_MS = 100;
// Reads are said at most every 100 ms; the limit allows for that and for the message's way.
const ALIVE_SLACK_MS = 400;

// The states a frame reports for a picture, as compare.js numbers them.
const PICTURE_STATE = { missing: 1, 'not-plain': 2, 'too-big': 3 };

const judges = new Map();

// One worker per comparison URL, made on first use; each request is answered by its id.
function judgeAt(url) {
  let j = judges.get(url);
  if (j) return j;
  const worker = new Worker(url);
  const pending = new Map();
  let next = 1;
  let broken = null;
  const failAll = why => {
    broken = why;
    for (const { reject } of pending.values()) reject(new Error(why));
    pending.clear();
  };
  worker.addEventListener('message', event => {
    const m = event.data;
    const waiting = m && pending.get(m.id);
    if (!waiting) return;
    pending.delete(m.id);
    if (m.error) waiting.reject(new Error(m.error));
    else waiting.resolve(m);
  });
  worker.addEventListener('error', event => {
    event.preventDefault();
    failAll(`the comparison could not run: ${event.message || 'its worker failed'}`);
  });
  j = {
    ask(message, transfer = []) {
      if (broken) return Promise.reject(new Error(broken));
      const id = next++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        worker.postMessage({ ...message, id }, transfer);
      });
    },
  };
  judges.set(url, j);
  return j;
}

// A copy of a picture's bytes as an ArrayBuffer of its own, to hand to the worker.
function bufferOf(bmp) {
  if (bmp instanceof ArrayBuffer) return bmp.slice(0);
  if (ArrayBuffer.isView(bmp)) return new Uint8Array(bmp.buffer, bmp.byteOffset, bmp.byteLength).slice().buffer;
  throw new TypeError('a picture must be a BMP file as a Uint8Array or an ArrayBuffer');
}

const bytesOf = buffer => (buffer ? new Uint8Array(buffer) : null);

function endArgs(runEnd) {
  const e = runEnd || {};
  return {
    started: !!e.started, killedLate: !!e.killedLate, exitCode: Number.isInteger(e.exitCode) ? e.exitCode : -1,
    signal: Number.isInteger(e.signal) ? e.signal : 0, cpuLimit: !!e.cpuLimit,
  };
}

// A program's picture against the solution's, as genv-grade compares them:
// { matched, differing, gotBmp, diffBmp, note }; differing is -1 when the picture could
// not be compared (note says why), gotBmp and diffBmp null when there is none.
export async function compare(expectedBmp, gotBmp, tolerance = 0, options = {}) {
  return compareState(options.compareUrl || '/assets/compare.js', expectedBmp, gotBmp, 0, tolerance);
}

async function compareState(url, expectedBmp, gotBmp, state, tolerance) {
  const expected = bufferOf(expectedBmp);
  const got = gotBmp ? bufferOf(gotBmp) : null;
  const a = await judgeAt(url).ask({ op: 'compare', expected, got, state, tolerance }, got ? [expected, got] : [expected]);
  return { matched: a.matched, differing: a.differing, gotBmp: bytesOf(a.got), diffBmp: bytesOf(a.diff), note: a.note };
}

// The verdict's name for a run that ended as runEnd says ({ started, killedLate, exitCode,
// signal, cpuLimit }, as genv-grade's run_end) and left `matched` of `total` pictures equal.
export async function judge(runEnd, matched, total, options = {}) {
  const url = options.compareUrl || '/assets/compare.js';
  return (await judgeAt(url).ask({ op: 'judge', end: endArgs(runEnd), matched, total })).verdict;
}

export function pictureUrl(bmp) {
  return URL.createObjectURL(new Blob([bmp], { type: 'image/bmp' }));
}

// A plain file name in the program's folder, as genv-grade takes pictures.
const plainName = name => typeof name === 'string' && /^[^/.-][^/]*$/.test(name);

// Runs the program on one script in a fresh frame; resolves with how it ended, the last
// line it reached, what it printed and the pictures it left.
function runScript(runUrl, text, asked, o) {
  return new Promise(resolve => {
    const lines = text.split('\n');
    const frame = document.createElement('iframe');
    // Scripts only, as Run: no same origin, so the program cannot reach this page.
    frame.setAttribute('sandbox', 'allow-scripts');
    frame.title = 'The program, checked on a script';
    const output = [];
    let outputBytes = 0;
    let line = null;
    let started = 0;
    let lastAlive = 0;
    let done = false;
    const written = new Map();  // pictures sent as they were written
    const opened = performance.now();

    // The frame's own line to this page, handed over with the script.
    const channel = new MessageChannel();
    const finish = ended => {
      if (done) return;
      done = true;
      clearInterval(watch);
      removeEventListener('message', ready);
      channel.port1.close();
      frame.remove();
      resolve({ ...ended, line, output, written });
    };
    const keep = (name, found) => {
      const p = asked.find(a => a.name === name);
      const known = found instanceof ArrayBuffer ? found.byteLength <= p.maxBytes
        : typeof found === 'string' && Object.hasOwn(PICTURE_STATE, found);
      if (p && known)
        written.set(name, found);
    };
    // The one message that comes through the window: the frame waits for its script, or
    // says it cannot run one (built without scripted input) before its program starts.
    let sent = false;
    const ready = event => {
      const m = event.data;
      if (event.source !== frame.contentWindow || done || sent || !m) return;
      if (m.genv === 'unscripted') return finish({ how: 'unloaded' });
      if (m.genv !== 'ready') return;
      sent = true;
      frame.contentWindow.postMessage({
        genv: 'script', text, timeout: o.timeout, pictures: asked.map(a => ({ name: a.name, maxBytes: a.maxBytes })),
      }, '*', [channel.port2]);
    };
    const hear = event => {
      if (done) return;
      const m = event.data;
      if (!m || typeof m !== 'object') return;
      if (m.genv === 'alive') {
        lastAlive = performance.now();
        if (!started) started = lastAlive;
      } else if (m.genv === 'line') {
        if (Number.isInteger(m.line) && m.line >= 1 && m.line <= lines.length) line = m.line;
      } else if (m.genv === 'output') {
        if (typeof m.text !== 'string' || outputBytes >= OUTPUT_BYTES) return;
        const kept = m.text.slice(0, OUTPUT_BYTES - outputBytes);
        outputBytes += kept.length;
        output.push({ stream: m.stream === 'stderr' ? 'stderr' : 'stdout', text: kept });
      } else if (m.genv === 'picture') {
        if (typeof m.name === 'string') keep(m.name, m.picture);
      } else if (m.genv === 'end') {
        const pictures = m.pictures && typeof m.pictures === 'object' ? m.pictures : {};
        for (const a of asked) if (Object.hasOwn(pictures, a.name)) keep(a.name, pictures[a.name]);
        if (m.aborted === true) finish({ how: 'abort' });
        else finish({ how: 'exit', status: Number.isInteger(m.status) ? m.status : -1 });
      }
    };
    const watch = setInterval(() => {
      const now = performance.now();
      if (!started && now - opened > o.loadSeconds * 1000) finish({ how: 'unloaded' });
      else if (started && now - lastAlive > o.timeout * 1000 + ALIVE_SLACK_MS) finish({ how: 'timeout' });
      else if (started && now - started > (2 * o.timeout + 10) * 1000) finish({ how: 'limit' });
    }, WATCH_MS);
    addEventListener('message', ready);
    channel.port1.onmessage = hear;
    frame.src = `${runUrl}#script`;
    o.frames.append(frame);
    if (o.onRun) o.onRun(frame);
  });
}

// How the run ended, in genv-grade's terms, and the exit status it stands for.
function runEndOf(run, facts) {
  switch (run.how) {
    case 'exit': return [{ started: true, exitCode: run.status }, run.status];
    case 'abort': return [{ started: true, exitCode: -1, signal: 6 }, null];
    // The page ends it on the program's behalf, as genv-script would: status 5.
    case 'timeout': return [{ started: true, exitCode: facts.timedOut }, facts.timedOut];
    case 'limit': return [{ started: true, killedLate: true, exitCode: -1, signal: 9 }, null];
    default: return [{ started: false }, null];
  }
}

async function checkOne(runUrl, script, o, j, facts) {
  const text = String(script.text);
  const expected = (script.pictures || []).map(p => {
    if (!plainName(p.name)) throw new Error(`a picture must be a plain file name, not ${JSON.stringify(p.name)}`);
    return { name: p.name, bmp: bufferOf(p.bmp) };
  });
  const asked = [];
  for (const e of expected) {
    const { bytes } = await j.ask({ op: 'bound', expected: e.bmp.slice(0) });
    asked.push({ name: e.name, maxBytes: bytes });
  }
  const run = await runScript(runUrl, text, asked, o);
  const [runEnd, status] = runEndOf(run, facts);
  const pictures = [];
  let matched = 0;
  for (const e of expected) {
    const found = run.written.get(e.name);
    const got = found instanceof ArrayBuffer ? found : null;
    const state = got ? 0 : Object.hasOwn(PICTURE_STATE, found) ? PICTURE_STATE[found] : PICTURE_STATE.missing;
    const c = await compareState(o.compareUrl, e.bmp, got, state, o.tolerance);
    if (c.matched) ++matched;
    pictures.push({ name: e.name, expected: new Uint8Array(e.bmp), got: c.gotBmp, diff: c.diffBmp, matched: c.matched, note: c.note });
  }
  const total = expected.length;
  let verdict = facts.unchecked;
  let stopped = null;
  if (run.how !== 'unloaded') {
    const end = endArgs(runEnd);
    const a = await j.ask({ op: 'judge', end, matched, total });
    verdict = a.verdict;
    if (!a.endedWell) {
      // Said as genv-grade says it. The line is the one the page reached: its scripted input
      // may have read a line ahead of the program, so genv-grade's rule for the line after
      // the last one run is not used.
      const printed = run.output.map(o => o.text).join('');
      const w = await j.ask({ op: 'what', end, text, output: printed, line: run.line || 0 });
      // A trap and abort() end a page's program alike: which signal it was is not known.
      const what = run.how === 'abort' ? w.what.replace(/^ended by SIGABRT/, 'crashed') : w.what;
      stopped = { line: run.line, text: run.line ? lines(text)[run.line - 1] : '', what };
    }
  }
  return { verdict, ended: run.how, status, matched, total, stopped, output: run.output, pictures };
}

function lines(text) {
  return text.split('\n').map(l => l.replace(/\r$/, ''));
}

// Runs the program built at runUrl on each script, one after another; see the top of this file.
export async function check(runUrl, scripts, options = {}) {
  if (typeof runUrl !== 'string' || !/^\/run\/[^/?#]+\/$/.test(runUrl)) throw new Error('not a program\'s address: ' + runUrl);
  const o = {
    timeout: Math.max(1, Math.floor(options.timeout || 10)),
    tolerance: Math.max(0, Math.floor(options.tolerance || 0)),
    frames: options.frames || document.body,
    compareUrl: options.compareUrl || '/assets/compare.js',
    loadSeconds: options.loadSeconds || 60,
    onRun: options.onRun,
  };
  const j = judgeAt(o.compareUrl);
  const facts = await j.ask({ op: 'facts' });
  const results = [];
  for (const script of scripts) results.push(await checkOne(runUrl, script, o, j, facts));
  return results;
}
