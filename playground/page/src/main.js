// The playground's page: write a genv program, run it in a frame, share it.
// At / the editor holds the student's draft, kept in the browser; at /p/ID a shared
// program, which never changes: Fork makes a draft of it.
import { createEditor } from './editor.js';
import { createConsole } from './output.js';
import * as api from './api.js';
import * as drafts from './drafts.js';

const HELLO = `#include <graphics.hpp>

using namespace genv;

int main()
{
    if (!gout.open(400, 300)) return 1;
    gout << color(255, 255, 255) << move_to(20, 150) << text("Hello!") << refresh;
    event ev;
    while (gin >> ev && ev.keycode != key_escape) {
    }
    return 0;
}
`;

const $ = id => document.getElementById(id);
const sharedId = (location.pathname.match(/^\/p\/([A-Za-z0-9_-]+)\/?$/) || [])[1];
const assignmentId = (location.pathname.match(/^\/a\/([A-Za-z0-9]{12})$/) || [])[1];
const classCode = (location.pathname.match(/^\/c\/([A-Z0-9]{8})$/) || [])[1];
const classPage = classCode || location.pathname === '/teach';
const out = createConsole($('console'));
let saver = null;
const editor = createEditor($('editor'), {
  onRun: run,
  onChange: () => {
    if (saver) saver.schedule();
    updateRestore();
  },
});
if (!sharedId && !assignmentId && !classPage) saver = drafts.autosave(editor.text);

// ---- Running: one program at a time, in a frame of an origin of its own ----

let frame = null;
// Each build has a number: the answer for one that Stop has given up on is dropped.
let buildNumber = 0;
let building = false;

// Run waits for its build; Stop gives up on a build, or ends a program.
function updateButtons() {
  $('run').disabled = building;
  $('stop').disabled = !building && !frame;
  $('frame-area').setAttribute('aria-busy', String(building));
}

function removeFrame() {
  if (frame) frame.remove();
  frame = null;
  $('frame-placeholder').hidden = false;
  updateButtons();
}

function showFrame(url) {
  removeFrame();
  frame = document.createElement('iframe');
  // Scripts only: no same origin, so the program cannot read this page, its storage or cookies.
  frame.setAttribute('sandbox', 'allow-scripts');
  frame.title = 'The running program';
  frame.src = url;
  $('frame-placeholder').hidden = true;
  $('frame-area').append(frame);
  // On a phone the frame is below the editor, out of sight.
  $('frame-area').scrollIntoView({ block: 'nearest' });
  updateButtons();
}

async function run() {
  if (building) return;
  const number = ++buildNumber;
  removeFrame();
  out.clear();
  editor.mark([]);
  out.write('Building…');
  building = true;
  updateButtons();
  const answer = await api.build(editor.text());
  if (number !== buildNumber) return;
  building = false;
  updateButtons();
  if (answer.error) {
    out.write(answer.error, 'error');
  } else if (!answer.ok) {
    showBuildFailure(answer);
  } else if (!/^\/run\/[^/?#]+\/$/.test(answer.run)) {
    out.write('The playground gave an address that is not a program.', 'error');
  } else {
    out.clear();
    showFrame(answer.run);
    $('download-page').href = answer.run + 'page.zip';
    $('download-page').hidden = false;
  }
}

// A failed build's messages: marks on their lines, and the text in the console.
function showBuildFailure(answer) {
  editor.mark(answer.messages);
  for (const m of answer.messages) {
    const where = Number.isInteger(m.line) && m.line > 0 ? `line ${m.line}: ` : '';
    out.write(where + m.text, m.severity === 'error' ? 'error' : 'info');
  }
  if (!answer.messages.length) out.write(answer.log || 'The build failed.', 'error');
}

function stop() {
  const was = building || frame;
  ++buildNumber;
  building = false;
  removeFrame();
  if (was) out.write('Stopped.');
}

// What the program prints comes from its frame, which can only post messages. Others
// (an older frame, another window) are not listened to.
addEventListener('message', event => {
  if (!frame || event.source !== frame.contentWindow) return;
  const m = event.data;
  if (!m || typeof m !== 'object') return;
  if (m.genv === 'output' && typeof m.text === 'string') {
    out.write(m.text, m.stream === 'stderr' ? 'stderr' : 'stdout');
  } else if (m.genv === 'exit') {
    const status = Number.isInteger(m.status) ? m.status : 0;
    out.write(status === 0 ? 'The program has ended.' : `The program has ended with status ${status}.`);
  } else if (m.genv === 'abort') {
    out.write('The program stopped with an error.', 'error');
  }
});

// ---- Drafts ----

// The text becomes the draft; the one it replaces is kept for "Back to my draft".
// On a shared program's page the draft lives at /, so the page goes there.
function replaceDraft(text) {
  const current = sharedId ? drafts.load(drafts.DRAFT) : editor.text();
  if (current !== null && current !== text) drafts.store(drafts.PREVIOUS, current);
  if (sharedId) {
    drafts.store(drafts.DRAFT, text);
    if (drafts.load(drafts.DRAFT) === text) location.assign('/');
    else out.write('This browser keeps no drafts: copy the program into a file before leaving.', 'error');
    return;
  }
  editor.setText(text);
  if (saver) saver.flush();
}

function updateRestore() {
  if (sharedId) return;
  const previous = drafts.load(drafts.PREVIOUS);
  $('restore').hidden = previous === null || previous === editor.text();
}

// ---- Sharing and downloads ----

function showLink(url) {
  $('share-link').value = location.origin + url;
  $('share-box').hidden = false;
}

async function share() {
  $('share').disabled = true;
  const answer = await api.share(editor.text());
  $('share').disabled = false;
  if (answer.error) {
    out.write(answer.error, 'error');
    return;
  }
  showLink(answer.url);
  $('share-link').select();
}

async function copyLink() {
  const link = $('share-link');
  try {
    await navigator.clipboard.writeText(link.value);
  } catch {
    // No clipboard for pages served over plain HTTP: the older way.
    link.select();
    if (!document.execCommand('copy')) {
      out.write('The link could not be copied: select it and copy it by hand.', 'error');
      return;
    }
  }
  out.write('The link is copied.');
}

function downloadSource() {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob([editor.text()], { type: 'text/x-c++src' }));
  a.download = 'main.cpp';
  a.click();
  // The download has its own copy once it has started.
  setTimeout(() => URL.revokeObjectURL(a.href), 10000);
}

// ---- Start ----

$('run').addEventListener('click', run);
$('stop').addEventListener('click', stop);
$('share').addEventListener('click', share);
$('copy').addEventListener('click', copyLink);
$('download-source').addEventListener('click', downloadSource);
$('fork').addEventListener('click', () => replaceDraft(editor.text()));
$('restore').addEventListener('click', () => replaceDraft(drafts.load(drafts.PREVIOUS) || ''));

async function start() {
  let draft = null;
  if (classPage) {
    for (const id of ['share', 'download-source', 'run', 'stop', 'examples']) $(id).hidden = true;
    document.querySelector('label[for=examples]').hidden = true;
    document.querySelector('main').hidden = true;
    $('class-view').hidden = false;
    // Classes and assignments are loaded only where they are shown.
    const { showTeach, showClass } = await import('./classes.js');
    if (classCode) showClass($('class-view'), classCode);
    else showTeach($('class-view'));
    return;
  }
  if (assignmentId) {
    for (const id of ['share', 'examples']) $(id).hidden = true;
    document.querySelector('label[for=examples]').hidden = true;
    $('assignment').hidden = false;
    const { startAssignment } = await import('./assignment.js');
    await startAssignment(assignmentId, {
      editor,
      pane: $('assignment'),
      feedback: $('feedback'),
      wide: $('class-view'),
      onBuildFailed: answer => {
        out.clear();
        showBuildFailure(answer);
      },
      onStarter: (starter, key) => {
        const kept = drafts.load(key);
        editor.load(kept !== null ? kept : starter);
        saver = drafts.autosave(editor.text, key);
      },
    });
    return;
  }
  if (sharedId) {
    editor.setReadOnly(true);
    $('shared-note').hidden = false;
    $('fork').hidden = false;
    $('share').hidden = true;
    showLink(`/p/${sharedId}`);
    const thumbnail = $('thumbnail');
    thumbnail.addEventListener('load', () => { thumbnail.hidden = false; });
    thumbnail.src = `/p/${sharedId}/thumbnail.png`;
    const got = await api.sharedSource(sharedId);
    if (got.error) {
      out.write(got.error, 'error');
    } else {
      editor.load(got.source);
      run();
    }
  } else {
    draft = drafts.load(drafts.DRAFT);
    if (draft !== null) editor.load(draft);
    updateRestore();
  }

  const list = await api.examples();
  if (list.error) {
    out.write(`No examples: ${list.error}`, 'error');
  } else {
    const menu = $('examples');
    for (const [i, example] of list.entries()) menu.add(new Option(example.title || example.name, String(i)));
    menu.disabled = false;
    menu.addEventListener('change', () => {
      const example = list[Number(menu.value)];
      menu.value = '';
      if (example) replaceDraft(example.source);
    });
  }
  // A first visit starts from the first example, unless typing has begun meanwhile.
  if (!sharedId && draft === null && !editor.text()) editor.load(list.error || !list.length ? HELLO : list[0].source);
}

start();
