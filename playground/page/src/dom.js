// Elements made from data: every text goes in as text, never as markup.

// h('p', { className: 'note' }, 'text', child...): attributes as properties, except
// `attrs`, set as attributes; children as nodes or text; null and false left out.
export function h(tag, props = {}, ...children) {
  const element = document.createElement(tag);
  for (const [name, value] of Object.entries(props || {})) {
    if (name === 'attrs') for (const [a, v] of Object.entries(value)) element.setAttribute(a, v);
    else element[name] = value;
  }
  for (const child of children.flat())
    if (child !== null && child !== undefined && child !== false) element.append(child);
  return element;
}
