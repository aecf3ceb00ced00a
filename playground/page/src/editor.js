// The editor: CodeMirror with C++ highlighting, the build's messages as marks on their lines.
import { basicSetup } from 'codemirror';
import { EditorView, keymap } from '@codemirror/view';
import { EditorState, Compartment, Prec, Transaction, Annotation } from '@codemirror/state';
import { indentWithTab } from '@codemirror/commands';
import { cpp } from '@codemirror/lang-cpp';
import { setDiagnostics, lintGutter } from '@codemirror/lint';

// Marks the page's own loading of a text, which is no change of the student's.
const loading = Annotation.define();

// CodeMirror knows no "note": the nearest is "info".
const severities = { error: 'error', warning: 'warning', note: 'info' };

// The editor lives in `host`'s shadow root. CodeMirror makes its styles in script: in a
// shadow root it adopts them as style sheets, which the page's policy (style-src 'self')
// allows; on the page itself it would add <style> elements, which the policy refuses.
// onRun: Ctrl+Enter; onChange(): every change of the text but a load().
export function createEditor(host, { onRun, onChange }) {
  const root = host.attachShadow({ mode: 'open' });
  const readOnly = new Compartment();
  const view = new EditorView({
    parent: root,
    root,
    state: EditorState.create({
      extensions: [
        EditorView.contentAttributes.of({ 'aria-label': 'Program source' }),
        EditorView.theme({
          '&': { height: '100%', background: '#fff' },
          '&.cm-focused': { outline: '3px solid #f9ab00' },
        }),
        // Ahead of the default keymap, where Ctrl+Enter inserts a line.
        Prec.highest(keymap.of([{ key: 'Ctrl-Enter', mac: 'Cmd-Enter', run: () => { onRun(); return true; } }])),
        basicSetup,
        keymap.of([indentWithTab]),
        cpp(),
        lintGutter(),
        readOnly.of([]),
        EditorView.updateListener.of(update => {
          if (update.docChanged && !update.transactions.some(tr => tr.annotation(loading))) onChange();
        }),
      ],
    }),
  });

  return {
    text: () => view.state.doc.toString(),
    // A new text, one step of the undo history: Ctrl+Z brings back the one it replaced.
    setText(text) {
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    },
    // The page's first text (a draft, a shared program, an example): nothing to undo or save.
    load(text) {
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        annotations: [Transaction.addToHistory.of(false), loading.of(true)],
      });
    },
    setReadOnly(on) {
      view.dispatch({ effects: readOnly.reconfigure(on ? [EditorState.readOnly.of(true)] : []) });
    },
    // Messages as { line, column, severity, text }, lines and columns from 1; each mark runs
    // from its column to the end of its line. A line the text does not have is not marked.
    mark(messages) {
      const doc = view.state.doc;
      const diagnostics = [];
      for (const m of messages) {
        if (!Number.isInteger(m.line) || m.line < 1 || m.line > doc.lines) continue;
        const line = doc.line(m.line);
        const column = Number.isInteger(m.column) && m.column > 0 ? m.column - 1 : 0;
        // A column past the end (the line's end itself, say) marks the whole line.
        const from = column < line.length ? line.from + column : line.from;
        diagnostics.push({ from, to: line.to, severity: severities[m.severity] || 'error', message: String(m.text) });
      }
      view.dispatch(setDiagnostics(view.state, diagnostics));
    },
  };
}
