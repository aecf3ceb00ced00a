// Drafts in the browser's storage: the one being written, and the one an example replaced.
// Storage can be refused (private windows, full): then nothing is kept, and nothing breaks.

export const DRAFT = 'genv-playground:draft';
export const PREVIOUS = 'genv-playground:previous-draft';

export function load(key) {
  try {
    return localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function store(key, text) {
  try {
    localStorage.setItem(key, text);
  } catch {
    // Not kept; the text is still in the editor.
  }
}

// Saves what get() gives under `key` once typing has paused for `delay` ms; flush() saves
// at once.
export function autosave(get, key = DRAFT, delay = 300) {
  let timer = 0;
  const flush = () => {
    if (!timer) return;
    clearTimeout(timer);
    timer = 0;
    store(key, get());
  };
  // A closed tab does not wait for the pause.
  addEventListener('pagehide', flush);
  return {
    schedule() {
      clearTimeout(timer);
      timer = setTimeout(flush, delay);
    },
    flush,
  };
}
