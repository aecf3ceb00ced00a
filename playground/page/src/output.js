// The console: what the program prints and what the page has to say, always as text.

// A program that prints without end would fill the page: the oldest lines go.
const KEPT_LINES = 2000;

export function createConsole(pre) {
  let waiting = [];  // lines not shown yet, as [text, kind]
  let frame = 0;

  // Lines come in one at a time, thousands a second from a program printing in a loop:
  // they are shown together once a frame, which costs one layout instead of one each.
  function show() {
    cancelAnimationFrame(frame);
    frame = 0;
    if (!waiting.length) return;
    const atEnd = pre.scrollTop + pre.clientHeight >= pre.scrollHeight - 4;
    const lines = document.createDocumentFragment();
    for (const [text, kind] of waiting.slice(-KEPT_LINES)) {
      const line = document.createElement('span');
      line.className = kind;
      line.textContent = text.endsWith('\n') ? text : text + '\n';
      lines.append(line);
    }
    waiting = [];
    pre.append(lines);
    for (let extra = pre.childElementCount - KEPT_LINES; extra > 0; --extra) pre.firstElementChild.remove();
    // Following the newest line, unless the reader has scrolled back.
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }

  return {
    // kind: stdout or stderr (the program's, shown on the next frame), info or error
    // (the page's, shown at once, after what the program printed before).
    write(text, kind = 'info') {
      waiting.push([text, kind]);
      if (waiting.length > 2 * KEPT_LINES) waiting = waiting.slice(-KEPT_LINES);
      if (kind === 'info' || kind === 'error') show();
      else if (!frame) frame = requestAnimationFrame(show);
    },
    clear() {
      cancelAnimationFrame(frame);
      frame = 0;
      waiting = [];
      pre.replaceChildren();
    },
  };
}
