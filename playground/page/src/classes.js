// Classes: /teach makes one, /c/CODE is a class as its teacher or a student sees it. A
// teacher adds assignments there; a student joins with a name and opens them.
import { h } from './dom.js';
import * as api from './api.js';
import * as keys from './keys.js';

// A key given just now, shown once with a word on keeping it.
function keyNotice(what, key, kept) {
  return h('div', { className: 'notice' },
    h('p', {}, `Your ${what} key. Write it down: it is the only way back into the class from another browser`,
      kept ? ' (this browser keeps it).' : ' (this browser cannot keep it).'),
    h('code', { className: 'key' }, key));
}

function problem(text) {
  return h('p', { className: 'problem', attrs: { role: 'alert' } }, text);
}

// /teach: the classes made in this browser, and a new one.
export function showTeach(root) {
  const list = h('ul', {});
  for (const [code, entry] of Object.entries(keys.all()))
    if (entry.teacher) list.append(h('li', {}, h('a', { href: `/c/${code}` }, `Class ${code}`)));
  const make = h('button', { type: 'button' }, 'Make a class');
  const result = h('div', {});
  make.addEventListener('click', async () => {
    make.disabled = true;
    const answer = await api.call('POST', '/api/classes', '', {});
    make.disabled = false;
    if (answer.error) return result.replaceChildren(problem(answer.error));
    const { class: code, teacher_key: key } = answer.data;
    const kept = keys.put(code, { key, teacher: true, name: 'Teacher' });
    result.replaceChildren(
      h('p', {}, 'Your class code, for your students to join: ', h('strong', { className: 'code' }, code)),
      keyNotice('teacher', key, kept),
      h('p', {}, h('a', { href: `/c/${code}` }, 'Open the class')));
  });
  root.replaceChildren(...[
    h('h2', {}, 'Teach a class'),
    h('p', {}, 'Make a class, give its code to your students, and set assignments: students check their ' +
      'programs against your solution in their browser and hand them in to be graded.'),
    make, result,
    list.childElementCount ? h('div', {}, h('h2', {}, 'Your classes'), list) : null,
    addKeyForm()].filter(Boolean));
}

// "I have a key": a key written down elsewhere, for this browser.
function addKeyForm(fixedCode) {
  const code = h('input', { type: 'text', placeholder: 'Class code', value: fixedCode || '', attrs: { 'aria-label': 'Class code' } });
  const key = h('input', { type: 'text', placeholder: 'Key', attrs: { 'aria-label': 'Key' } });
  const add = h('button', { type: 'submit' }, 'Use this key');
  const said = h('div', {});
  const form = h('form', { className: 'inline-form' }, h('h3', {}, 'I have a key'), code, key, add, said);
  form.addEventListener('submit', async event => {
    event.preventDefault();
    const c = code.value.trim().toUpperCase(), k = key.value.trim();
    const answer = await api.call('GET', `/api/classes/${encodeURIComponent(c)}`, k);
    if (answer.error) return said.replaceChildren(problem(answer.error));
    keys.put(c, { key: k, teacher: !!answer.data.you.teacher, name: answer.data.you.name });
    location.assign(`/c/${c}`);
  });
  return form;
}

// /c/CODE: join it, or see its assignments (and, as its teacher, add one).
export async function showClass(root, code) {
  const entry = keys.get(code);
  if (!entry) return showJoin(root, code);
  root.replaceChildren(h('p', {}, 'Loading the class…'));
  const answer = await api.call('GET', `/api/classes/${code}`, entry.key);
  if (answer.error) return root.replaceChildren(problem(answer.error), addKeyForm(code));
  const cls = answer.data;
  const items = cls.assignments.map(a =>
    h('li', {}, h('a', { href: `/a/${a.id}` }, a.title), a.due ? ` (due ${new Date(a.due).toLocaleString()})` : ''));
  root.replaceChildren(...[
    h('h2', {}, `Class ${code}`),
    h('p', {}, `You are ${cls.you.teacher ? 'its teacher' : cls.you.name}.`),
    h('h3', {}, 'Assignments'),
    items.length ? h('ul', {}, items) : h('p', {}, 'None yet.'),
    cls.you.teacher ? h('div', {},
      h('h3', {}, `Students (${cls.students.length})`),
      h('p', {}, cls.students.map(s => s.name).join(', ') || 'No one has joined yet: give them the code ', h('strong', { className: 'code' }, code)),
      assignmentForm(entry.key, code)) : null].filter(Boolean));
}

function showJoin(root, code) {
  const name = h('input', { type: 'text', required: true, maxLength: 80, attrs: { 'aria-label': 'Your name', autocomplete: 'name' } });
  const join = h('button', { type: 'submit' }, 'Join');
  const said = h('div', {});
  const form = h('form', { className: 'inline-form' }, h('label', {}, 'Your name, as your teacher knows you ', name), join);
  form.addEventListener('submit', async event => {
    event.preventDefault();
    join.disabled = true;
    const answer = await api.call('POST', `/api/classes/${code}/join`, '', { name: name.value });
    join.disabled = false;
    if (answer.error) return said.replaceChildren(problem(answer.error));
    const kept = keys.put(code, { key: answer.data.student_key, teacher: false, name: name.value.trim() });
    root.replaceChildren(keyNotice('student', answer.data.student_key, kept),
      h('p', {}, h('a', { href: `/c/${code}` }, 'Go to the class')));
  });
  root.replaceChildren(h('h2', {}, `Join class ${code}`), form, said, addKeyForm(code));
}

// The form of an assignment: new in a class, or an existing one to change.
export function assignmentForm(key, code, existing) {
  const a = existing || {};
  const field = (label, input) => h('label', { className: 'field' }, h('span', {}, label), input);
  const title = h('input', { type: 'text', required: true, maxLength: 200, value: a.title || '' });
  const statement = h('textarea', { rows: 6, value: a.statement || '' });
  const starter = h('textarea', { rows: 6, className: 'code-area', value: a.starter || '#include <graphics.hpp>\n\nusing namespace genv;\n\nint main()\n{\n}\n' });
  const solution = h('textarea', { rows: 8, className: 'code-area', required: true, value: (a.solution && a.solution['main.cpp']) || '' });
  const limit = h('input', { type: 'number', min: 1, max: 60, value: a.time_limit || 10 });
  const due = h('input', { type: 'datetime-local', value: a.due ? localInput(a.due) : '' });
  const scripts = h('div', { className: 'scripts' });
  const addScript = (s = { name: '', text: '', public: true }) => {
    const name = h('input', { type: 'text', value: s.name, placeholder: 'one.txt', attrs: { 'aria-label': 'Script name' } });
    const text = h('textarea', { rows: 4, className: 'code-area', value: s.text || '', attrs: { 'aria-label': 'Script' } });
    const visible = h('input', { type: 'checkbox', checked: s.public !== false });
    const remove = h('button', { type: 'button' }, 'Remove');
    const row = h('div', { className: 'script' }, name, h('label', {}, visible, ' public (students Check with it)'), remove, text);
    row.read = () => ({ name: name.value.trim(), text: text.value, public: visible.checked });
    remove.addEventListener('click', () => row.remove());
    scripts.append(row);
  };
  for (const s of a.scripts || [{ name: 'one.txt', text: 'wait 500\nshot one.bmp\n', public: true }]) addScript(s);
  const more = h('button', { type: 'button' }, 'Add a script');
  more.addEventListener('click', () => addScript());
  const save = h('button', { type: 'submit', className: 'primary' }, existing ? 'Save the assignment' : 'Add the assignment');
  const said = h('div', { attrs: { 'aria-live': 'polite' } });
  const form = h('form', { className: 'assignment-form' },
    h('h3', {}, existing ? 'Change the assignment' : 'A new assignment'),
    field('Title', title), field('Statement (Markdown)', statement), field('Starter code', starter),
    field('Model solution (main.cpp)', solution),
    h('div', { className: 'field' }, h('span', {}, 'Scripts (genv-script: mouse, press, key, type, wait, shot…)'), scripts, more),
    field('Time limit, seconds', limit), field('Due', due), save, said);
  form.addEventListener('submit', async event => {
    event.preventDefault();
    const body = {
      title: title.value, statement: statement.value, starter: starter.value,
      solution: { 'main.cpp': solution.value },
      scripts: [...scripts.children].map(row => row.read()),
      time_limit: Number(limit.value),
    };
    if (due.value) body.due = new Date(due.value).toISOString().replace(/\.\d+Z$/, 'Z');
    save.disabled = true;
    const answer = existing
      ? await api.call('PUT', `/api/assignments/${existing.id}`, key, body)
      : await api.call('POST', `/api/classes/${code}/assignments`, key, body);
    save.disabled = false;
    if (answer.error) return said.replaceChildren(problem(answer.error));
    location.assign(`/a/${answer.data.assignment}`);
  });
  return form;
}

// An ISO time as a datetime-local input takes it, in this browser's zone.
function localInput(iso) {
  const t = new Date(iso);
  return new Date(t.getTime() - t.getTimezoneOffset() * 60000).toISOString().slice(0, 16);
}
