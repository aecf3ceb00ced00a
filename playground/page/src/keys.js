// The keys this browser holds, by class code: the teacher's of classes made here and the
// student's of classes joined here. Each is shown once when it is given, to be written
// down: it is the only way back into the class from another browser.
const STORE = 'genv-playground:keys';

export function all() {
  try {
    const kept = JSON.parse(localStorage.getItem(STORE) || '{}');
    return kept && typeof kept === 'object' ? kept : {};
  } catch {
    return {};
  }
}

// { key, teacher, name } or undefined.
export function get(code) {
  const entry = all()[code];
  return entry && typeof entry.key === 'string' ? entry : undefined;
}

// false when the browser keeps nothing (a private window): the key must be written down.
export function put(code, entry) {
  const kept = all();
  kept[code] = entry;
  try {
    localStorage.setItem(STORE, JSON.stringify(kept));
    return true;
  } catch {
    return false;
  }
}
