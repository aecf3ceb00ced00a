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

// A picture behind the key, shown once fetched.
function picture(url, key, label) {
  const img = h('img', { alt: label, className: 'shot' });
  const figure = h('figure', {}, img, h('figcaption', {}, label));
  if (!url) {
    img.remove();
    figure.prepend(h('div', { className: 'shot missing' }, 'none'));
    return figure;
  }
  api.blob(url, key).then(got => {
    if (got.blob) img.src = URL.createObjectURL(got.blob);
    else img.alt = `${label}: ${got.error}`;
  });
  return figure;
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
    const block = h('div', { className: 'script-result' },
      h('h4', {}, `${sc.public ? 'Script' : 'Hidden script'} ${sc.name}: ${sc.verdict}`),
      sc.where ? h('p', { className: 'where' }, `Where it stopped: ${sc.where}.`) : null,
      sc.run_output ? h('details', {}, h('summary', {}, 'What it printed'), h('pre', {}, sc.run_output)) : null);
    for (const p of pics) {
      const row = h('div', { className: 'pictures' },
        picture(p.expected, key, 'expected'), picture(p.got, key, 'got'), picture(p.diff, key, 'difference'));
      block.append(p.matched
        ? h('details', {}, h('summary', {}, `${p.name}: matches`), row)
        : h('div', {}, h('p', {}, `${p.name}: ${p.note}`), row));
    }
    parts.push(block);
  }
  return h('div', { className: 'feedback' }, parts);
}

export async function startAssignment(id, { editor, pane, feedback, wide, onStarter }) {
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
  const submit = h('button', { type: 'button', className: 'primary', hidden: teacher }, 'Submit');
  pane.replaceChildren(...[
    h('p', {}, h('a', { href: `/c/${code}` }, `Class ${code}`)),
    h('h2', {}, a.title), due,
    h('details', { open: true }, h('summary', {}, 'The assignment'), statementNode(a.statement)),
    h('div', { className: 'tools' }, submit), status].filter(Boolean));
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
