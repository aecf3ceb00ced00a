// An assignment beside the editor (/a/ID). A student reads the statement, starts from the
// starter code, checks the program in this browser and hands it in; the feedback shows the
// verdict and, for public scripts, the expected picture, theirs and the difference. The
// teacher sees the same page with the assignment's form, the class's results and downloads.
import { marked } from 'marked';
import DOMPurify from 'dompurify';
import { h } from './dom.js';
import * as api from './api.js';
import * as keys from './keys.js';
import { assignmentForm } from './classes.js';
import { showClassReport } from '../../../grading/report/view.js';

const POLL_MS = 1000;

// The assignment and the key that opens it: the first of this browser's keys that does.
async function open(id) {
  let last = { error: 'This browser holds no key of this assignment\'s class: join the class first.' };
  for (const [code, entry] of Object.entries(keys.all())) {
    const answer = await api.call('GET', `/api/assignments/${id}`, entry.key);
    if (!answer.error) return { assignment: answer.data, key: entry.key, teacher: entry.teacher, code };
    if (answer.status !== 404 && answer.status !== 401) last = answer;
  }
  return last;
}

// Markdown as sanitized markup: a teacher's statement may hold anything.
function statementNode(markdown) {
  const div = h('div', { className: 'statement' });
  div.innerHTML = DOMPurify.sanitize(marked.parse(markdown || ''), { USE_PROFILES: { html: true } });
  for (const a of div.querySelectorAll('a')) a.rel = 'noopener noreferrer';
  return div;
}

// A picture, shown once `load` gives { src } (or { error }); "none" when load is null.
function picture(load, label) {
  if (!load) return h('figure', {}, h('div', { className: 'shot missing' }, 'none'), h('figcaption', {}, label));
  const img = h('img', { alt: label, className: 'shot' });
  load().then(got => {
    if (got.src) img.src = got.src;
    else img.alt = `${label}: ${got.error}`;
  });
  return h('figure', {}, img, h('figcaption', {}, label));
}

// A picture on the server, behind the key.
const keptPicture = (url, key) => url && (() => api.blob(url, key).then(got => (got.blob ? { src: URL.createObjectURL(got.blob) } : got)));

// Each picture as expected | got | difference under its note, matching ones folded away.
// `load(p, which)` loads one of them, or is null when there is none.
function pictureRows(pictures, load) {
  return pictures.map(p => {
    const row = h('div', { className: 'pictures' },
      picture(load(p, 'expected'), 'expected'), picture(load(p, 'got'), 'got'), picture(load(p, 'diff'), 'difference'));
    return p.matched
      ? h('details', {}, h('summary', {}, `${p.name}: matches`), row)
      : h('div', {}, h('p', {}, `${p.name}: ${p.note}`), row);
  });
}

// One script's result: its verdict, where it stopped, what it printed, and its pictures.
function scriptBlock(title, where, printed, rows) {
  return h('div', { className: 'script-result' }, h('h4', {}, title),
    where ? h('p', { className: 'where' }, `Where it stopped: ${where}.`) : null,
    printed ? h('details', {}, h('summary', {}, 'What it printed'), h('pre', {}, printed)) : null,
    ...rows);
}

// The feedback of a graded submission: verdict, messages, and for each public script its
// pictures (expected | got | difference), matching ones folded away.
export function feedbackNode(s, key) {
  const parts = [h('p', { className: `verdict v-${s.verdict}` }, `Verdict: ${s.verdict}`,
    s.late ? ' (handed in late)' : '', typeof s.matched === 'number' ? ` · ${s.matched} of ${s.total} pictures match` : '')];
  if (s.build_output) parts.push(h('details', { open: s.verdict === 'build-error' }, h('summary', {}, 'Compiler messages'), h('pre', {}, s.build_output)));
  for (const sc of s.scripts || []) {
    if (!sc.public && !('verdict' in sc)) {
      parts.push(h('p', {}, `Hidden script ${sc.name}: ${sc.passed ? 'passed' : 'failed'}`));
      continue;
    }
    const pics = (s.pictures || []).filter(p => p.script === sc.name);
    parts.push(scriptBlock(`${sc.public ? 'Script' : 'Hidden script'} ${sc.name}: ${sc.verdict}`, sc.where, sc.run_output,
      pictureRows(pics, (p, which) => keptPicture(p[which], key))));
  }
  return h('div', { className: 'feedback' }, parts);
}

// Where a run stopped, as the server's feedback says it: line 3 (`wait 500`): what happened.
function whereWords(w) {
  return w.line ? `line ${w.line}${w.text ? ` (\`${w.text}\`)` : ''}: ${w.what}` : w.what;
}

// Check's results (check.js, whose pictureUrl shows its pictures), as the feedback of a
// submission shows them.
function checkNode(results, scripts, pictureUrl) {
  const passed = results.filter(r => r.verdict === 'pass').length;
  const parts = [h('p', { className: `verdict v-${passed === results.length ? 'pass' : results.find(r => r.verdict !== 'pass').verdict}` },
    `Check: ${passed} of ${results.length} public scripts pass.`)];
  results.forEach((r, i) => {
    parts.push(scriptBlock(`Script ${scripts[i].name}: ${r.verdict}`, r.stopped && whereWords(r.stopped),
      r.output.map(o => o.text).join(''),
      pictureRows(r.pictures, (p, which) => p[which] && (() => Promise.resolve({ src: pictureUrl(p[which]) })))));
  });
  return h('div', { className: 'feedback' }, parts);
}

// The expected pictures of a public script, as Check takes them: { name, text, pictures }
// or { error }.
async function checkedScript(sc, key) {
  const pictures = [];
  for (const e of sc.expected) {
    const got = await api.blob(e.url, key);
    if (got.error) return { error: `The expected picture ${e.name} could not be fetched: ${got.error}` };
    pictures.push({ name: e.name, bmp: await got.blob.arrayBuffer() });
  }
  return { name: sc.name, text: sc.text, pictures };
}

export async function startAssignment(id, { editor, pane, feedback, wide, onStarter, onBuildFailed }) {
  pane.replaceChildren(h('p', {}, 'Loading the assignment…'));
  const got = await open(id);
  if (got.error) {
    pane.replaceChildren(h('p', { className: 'problem' }, got.error), h('p', {}, h('a', { href: '/teach' }, 'Teach a class')));
    return null;
  }
  const { assignment: a, key, teacher, code } = got;
  document.title = `${a.title} · genv playground`;
  const due = a.due ? h('p', { className: 'due' }, `Due ${new Date(a.due).toLocaleString()}`) : null;
  const status = h('div', { attrs: { 'aria-live': 'polite' } });
  const checkButton = h('button', { type: 'button', title: 'Runs the public scripts in this browser' }, 'Check');
  const submit = h('button', { type: 'button', className: 'primary', hidden: teacher }, 'Submit');
  pane.replaceChildren(...[
    h('p', {}, h('a', { href: `/c/${code}` }, `Class ${code}`)),
    h('h2', {}, a.title), due,
    h('details', { open: true }, h('summary', {}, 'The assignment'), statementNode(a.statement)),
    h('div', { className: 'tools' }, checkButton, submit), status].filter(Boolean));
  onStarter(a.starter, `genv-playground:assignment:${id}`);

  // Follows a submission to its verdict.
  const follow = async sid => {
    for (;;) {
      const answer = await api.call('GET', `/api/submissions/${sid}`, key);
      if (answer.error) return status.replaceChildren(h('p', { className: 'problem' }, answer.error));
      const s = answer.data;
      if (s.state === 'done') {
        status.replaceChildren(h('p', {}, 'Graded.'));
        return feedback.replaceChildren(feedbackNode(s, key));
      }
      status.replaceChildren(h('p', {}, s.state === 'queued' ? `Waiting to be graded: number ${s.position} in the queue.` : 'Being graded…'));
      await new Promise(resolve => setTimeout(resolve, POLL_MS));
    }
  };
  // Check: the program built for it, then run on each public script in this browser against
  // the solution's pictures. The server only builds.
  const say = (text, problem = false) => status.replaceChildren(h('p', { className: problem ? 'problem' : '' }, text));
  const runCheck = async () => {
    feedback.replaceChildren();
    editor.mark([]);
    // The solution's pictures as they are now: they may have been made since the page opened.
    const now = await api.call('GET', `/api/assignments/${id}`, key);
    if (now.error) return say(now.error, true);
    if (now.data.solution_state !== 'ready')
      return say('The teacher\'s solution has no pictures yet: Check works once it has. Try again in a minute.', true);
    const scripts = now.data.scripts.filter(sc => sc.public && Array.isArray(sc.expected));
    if (!scripts.length) return say('This assignment has no public script to check against: Submit is the way to know.', true);
    say('Building the program for Check…');
    const built = await api.build(editor.text(), { check: true });
    if (built.error) return say(built.error, true);
    if (!built.ok) {
      onBuildFailed(built);
      return say('The program does not build: the console says why.', true);
    }
    const taken = [];
    for (const sc of scripts) {
      const t = await checkedScript(sc, key);
      if (t.error) return say(t.error, true);
      taken.push(t);
    }
    const { check, pictureUrl } = await import('/assets/check.js');
    // The program is shown as it runs each script.
    const frames = h('div', { className: 'check-frames' });
    feedback.append(frames);
    let started = 0;
    const results = await check(built.run, taken, {
      timeout: a.time_limit,
      frames,
      onRun: () => say(`Checking script ${taken[Math.min(started++, taken.length - 1)].name}…`),
    });
    frames.remove();
    say('Checked in this browser. Submit hands it in.');
    feedback.replaceChildren(checkNode(results, taken, pictureUrl));
  };
  checkButton.addEventListener('click', async () => {
    checkButton.disabled = true;
    try {
      await runCheck();
    } catch (e) {
      say(`Check could not run: ${e.message}`, true);
    } finally {
      checkButton.disabled = false;
    }
  });
  submit.addEventListener('click', async () => {
    submit.disabled = true;
    const answer = await api.call('POST', `/api/assignments/${id}/submissions`, key, { files: { 'main.cpp': editor.text() } });
    submit.disabled = false;
    if (answer.error) return status.replaceChildren(h('p', { className: 'problem' }, answer.error));
    try {
      localStorage.setItem(`genv-playground:submission:${id}`, answer.data.submission);
    } catch {
      // Followed now all the same.
    }
    feedback.replaceChildren();
    follow(answer.data.submission);
  });
  if (teacher) {
    pane.append(teacherTools(a, key, code, wide));
  } else {
    let last = null;
    try {
      last = localStorage.getItem(`genv-playground:submission:${id}`);
    } catch {
      // None to show.
    }
    if (last && /^[A-Za-z0-9]{16}$/.test(last)) follow(last);
  }
  return { assignment: a, key, teacher };
}

// The teacher's: grade again, the report and the hand-ins to download, the form, and the
// class's results across the page's width (`wide`).
function teacherTools(a, key, code, wide) {
  const said = h('div', { attrs: { 'aria-live': 'polite' } });
  const download = (label, url, name) => {
    const b = h('button', { type: 'button' }, label);
    b.addEventListener('click', async () => {
      const got = await api.blob(url, key);
      if (got.error) return said.replaceChildren(h('p', { className: 'problem' }, got.error));
      const link = h('a', { href: URL.createObjectURL(got.blob), download: name });
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    });
    return b;
  };
  const regrade = h('button', { type: 'button' }, 'Grade every submission again');
  regrade.addEventListener('click', async () => {
    const answer = await api.call('POST', `/api/assignments/${a.id}/regrade`, key, {});
    said.replaceChildren(h('p', {}, answer.error || `${answer.data.queued} submissions are queued for grading.`));
  });
  const solution = a.solution_state === 'failed'
    ? h('details', { open: true }, h('summary', { className: 'problem' }, 'The model solution fails a script'), h('pre', {}, a.solution_log || ''))
    : h('p', {}, a.solution_state === 'ready' ? 'The model solution passes its scripts.' : 'The model solution is being graded…');
  // The class's results, as genv-grade's class view shows them; its pictures need the key.
  const results = wide;
  results.hidden = false;
  document.body.classList.add('with-results');
  results.replaceChildren(h('p', {}, 'Loading the class\'s results…'));
  api.call('GET', `/api/assignments/${a.id}/report`, key).then(answer => {
    if (answer.error) return results.replaceChildren(h('p', { className: 'problem' }, answer.error));
    showClassReport(results, answer.data, {
      picture: url => api.blob(url, key).then(got => (got.blob ? URL.createObjectURL(got.blob) : '')),
    });
  });
  return h('div', { className: 'teacher' },
    solution,
    h('div', { className: 'tools' }, regrade,
      download('Download report.csv', `/api/assignments/${a.id}/report.csv`, 'report.csv'),
      download('Download the submissions (zip)', `/api/assignments/${a.id}/submissions.zip`, 'submissions.zip')),
    said,
    h('details', {}, h('summary', {}, 'Change the assignment'), assignmentForm(key, code, a)));
}
